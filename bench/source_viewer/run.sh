#!/usr/bin/env bash
# The source viewer against a plain <pre> on a 20,000-line file, in Chromium,
# the page built from the interface's sources with its own Vite.
#
#   bash bench/source_viewer/run.sh [runs]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
node "$here/run.mjs" "${1:-7}"

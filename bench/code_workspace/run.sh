#!/usr/bin/env bash
# The code workspace's file tree on a generated 100,000-file project against
# `rg --files` on the same tree, the page built from the interface's sources.
#
#   bash bench/code_workspace/run.sh [runs]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
node "$here/run.mjs" "${1:-7}"

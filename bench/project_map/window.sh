#!/usr/bin/env bash
# The project-map window on a generated 100,000-file project in the real
# application, against the host scan of the same project in the same run
# (goal: the window drawn within 1.5 times the scan, and no rescan while the
# project is unchanged). See window.bench.mjs.
#   bash bench/project_map/window.sh [runs]   (builds the application first, unless QV_APP names one)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
export QV_BENCH_RUNS="${1:-3}"
if [ -z "${QV_APP:-}" ]; then bash "$root/scripts/build-app.sh" >/dev/null; fi
exec bash "$root/tests/e2e/run.sh" "$here/window.bench.mjs"

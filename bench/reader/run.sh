#!/usr/bin/env bash
# Reader benchmark: two generated 25-chapter, 2 MB books with 500 fact links
# and 20 diagrams each, opened in the real application's reader window by the
# routes users take (from the home shelf through the workspace, reopened, a
# second book, and once the page made ahead of time has settled), each timed
# against the home page's first paint in the same run; also the main window's
# longest frame gap while the workspace draws and the longest while scrolling
# a chapter. Prints medians and ratios (goal <= 1.0, no gap of 200 ms or more).
#
#   bash bench/reader/run.sh [runs]     (builds the application first, unless QV_APP names one)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
export QV_BENCH_RUNS="${1:-5}"
# The application is built on every run (incrementally), so the benchmark
# never times a program older than the sources.
if [ -z "${QV_APP:-}" ] && [ -z "${QV_BENCH_IN_XVFB:-}" ]; then bash "$root/scripts/build-app.sh" >/dev/null; fi
app="${QV_APP:-$root/build/app/quorvelant}"

if [ -z "${QV_BENCH_IN_XVFB:-}" ]; then
  export QV_BENCH_IN_XVFB=1
  exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" bash "${BASH_SOURCE[0]}" "$@"
fi
if [ ! -d "$root/tests/e2e/node_modules/selenium-webdriver" ]; then
  (cd "$root/tests/e2e" && npm ci --no-audit --no-fund --loglevel=error)
fi

tmp="$(mktemp -d)"
driver_pid=""
cleanup() {
  if [ -n "$driver_pid" ]; then kill "$driver_pid" 2>/dev/null || true; wait "$driver_pid" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data" XDG_CACHE_HOME="$tmp/cache"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME/Quorvelant/books" "$XDG_CACHE_HOME"
export NO_AT_BRIDGE=1

export QV_BENCH_BOOK
QV_BENCH_BOOK="$(node "$here/gen_book.mjs" "$XDG_DATA_HOME/Quorvelant/books" "$tmp/project")"

port="$(node -e 'const s=require("net").createServer();s.listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})')"
WebKitWebDriver --port="$port" --host=127.0.0.1 >"$tmp/webdriver.log" 2>&1 &
driver_pid=$!
sleep 1
export QV_WEBDRIVER_URL="http://127.0.0.1:$port" QV_APP="$app"
# The driver's client is the end-to-end suites' own: resolve it from beside a copy of the script.
ln -s "$root/tests/e2e/node_modules" "$tmp/node_modules"
cp "$here/bench_reader.mjs" "$tmp/bench_reader.mjs"
node "$tmp/bench_reader.mjs"

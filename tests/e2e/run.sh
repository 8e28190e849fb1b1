#!/usr/bin/env bash
# End-to-end tests: the real application under a virtual X display, driven
# through WebKitWebDriver by node's test runner.
#
#   bash tests/e2e/run.sh            (after scripts/build-app.sh)
#   QV_APP=/path/to/quorvelant bash tests/e2e/run.sh
#   bash tests/e2e/run.sh ./settings_ui.e2e.mjs   (only the named suites)
#
# Each run gets its own display; each suite its own driver and XDG folders; screenshots and
# logs go to tests/e2e/artifacts/.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
app="${QV_APP:-$root/build/app/quorvelant}"

if [ ! -x "$app" ]; then
  echo "e2e: $app is missing; build it first with: bash scripts/build-app.sh" >&2
  exit 1
fi
if [ ! -d "$here/node_modules/selenium-webdriver" ]; then
  (cd "$here" && npm ci --no-audit --no-fund --loglevel=error)
fi

# Re-run this script inside a fresh virtual display.
if [ -z "${QV_E2E_IN_XVFB:-}" ]; then
  export QV_E2E_IN_XVFB=1
  exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" bash "${BASH_SOURCE[0]}" "$@"
fi

artifacts="$here/artifacts"
mkdir -p "$artifacts"
tmp="$(mktemp -d)"
driver_pid=""
cleanup() {
  if [ -n "$driver_pid" ]; then kill "$driver_pid" 2>/dev/null || true; wait "$driver_pid" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT

# The application's temporary files (e.g. the documents of PDF exports) stay
# in this run's folder, where a suite can see them come and go.
export QV_E2E_TMPDIR="$tmp/tmp"
mkdir -p "$QV_E2E_TMPDIR"
export NO_AT_BRIDGE=1
# Tests talk to loopback peers only: any request for another address goes to a
# closed loopback port instead of resolving a public name.
export http_proxy="http://127.0.0.1:9" https_proxy="http://127.0.0.1:9" HTTPS_PROXY="http://127.0.0.1:9"
export no_proxy="127.0.0.1,localhost,::1" NO_PROXY="127.0.0.1,localhost,::1"

# A small X client that asks a window to close as a window manager would.
cc -O2 -Wall -Wextra -o "$tmp/close-window" "$here/x11/close_window.c" -lX11
export QV_CLOSE_WINDOW="$tmp/close-window"

export QV_APP="$app" QV_E2E_ARTIFACTS="$artifacts"

# Starts WebKitWebDriver with the environment of the current suite (the
# application it starts inherits the driver's environment) and waits (at most
# 10 s) until it answers.
start_driver() {
  local port
  port="$(node -e 'const s=require("net").createServer();s.listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})')"
  TMPDIR="$QV_E2E_TMPDIR" WebKitWebDriver --port="$port" --host=127.0.0.1 >>"$artifacts/webdriver.log" 2>&1 &
  driver_pid=$!
  node -e '
    const url = process.argv[1];
    const deadline = Date.now() + 10000;
    (async () => {
      for (;;) {
        try { if ((await fetch(url)).ok) return; } catch {}
        if (Date.now() > deadline) { console.error("e2e: WebKitWebDriver did not start"); process.exit(1); }
        await new Promise((r) => setTimeout(r, 100));
      }
    })();
  ' "http://127.0.0.1:$port/status"
  export QV_WEBDRIVER_URL="http://127.0.0.1:$port"
}

stop_driver() {
  kill "$driver_pid" 2>/dev/null || true
  wait "$driver_pid" 2>/dev/null || true
  driver_pid=""
}

: >"$artifacts/webdriver.log"
cd "$here"
# Every suite, or the files named on the command line. Each suite starts from
# a fresh install (its own home and XDG folders, and a driver started with
# them), so no suite depends on what another left behind.
if [ "$#" -gt 0 ]; then files=("$@"); else files=(./*.e2e.mjs); fi
failed=()
for i in "${!files[@]}"; do
  home="$tmp/suite-$i"
  export HOME="$home/home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache"
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
  start_driver
  node --test --test-timeout=120000 "${files[$i]}" || failed+=("${files[$i]}")
  stop_driver
done
if [ "${#failed[@]}" -gt 0 ]; then
  echo "e2e: failed suites: ${failed[*]}" >&2
  exit 1
fi

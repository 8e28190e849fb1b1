#!/usr/bin/env bash
# End-to-end tests: the real application under a virtual X display, driven
# through WebKitWebDriver by node's test runner.
#
#   bash tests/e2e/run.sh            (after scripts/build-app.sh)
#   QV_APP=/path/to/quorvelant bash tests/e2e/run.sh
#   bash tests/e2e/run.sh ./settings_ui.e2e.mjs   (only the named suites)
#
#   QV_E2E_JOBS=4 bash tests/e2e/run.sh   (four suites at once)
#
# Each suite gets its own display, driver and XDG folders; screenshots and logs go
# to tests/e2e/artifacts/.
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

artifacts="$here/artifacts"
mkdir -p "$artifacts"
tmp="$(mktemp -d)"
cleanup() {
  # Suites still running (after an interrupt) end with their own cleanup.
  local pid
  for pid in $(jobs -p); do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

export NO_AT_BRIDGE=1
# Tests talk to loopback peers only: any request for another address goes to a
# closed loopback port instead of resolving a public name.
export http_proxy="http://127.0.0.1:9" https_proxy="http://127.0.0.1:9" HTTPS_PROXY="http://127.0.0.1:9"
export no_proxy="127.0.0.1,localhost,::1" NO_PROXY="127.0.0.1,localhost,::1"

# A small X client that asks a window to close as a window manager would.
cc -O2 -Wall -Wextra -o "$tmp/close-window" "$here/x11/close_window.c" -lX11
export QV_CLOSE_WINDOW="$tmp/close-window"
# And one that types a location into a file chooser as a user does.
cc -O2 -Wall -Wextra -o "$tmp/type-location" "$here/x11/type_location.c" -lXtst -lX11
export QV_TYPE_LOCATION="$tmp/type-location"

export QV_APP="$app" QV_E2E_ARTIFACTS="$artifacts"

# Starts a virtual display of its own (the server picks a free number, so
# suites started together never race for one) and exports DISPLAY.
start_display() {
  local fifo="$1/display" number=""
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fifo" >"$1/xvfb.log" 2>&1 &
  xvfb_pid=$!
  read -r -t 60 number <"$fifo" || true
  if [ -z "$number" ]; then
    echo "e2e: Xvfb did not start:" >&2
    cat "$1/xvfb.log" >&2
    return 1
  fi
  export DISPLAY=":$number"
}

# Starts WebKitWebDriver with the environment of the current suite (the
# application it starts inherits the driver's environment) and waits (at most
# a minute, which only a busy machine nears) until it answers. A port taken
# between choosing and binding it is chosen again.
start_driver() {
  local port attempt
  for attempt in 1 2 3; do
    port="$(node -e 'const s=require("net").createServer();s.listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})')"
    TMPDIR="$QV_E2E_TMPDIR" WebKitWebDriver --port="$port" --host=127.0.0.1 >>"$1" 2>&1 &
    driver_pid=$!
    if node -e '
      const [url, pid] = [process.argv[1], Number(process.argv[2])];
      const deadline = Date.now() + 60000;
      const alive = () => { try { process.kill(pid, 0); return true; } catch { return false; } };
      (async () => {
        for (;;) {
          try { if ((await fetch(url)).ok) return; } catch {}
          if (!alive() || Date.now() > deadline) process.exit(1);
          await new Promise((r) => setTimeout(r, 100));
        }
      })();
    ' "http://127.0.0.1:$port/status" "$driver_pid"; then
      export QV_WEBDRIVER_URL="http://127.0.0.1:$port"
      return 0
    fi
    kill "$driver_pid" 2>/dev/null || true
    wait "$driver_pid" 2>/dev/null || true
  done
  echo "e2e: WebKitWebDriver did not start" >&2
  return 1
}

# One suite from a fresh install: its own display, home and XDG folders, the
# application's temporary folder, and a driver started with them, so no
# suite depends on (or disturbs) what another does. Runs as a job of its own:
# its output goes to "$dir/log" and its exit status to "$dir/status".
run_suite() {
  # Not local: the exit trap reads it after the function has returned.
  suite_dir="$1"
  local dir="$1" file="$2"
  mkdir -p "$dir"
  exec >"$dir/log" 2>&1
  xvfb_pid="" driver_pid="" node_pid=""
  trap 'status=$?; stop_suite; echo "$status" >"$suite_dir/status"' EXIT
  trap 'exit 143' TERM
  export HOME="$dir/home" XDG_CONFIG_HOME="$dir/config" XDG_DATA_HOME="$dir/data" XDG_CACHE_HOME="$dir/cache"
  # The application's temporary files (e.g. the documents of PDF exports)
  # stay in the suite's folder, where the suite can see them come and go.
  export QV_E2E_TMPDIR="$dir/tmp"
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$QV_E2E_TMPDIR"
  start_display "$dir"
  start_driver "$artifacts/webdriver-$(basename "$file" .e2e.mjs).log"
  # In the background, so that an interrupted run ends it at once. Each wait
  # of a test has its own bound (support.mjs), so a stuck test fails within
  # minutes at its wait. The runner's bound holds the whole file (node's test
  # runner applies it to the file, not to each test): it only stops a hang
  # outside any wait, and leaves room for the longest file (a generated book's
  # windows in three languages: five and a half minutes at a load average of
  # 45 on eight cores, about twice that at 90). Once its tests and hooks have
  # ended, the file exits even if something is left open (a peer's server when
  # a hook failed because the application's session had gone).
  node --test --test-force-exit --test-timeout=900000 "$file" &
  node_pid=$!
  wait "$node_pid"
}

stop_suite() {
  if [ -n "$node_pid" ]; then kill "$node_pid" 2>/dev/null || true; wait "$node_pid" 2>/dev/null || true; fi
  if [ -n "$driver_pid" ]; then kill "$driver_pid" 2>/dev/null || true; wait "$driver_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
}

cd "$here"
rm -f "$artifacts"/webdriver*.log
# Every suite, or the files named on the command line, QV_E2E_JOBS of them at
# once (default 1). Each suite's output is printed whole when it ends.
if [ "$#" -gt 0 ]; then files=("$@"); else files=(./*.e2e.mjs); fi
jobs_max="${QV_E2E_JOBS:-1}"
failed=()
declare -A running=()
report() {
  local i="$1" dir="$tmp/suite-$1"
  printf '\n--- e2e: %s\n' "${files[$i]}"
  cat "$dir/log"
  if [ "$(cat "$dir/status" 2>/dev/null || echo 1)" != 0 ]; then failed+=("${files[$i]}"); fi
  unset "running[$i]"
}
reap() {
  local i
  for i in "${!running[@]}"; do
    # A job that ended without a status (killed) counts as failed.
    if [ -f "$tmp/suite-$i/status" ] || ! kill -0 "${running[$i]}" 2>/dev/null; then report "$i"; fi
  done
  return 0
}
for i in "${!files[@]}"; do
  while [ "${#running[@]}" -ge "$jobs_max" ]; do
    wait -n 2>/dev/null || true
    reap
  done
  run_suite "$tmp/suite-$i" "${files[$i]}" &
  running[$i]=$!
done
while [ "${#running[@]}" -gt 0 ]; do
  wait -n 2>/dev/null || true
  reap
done
if [ "${#failed[@]}" -gt 0 ]; then
  echo "e2e: failed suites: ${failed[*]}" >&2
  exit 1
fi

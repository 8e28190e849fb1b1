#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
# host suites (sanitizers on), the user interface's suites, fuzz targets for a
# bounded time, and the end-to-end suite on the real application under Xvfb.
#
# Independent chains run at once, each step's output kept in its own log and
# printed whole, in a fixed order, once the step has ended:
#   host:  build (sanitizers) -> unit tests
#   ui:    lint, type check, unit tests
#   app:   ui build -> browser tests, beside the application build -> end-to-end tests
#   fuzz:  build (clang) -> bounded runs
# Priorities: the suites that wait on timers (ui, browser, end-to-end, fuzz
# runs) keep the processor when they need it; the host chain and the chain to
# the end-to-end tests come next, side by side (on two cores the end-to-end
# tests, which mostly wait on the application, are the longer chain once the
# application is built, so its build must not wait for the host's); the fuzz
# build takes what is left.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
jobs="$(nproc)"

bash scripts/setup.sh

logs="$(mktemp -d)"
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$logs"' EXIT
trap 'exit 130' INT TERM

# step NAME COMMAND...: runs one step, its output into "$logs/NAME.log" and its
# exit status into "$logs/NAME.status"; returns that status.
step() {
  local name="$1" status=0
  shift
  ("$@") >"$logs/$name.log" 2>&1 </dev/null || status=$?
  echo "$status" >"$logs/$name.status"
  return "$status"
}

# (Inside a step errexit does not apply: commands are chained with &&.)
host_build() {
  cmake -S . -B build/test -G Ninja -DQV_SANITIZE=ON -DQV_BUILD_SHELL=OFF -DCMAKE_BUILD_TYPE=Debug >/dev/null &&
    nice -n 5 cmake --build build/test -j"$jobs"
}
host_tests() {
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=0" UBSAN_OPTIONS="print_stacktrace=1" \
    nice -n 5 ctest --test-dir build/test -j"$jobs" --output-on-failure --timeout 300
}
ui_checks() { cd ui && npx eslint . && npx tsc -b && npx vitest run; }
ui_build() { cd ui && nice -n 5 npx vite build; }
browser_tests() { cd ui && node --test tests/browser/; }
app_build() { nice -n 5 bash scripts/build-app.sh --no-ui; }
e2e_tests() { env -u DISPLAY QV_E2E_JOBS="${QV_E2E_JOBS:-3}" bash tests/e2e/run.sh; }
fuzz_build() {
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DQV_FUZZ=ON -DQV_BUILD_TESTS=OFF \
    -DQV_BUILD_SHELL=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null &&
    nice -n 15 cmake --build build/fuzz -j"$jobs" --target fuzz_all
}
fuzz_runs() { QV_FUZZ_JOBS="${QV_FUZZ_JOBS:-$(((jobs + 1) / 2))}" bash tests/fuzz/run.sh build/fuzz; }

# The steps' titles; they are reported roughly in the order they end.
declare -A title=(
  [host_build]="host: configure and build (address and undefined-behaviour sanitizers)"
  [host_tests]="host: unit tests"
  [ui_checks]="ui: lint, type check, unit tests"
  [ui_build]="ui: build"
  [browser_tests]="ui: browser tests (Chromium on the browser mock)"
  [fuzz_build]="fuzz targets: build"
  [fuzz_runs]="fuzz targets (bounded time)"
  [app_build]="application: build"
  [e2e_tests]="end-to-end tests under Xvfb"
)

has_ui=0
if [ -f ui/package.json ] && grep -q '"test"' ui/package.json; then has_ui=1; fi
if [ "$has_ui" = 1 ]; then
  step ui_checks ui_checks &
fi
if [ -f src/shell/CMakeLists.txt ] || [ "$has_ui" = 1 ]; then
  (
    if [ "$has_ui" = 1 ]; then
      step ui_build ui_build || exit 1
      step browser_tests browser_tests &
    fi
    if [ -f src/shell/CMakeLists.txt ]; then
      step app_build app_build && if [ -f tests/e2e/run.sh ]; then step e2e_tests e2e_tests; fi
    fi
    wait
  ) &
fi
if ls tests/fuzz/*.cmake >/dev/null 2>&1; then
  (step fuzz_build fuzz_build && step fuzz_runs fuzz_runs) &
fi
(step host_build host_build && step host_tests host_tests) &

# Reports each step once it has ended, in a fixed order; a step that never ran
# (the project has no such part, or a step before it in its chain failed) is
# reported as skipped.
failed=()
for name in ui_checks ui_build browser_tests fuzz_build fuzz_runs app_build host_build e2e_tests host_tests; do
  while [ ! -f "$logs/$name.status" ] && [ -n "$(jobs -pr)" ]; do sleep 1; done
  printf '\n==> %s\n' "${title[$name]}"
  if [ ! -f "$logs/$name.status" ]; then
    echo "(skipped)"
    continue
  fi
  cat "$logs/$name.log"
  if [ "$(cat "$logs/$name.status")" != 0 ]; then
    echo "==> FAILED: ${title[$name]}"
    failed+=("$name")
  fi
done
wait

if [ "${#failed[@]}" -gt 0 ]; then
  printf '\n==> failed steps: %s\n' "${failed[*]}"
  exit 1
fi
printf '\n==> all tests passed\n'

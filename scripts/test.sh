#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
# host suites (sanitizers on), the user interface's suites, fuzz targets for a
# bounded time, and the end-to-end suite on the real application under Xvfb.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
jobs="$(nproc)"

bash scripts/setup.sh

step() { printf '\n==> %s\n' "$*"; }

step "host: configure and build (address and undefined-behaviour sanitizers)"
cmake -S . -B build/test -G Ninja -DQV_SANITIZE=ON -DQV_BUILD_SHELL=OFF -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build/test -j"$jobs"

step "host: unit tests"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1"
ctest --test-dir build/test -j"$jobs" --output-on-failure --timeout 300

if [ -f ui/package.json ] && grep -q '"test"' ui/package.json; then
  step "ui: lint, type check, unit tests"
  (cd ui && npx eslint . && npx tsc -b && npx vitest run)
  step "ui: build and browser tests (Chromium on the browser mock)"
  (cd ui && npx vite build && node --test tests/browser/)
fi

if ls tests/fuzz/*.cmake >/dev/null 2>&1; then
  step "fuzz targets (bounded time)"
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DQV_FUZZ=ON -DQV_BUILD_TESTS=OFF \
    -DQV_BUILD_SHELL=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build/fuzz -j"$jobs" --target fuzz_all
  bash tests/fuzz/run.sh build/fuzz
fi

if [ -f src/shell/CMakeLists.txt ]; then
  step "application: build"
  bash scripts/build-app.sh
  if [ -f tests/e2e/run.sh ]; then
    step "end-to-end tests under Xvfb"
    env -u DISPLAY bash tests/e2e/run.sh
  fi
fi

step "all tests passed"

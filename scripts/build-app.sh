#!/usr/bin/env bash
# Builds the user interface and the application (release, no sanitizers).
#   bash scripts/build-app.sh            (both)
#   bash scripts/build-app.sh --no-ui    (the application over the ui/dist already built)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
build_ui=1
[ "${1:-}" = "--no-ui" ] && build_ui=0
if [ "$build_ui" = 1 ] && [ -f ui/package.json ] && grep -q '"build"' ui/package.json; then
  (cd ui && npx vite build --logLevel warn)
fi
cmake -S . -B build/app -G Ninja -DQV_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/app -j"$(nproc)"

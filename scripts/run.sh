#!/usr/bin/env bash
# Installs what is missing, builds the application and starts it.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
bash scripts/setup.sh
bash scripts/build-app.sh
if [ ! -x build/app/quorvelant ]; then
  echo "The desktop application is not part of this build yet; the host library and qv-invoke are in build/app." >&2
  exit 0
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: Quorvelant is a desktop application and needs an X11 or Wayland session." >&2
  echo "Without one, run it on a virtual display:  xvfb-run -a -s '-screen 0 1280x800x24' build/app/quorvelant" >&2
  exit 1
fi
exec build/app/quorvelant "$@"

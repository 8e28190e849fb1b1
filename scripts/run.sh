#!/usr/bin/env bash
# Installs what is missing, builds the application and starts it.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
bash scripts/setup.sh
bash scripts/build-app.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: Quorvelant is a desktop application and needs an X11 or Wayland session." >&2
  echo "Start it from a desktop session, or over SSH with X forwarding (ssh -X), or on a virtual" >&2
  echo "display (Xvfb is installed by scripts/setup.sh):" >&2
  echo "  xvfb-run -a -s '-screen 0 1920x1080x24' build/app/quorvelant" >&2
  exit 1
fi
exec build/app/quorvelant "$@"

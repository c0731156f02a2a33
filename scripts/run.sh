#!/usr/bin/env bash
# Sets up, builds and starts Halcyra. Without a display, it starts under a virtual X server.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a ./build/bin/halcyra "$@"
fi
exec ./build/bin/halcyra "$@"

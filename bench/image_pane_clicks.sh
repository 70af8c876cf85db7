#!/usr/bin/env bash
# Runs bench_image_pane_clicks on an X server, as a person's clicks are
# answered: each menu's window takes a shared-memory buffer from the X
# connection, a mapping of its own, which the offscreen platform never
# makes. Xvfb is started for it (xvfb-run picks a free display).
# Usage: bench/image_pane_clicks.sh BENCH_BUILD_DIR
set -euo pipefail
bin="${1:?usage: bench/image_pane_clicks.sh BENCH_BUILD_DIR}/bench_image_pane_clicks"
if ! command -v xvfb-run >/dev/null; then
  echo "work not done: xvfb-run is missing, and without an X server the menus' buffers are not what a person's are"
  exit 1
fi
exec xvfb-run -a -s "-screen 0 1600x1000x24" env QT_QPA_PLATFORM=xcb "$bin"

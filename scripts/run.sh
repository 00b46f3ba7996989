#!/usr/bin/env bash
# Installs what is missing, builds the program and the demo feed server (not
# the tests), starts the demo server and the program. Without a display it
# runs on a private Xvfb with a tray host and a window manager and says where.
# Ctrl+C ends it all.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j"$(nproc)" --target pelkora pelkora-demo-server
export QT_LOGGING_RULES="${QT_LOGGING_RULES:-qt.webenginecontext.info=false}"
app="" demo=""
# Ctrl+C (or the window's Kapat) ends the program, the demo server and the private display quietly.
cleanup() {
  kill $app $demo 2>/dev/null || true
  wait $app $demo 2>/dev/null || true
  if [ -n "${xs_dir:-}" ]; then xs_stop; fi
}
trap cleanup EXIT
trap 'exit 0' INT TERM
build/tools/pelkora-demo-server --interval "${PELKORA_DEMO_INTERVAL:-600}" >/dev/null &
demo=$!
if [ -z "${DISPLAY:-}" ]; then
  source scripts/xsession.sh
  trap cleanup EXIT # xsession.sh set its own
  echo "No display: Pelkora runs on Xvfb at DISPLAY=$DISPLAY (screenshot: DISPLAY=$DISPLAY import -window root shot.png)"
fi
sleep 0.3
kill -0 $demo 2>/dev/null || { echo "the demo feed server did not start (is port 8731 taken?)" >&2; exit 1; }
echo "Pelkora is running; Ctrl+C ends it."
build/shell/pelkora &
app=$!
wait $app || true

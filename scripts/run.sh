#!/usr/bin/env bash
# Installs what is missing, builds, starts the demo feed server and the program.
# Without a display it runs on a private Xvfb with a tray host and says where.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
export QT_LOGGING_RULES="${QT_LOGGING_RULES:-qt.webenginecontext.info=false}"
build/tools/pelkora-demo-server --interval "${PELKORA_DEMO_INTERVAL:-600}" &
demo=$!
if [ -z "${DISPLAY:-}" ]; then
  source scripts/xsession.sh
  trap 'kill $demo 2>/dev/null; xs_stop' EXIT
  echo "No display: Pelkora runs on Xvfb at DISPLAY=$DISPLAY (screenshot: DISPLAY=$DISPLAY import -window root shot.png)"
else
  trap 'kill $demo 2>/dev/null' EXIT
fi
sleep 0.3
kill -0 $demo 2>/dev/null || { echo "the demo feed server did not start (is its port taken?)" >&2; exit 1; }
build/shell/pelkora

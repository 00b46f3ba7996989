#!/usr/bin/env bash
# Screenshots of the news window, the alert popup and the about box under a
# window manager, at scale factors 1 and 2: docs/screen-1x.png, docs/screen-2x.png.
set -euo pipefail
shopt -s inherit_errexit # a failure inside $( ) stops the script too
cd "$(dirname "$0")/.."
bash scripts/build.sh >/dev/null
export QT_LOGGING_RULES="${QT_LOGGING_RULES:-qt.webenginecontext.info=false}"
port=18731
build/tools/pelkora-demo-server --port $port --interval 600 >/dev/null &
demo=$!
trap 'kill $demo 2>/dev/null || true' EXIT
for scale in 1 2; do
  (
    export XSESSION_SIZE=$((1280 * scale))x$((800 * scale))
    source scripts/xsession.sh
    export QT_SCALE_FACTOR=$scale
    said=$(mktemp)
    build/tools/pelkora-bench show "http://127.0.0.1:$port" 40 about >"$said" 2>/dev/null &
    bench=$!
    # Until the popup and the about box are both on screen (the bench says so).
    if ! wait_until --while $bench 60 grep -q "on screen" "$said"; then
      echo "no windows on screen within a minute (or the bench ended first)" >&2
      exit 1
    fi
    rm -f "$said"
    sleep 1 # their pages' first paint after the exposure
    import -window root "docs/screen-${scale}x.png"
    kill $bench 2>/dev/null || true
    wait $bench 2>/dev/null || true
  )
done
echo "docs/screen-1x.png docs/screen-2x.png"

#!/usr/bin/env bash
# Installs what is missing, builds the program, the demo feed server and the
# feed checker (not the tests), starts the demo server and the program. Without a display it
# runs on a private Xvfb with a tray host and a window manager and says where.
# Ctrl+C ends it all.
#   run.sh          as above
#   run.sh alert    typed in another terminal while run.sh runs: its program
#                   gives way for 90 s to one that checks every 5 s, so an
#                   alert shows within seconds; then the program comes back
set -euo pipefail
shopt -s inherit_errexit # a failure inside $( ) stops the script too
cd "$(dirname "$0")/.."
state="${TMPDIR:-/tmp}/pelkora-run-$(id -u)"

if [ "${1:-}" = alert ]; then
  if ! { [ -s "$state/app" ] && kill -0 "$(cat "$state/app")" 2>/dev/null; }; then
    echo "no run.sh is running: start bash scripts/run.sh first" >&2
    exit 1
  fi
  echo "Building the program's quick-check variant (pelkora-bench; about ten seconds the first time)..."
  cmake --build build -j"$(nproc)" --target pelkora-bench >/dev/null
  touch "$state/quick"
  kill "$(cat "$state/app")"
  echo "The running program gives way to one that checks every 5 s: its first check (after"
  echo "the 4 s startup fetch and 5 s) raises the alert within half a minute on run.sh's display;"
  echo "after 90 s the usual program comes back."
  exit 0
fi

bash scripts/deps.sh
echo "Building Pelkora, the demo feed server and the feed checker in build/..."
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j"$(nproc)" --target pelkora pelkora-demo-server pelkora-check
echo "Starting the demo feed server on 127.0.0.1:8731 (build/tools/pelkora-check reads a feed as the program does)."
mkdir -p "$state"
chmod 700 "$state"
rm -f "$state/quick" "$state/app"
app="" demo=""
# Ctrl+C (or the window's Kapat) ends the program, the demo server and the private display quietly.
cleanup() {
  # A second signal (timeout sends one to the script and one to its group)
  # must not cut the cleanup short.
  trap '' INT TERM
  kill $app $demo 2>/dev/null || true
  wait $app $demo 2>/dev/null || true
  rm -rf "$state"
  if [ -n "${xs_dir:-}" ]; then xs_stop; fi
}
trap cleanup EXIT
trap 'exit 0' INT TERM
build/tools/pelkora-demo-server --interval "${PELKORA_DEMO_INTERVAL:-600}" >"$state/demo.out" &
demo=$!
if [ -z "${DISPLAY:-}" ]; then
  source scripts/xsession.sh
  trap cleanup EXIT # xsession.sh set its own
  echo "No display: Pelkora runs on Xvfb at DISPLAY=$DISPLAY (screenshot: DISPLAY=$DISPLAY import -window root shot.png)"
fi
# shellcheck source=scripts/lib.sh
source scripts/lib.sh
if ! wait_until --while $demo 10 grep -q serving "$state/demo.out"; then
  echo "the demo feed server did not start (is port 8731 taken?)" >&2
  exit 1
fi
echo "Pelkora is running; Ctrl+C ends it. For an alert now: bash scripts/run.sh alert (in another terminal)."
while :; do
  quick=""
  if [ -e "$state/quick" ]; then
    rm -f "$state/quick"
    quick=yes
    build/tools/pelkora-bench show "http://127.0.0.1:8731" 90 &
  else
    build/resident/pelkora &
  fi
  app=$!
  echo $app >"$state/app"
  wait $app || true
  # The quick program's time is over, or an alert was asked for: go on.
  if [ -n "$quick" ]; then
    echo "Back to the usual program (a check every five minutes)."
    continue
  fi
  [ -e "$state/quick" ] || break
done

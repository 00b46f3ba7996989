#!/usr/bin/env bash
# Sourced: starts a private Xvfb display with a tray host (trayer), a window
# manager (openbox) and a runtime directory, exports DISPLAY, and stops them
# when the shell exits. XSESSION_SIZE sets the screen size (default
# 1280x1024); XSESSION_WM=none leaves the window manager out.
# The servers run in a session of their own, so a Ctrl+C in the terminal
# reaches the programs first and the display goes only after them.
xs_dir=$(mktemp -d /tmp/pelkora-x.XXXXXX)
setsid Xvfb -displayfd 9 -screen 0 "${XSESSION_SIZE:-1280x1024}x24" -nolisten tcp 9>"$xs_dir/display" >"$xs_dir/xvfb.log" 2>&1 &
xs_xvfb=$!
for _ in $(seq 100); do [ -s "$xs_dir/display" ] && break; sleep 0.05; done
if [ ! -s "$xs_dir/display" ]; then
  echo "xsession.sh: Xvfb gave no display number:" >&2
  cat "$xs_dir/xvfb.log" >&2
  kill "$xs_xvfb" 2>/dev/null || true
  rm -rf "$xs_dir"
  return 1 2>/dev/null || exit 1
fi
export DISPLAY=":$(cat "$xs_dir/display")"
# A server that does not come up fails the caller, with its log.
xs_fail() {
  echo "xsession.sh: $1 did not come up:" >&2
  cat "$2" >&2
  echo "Xvfb's log:" >&2
  cat "$xs_dir/xvfb.log" >&2
  kill $xs_trayer $xs_wm "$xs_xvfb" 2>/dev/null || true
  rm -rf "$xs_dir"
}
xs_trayer="" xs_wm=""
export XDG_RUNTIME_DIR="$xs_dir/runtime"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
export DBUS_SESSION_BUS_ADDRESS=disabled:
if [ "${XSESSION_WM:-openbox}" = openbox ]; then
  setsid openbox --sm-disable >"$xs_dir/openbox.log" 2>&1 &
  xs_wm=$!
  # Wait until it has taken the screen: it then names itself on the root window.
  xs_up=""
  for _ in $(seq 200); do
    if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep 'window id' >/dev/null; then xs_up=yes; break; fi
    sleep 0.05
  done
  if [ -z "$xs_up" ]; then
    xs_fail openbox "$xs_dir/openbox.log"
    return 1 2>/dev/null || exit 1
  fi
fi
# Wait until the tray selection has an owner, so tray icons can dock; a
# trayer that gave up (seen once on a busy machine: "cannot open display") is
# started again.
xs_up=""
for _attempt in 1 2 3; do
  setsid trayer --edge bottom --align right --widthtype pixel --width 120 --height 32 --transparent false >"$xs_dir/trayer.log" 2>&1 &
  xs_trayer=$!
  for _ in $(seq 200); do
    if xwininfo -root -tree 2>/dev/null | grep '"panel"' >/dev/null; then xs_up=yes; break; fi
    kill -0 $xs_trayer 2>/dev/null || break
    sleep 0.05
  done
  [ -n "$xs_up" ] && break
  kill $xs_trayer 2>/dev/null || true
done
if [ -z "$xs_up" ]; then
  xs_fail trayer "$xs_dir/trayer.log"
  return 1 2>/dev/null || exit 1
fi
# Stopping the servers never changes the exit status of what ran on them.
xs_stop() {
  kill $xs_trayer $xs_wm "$xs_xvfb" 2>/dev/null || true
  wait $xs_trayer $xs_wm "$xs_xvfb" 2>/dev/null || true
  rm -rf "$xs_dir"
}
trap 'xs_status=$?; xs_stop; exit $xs_status' EXIT

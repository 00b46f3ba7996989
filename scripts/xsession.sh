#!/usr/bin/env bash
# Sourced: starts a private Xvfb display with a tray host (trayer), a window
# manager (openbox) and a runtime directory, exports DISPLAY, and stops them
# when the shell exits. XSESSION_SIZE sets the screen size (default
# 1280x1024); XSESSION_WM picks the window manager: openbox (the default),
# kwin (KWin's X11 build), xfwm4 or gnome (GNOME Shell as the X11 manager),
# each of the last three with a session bus of its own, as on those
# desktops, kwin-wayland (KWin as the Wayland
# compositor, the programs on its XWayland display, no Xvfb), or none. XSESSION_TRAY picks the tray
# host: trayer (XEmbed, the default) or xfce4-panel, whose status tray is a
# StatusNotifier host on a session bus as well, or none (the caller starts
# one later). XSESSION_BUS=1 gives any of them a session bus (on which the
# accessibility bus starts when asked for).
# The servers run in a session of their own, so a Ctrl+C in the terminal
# reaches the programs first and the display goes only after them.
# A display that does not come up whole (seen on a busy machine with dozens
# of displays starting at once: a client that cannot open the display Xvfb
# named) is started anew, twice at most; then the caller fails with the logs.
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
xs_trayer="" xs_wm="" xs_xvfb="" xs_bus="" xs_sysbus=""
xs_kill() {
  kill $xs_trayer $xs_wm $xs_xvfb 2>/dev/null || true
  # A server that does not end on its own within 5 s is killed: the session
  # is over either way, and its test's result already said.
  local p _
  for _ in $(seq 50); do
    for p in $xs_trayer $xs_wm $xs_xvfb; do kill -0 "$p" 2>/dev/null && break; p=""; done
    [ -z "$p" ] && break
    sleep 0.1
  done
  kill -KILL $xs_trayer $xs_wm $xs_xvfb 2>/dev/null || true
  wait $xs_trayer $xs_wm $xs_xvfb 2>/dev/null || true
  [ -z "$xs_bus" ] || kill "$xs_bus" 2>/dev/null || true
  [ -z "$xs_sysbus" ] || kill "$xs_sysbus" 2>/dev/null || true
  xs_trayer="" xs_wm="" xs_xvfb="" xs_bus="" xs_sysbus=""
}
# Waits (up to 30 s) until a check passes, while the server it waits for runs.
xs_wait() {
  local pid=$1
  shift
  wait_until --every 0.05 --while "$pid" 30 "$@"
}
# A window manager names itself on the root window once it has the screen;
# trayer's panel is up once it owns the tray; xfce4-panel once its
# StatusNotifier watcher is on the bus. (No grep -q: with pipefail an early
# exit of grep would fail the pipe.)
xs_wm_up() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep 'window id' >/dev/null; }
xs_trayer_up() { xwininfo -root -tree 2>/dev/null | grep '"panel"' >/dev/null; }
xs_watcher_up() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.ListNames 2>/dev/null |
    grep org.kde.StatusNotifierWatcher >/dev/null
}
# One try; on failure says what did not come up in xs_failed.
xs_try() {
  xs_dir=$(mktemp -d /tmp/pelkora-x.XXXXXX)
  export XDG_RUNTIME_DIR="$xs_dir/runtime"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  export DBUS_SESSION_BUS_ADDRESS=disabled:
  local wm=${XSESSION_WM:-openbox}
  if [ "$wm" = kwin-wayland ]; then
    xs_kwin_wayland || return 1
    wm=none # KWin is the manager of its XWayland display
  else
    setsid Xvfb -displayfd 9 -screen 0 "${XSESSION_SIZE:-1280x1024}x24" -nolisten tcp 9>"$xs_dir/display" >"$xs_dir/xvfb.log" 2>&1 &
    xs_xvfb=$!
    if ! xs_wait $xs_xvfb test -s "$xs_dir/display"; then
      xs_failed="Xvfb (no display number)"
      return 1
    fi
    DISPLAY=":$(cat "$xs_dir/display")"
    export DISPLAY
  fi
  local tray=${XSESSION_TRAY:-trayer}
  if [ "$tray" = xfce4-panel ]; then
    # Its panel from the tests' own configuration, its settings kept below
    # xs_dir: set before the bus, which starts its settings daemon.
    local here
    here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
    mkdir -p "$xs_dir/xdg/xfce4/xfconf/xfce-perchannel-xml"
    cp "$here/tests/data/xfce4-panel/xfce4-panel.xml" "$xs_dir/xdg/xfce4/xfconf/xfce-perchannel-xml/"
    export XDG_CONFIG_DIRS="$xs_dir/xdg:/etc/xdg"
  fi
  if [ -z "$xs_bus" ] && { [ "$wm" = kwin ] || [ "$wm" = xfwm4 ] || [ "$wm" = gnome ] || [ "$tray" = xfce4-panel ] || [ -n "${XSESSION_BUS:-}" ]; }; then
    # Their desktops run them on a session bus; without one they do not start.
    # What they keep of their settings stays below xs_dir.
    export XDG_CONFIG_HOME="$xs_dir/config"
    mkdir -p "$XDG_CONFIG_HOME"
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$xs_dir/bus"
    dbus-daemon --session --nofork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS" >"$xs_dir/bus.log" 2>&1 &
    xs_bus=$!
    xs_wait $xs_bus test -S "$xs_dir/bus" || { xs_failed="the session bus"; return 1; }
  fi
  case "$wm" in
    openbox) setsid openbox --sm-disable >"$xs_dir/wm.log" 2>&1 & ;;
    kwin) setsid env QT_QPA_PLATFORM=xcb kwin_x11 --replace >"$xs_dir/wm.log" 2>&1 & ;;
    xfwm4) setsid xfwm4 --replace --compositor=off >"$xs_dir/wm.log" 2>&1 & ;;
    gnome) xs_start_gnome || return 1 ;;
    none) ;;
    *) xs_failed="window manager $wm (unknown)"; return 1 ;;
  esac
  if [ "$wm" != none ]; then
    xs_wm=$!
    # KWin takes several seconds.
    xs_wait $xs_wm xs_wm_up || { xs_failed=$wm; return 1; }
  fi
  if [ "$wm" = gnome ]; then
    xs_gnome_desktop || { xs_failed="gnome-shell (still in its overview)"; return 1; }
  fi
  if [ "$tray" = xfce4-panel ]; then
    setsid xfce4-panel >"$xs_dir/tray.log" 2>&1 &
    xs_trayer=$!
    xs_wait $xs_trayer xs_watcher_up || { xs_failed=$tray; return 1; }
  elif [ "$tray" != none ]; then
    xs_start_trayer || { xs_failed=$tray; return 1; }
  fi
}
# KWin as a Wayland compositor on a virtual output, the programs on its
# XWayland display (as on Plasma's Wayland session, with its own session
# bus). Its packaged binary carries a file capability that keeps it from
# starting in some containers: a copy without it runs, named as it is (its
# platform plugin checks the name).
xs_kwin_wayland() {
  local size=${XSESSION_SIZE:-1280x1024}
  export XDG_CONFIG_HOME="$xs_dir/config"
  mkdir -p "$XDG_CONFIG_HOME" "$xs_dir/kwin"
  cp "$(command -v kwin_wayland)" "$xs_dir/kwin/kwin_wayland"
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$xs_dir/bus"
  dbus-daemon --session --nofork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS" >"$xs_dir/bus.log" 2>&1 &
  xs_bus=$!
  xs_wait $xs_bus test -S "$xs_dir/bus" || { xs_failed="the session bus"; return 1; }
  # shellcheck disable=SC2016 # $DISPLAY is the session command's own
  setsid env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY "$xs_dir/kwin/kwin_wayland" --virtual --xwayland \
    --width "${size%x*}" --height "${size#*x}" --socket "pelkora-kwin" \
    --exit-with-session "sh -c 'echo \$DISPLAY >$xs_dir/display; exec sleep 100000'" >"$xs_dir/wm.log" 2>&1 &
  xs_xvfb=$!
  xs_wait $xs_xvfb test -s "$xs_dir/display" || { xs_failed="kwin_wayland (no XWayland display)"; return 1; }
  DISPLAY=$(cat "$xs_dir/display")
  export DISPLAY
  xs_wait $xs_xvfb xs_wm_up || { xs_failed="kwin_wayland (no manager on its display)"; return 1; }
}
# GNOME Shell as on a GNOME on Xorg session. It asks logind on the system
# bus where it finds systemd's run directory: a private bus stands in, on
# which nothing answers, as where logind is away. What it keeps of its state
# stays below xs_dir.
xs_start_gnome() {
  dbus-daemon --session --nofork --nopidfile --address="unix:path=$xs_dir/systembus" >"$xs_dir/systembus.log" 2>&1 &
  xs_sysbus=$!
  xs_wait $xs_sysbus test -S "$xs_dir/systembus" || { xs_failed="the stand-in system bus"; return 1; }
  setsid env DBUS_SYSTEM_BUS_ADDRESS="unix:path=$xs_dir/systembus" XDG_DATA_HOME="$xs_dir/data" \
    XDG_CACHE_HOME="$xs_dir/cache" XDG_STATE_HOME="$xs_dir/state" gnome-shell --x11 --replace >"$xs_dir/wm.log" 2>&1 &
}
# GNOME Shell starts in its overview, where no window has the focus: left
# for the desktop once it is there, as a person's first Escape does.
xs_overview() {
  dbus-send --session --print-reply --dest=org.gnome.Shell /org/gnome/Shell "org.freedesktop.DBus.Properties.$1" \
    string:org.gnome.Shell string:OverviewActive ${2:+"$2"} 2>/dev/null
}
xs_in_overview() { xs_overview Get | grep 'boolean true' >/dev/null; }
xs_on_desktop() { xs_overview Get | grep 'boolean false' >/dev/null; }
xs_gnome_desktop() {
  xs_wait $xs_wm xs_in_overview || return 1
  xs_overview Set variant:boolean:false >/dev/null || return 1
  xs_wait $xs_wm xs_on_desktop
}
# Tray icons dock once the tray selection has an owner.
xs_start_trayer() {
  setsid trayer --edge bottom --align right --widthtype pixel --width 120 --height 32 --transparent false >"$xs_dir/tray.log" 2>&1 &
  xs_trayer=$!
  xs_wait $xs_trayer xs_trayer_up
}
xs_up=""
for _attempt in 1 2 3; do
  xs_failed=""
  if xs_try; then xs_up=yes; break; fi
  xs_kill
  if [ "$_attempt" -lt 3 ]; then rm -rf "$xs_dir"; fi
done
if [ -z "$xs_up" ]; then
  echo "xsession.sh: $xs_failed did not come up; its logs:" >&2
  for log in "$xs_dir"/*.log; do echo "== $log" >&2; cat "$log" >&2; done
  rm -rf "$xs_dir"
  # A failure of the sourcing shell: it ends, since its display never came.
  exit 1
fi
# Stopping the servers never changes the exit status of what ran on them.
xs_stop() {
  xs_kill
  # What the session bus started for its desktop (xfconfd) outlives the bus
  # and writes its settings below xs_dir as it ends: ended first, so the
  # directory goes whole.
  local p
  for p in /proc/[0-9]*; do
    [ "${p#/proc/}" = $$ ] && continue
    if grep -qzs "^XDG_CONFIG_HOME=$xs_dir/config\$" "$p/environ" 2>/dev/null; then
      kill "${p#/proc/}" 2>/dev/null || true
    fi
  done
  for _ in 1 2 3 4 5; do
    rm -rf "$xs_dir" 2>/dev/null && return 0
    sleep 0.2
  done
  rm -rf "$xs_dir" || true
}
xs_on_exit() {
  local status=$?
  xs_stop
  exit "$status"
}
trap xs_on_exit EXIT

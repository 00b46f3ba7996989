#!/usr/bin/env bash
# Builds the Debian package, installs it with apt, starts the installed
# program under Xvfb with a tray host and a window manager against the demo
# server from the package, checks its tray icon and news window, removes the
# package and runs lintian on it. Needs root (or sudo) for apt.
set -euo pipefail
shopt -s inherit_errexit # a failure inside $( ) stops the script too
cd "$(dirname "$0")/.."
bash scripts/deps.sh lintian
deb=$(bash scripts/package.sh | tail -1)
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "./$deb" >/dev/null
trap '$sudo env DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq pelkora >/dev/null 2>&1 || true' EXIT
[ -x /usr/bin/pelkora ] || { echo "FAIL: /usr/bin/pelkora is not installed"; exit 1; }
[ -f /etc/xdg/autostart/org.tamrik.Pelkora.desktop ] || { echo "FAIL: no autostart entry installed"; exit 1; }
# The installed program's run below: its end, and its news window.
on_exit() {
  local status=$?
  kill "$app" "$demo" 2>/dev/null || true
  xs_stop
  exit "$status"
}
news_shown() { xdotool search --onlyvisible --name '^PELKORA$' >/dev/null 2>&1; }
(
  export XSESSION_SIZE=1280x1024
  source scripts/xsession.sh
  /usr/bin/pelkora-demo-server >/dev/null 2>&1 &
  demo=$!
  log=$(mktemp)
  /usr/bin/pelkora >"$log" 2>&1 &
  app=$!
  trap on_exit EXIT
  ok=""
  if wait_until 20 news_shown; then ok=yes; fi
  # The tray host's panel and, docked below it, the program's icon window.
  docked=$(xwininfo -root -tree 2>/dev/null | awk '/"panel"/{p=1} p && /"pelkora"/ {found=$0} END {print found}')
  kill "$app" "$demo" 2>/dev/null || true
  [ -n "$ok" ] || { echo "FAIL: the installed program showed no news window"; exit 1; }
  [ -n "$docked" ] || { echo "FAIL: no tray icon in the tray host"; exit 1; }
  # A normal start says nothing of OpenGL or the engine's settings.
  if grep -E 'OpenGL|graphics backend|GL Type|Init Parameters' "$log"; then
    echo "FAIL: the lines above reached the log of a normal start"
    exit 1
  fi
  rm -f "$log"
  echo "installed program: news window shown, tray icon docked"
)
$sudo env DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq pelkora >/dev/null
trap - EXIT
[ ! -e /usr/bin/pelkora ] || { echo "FAIL: /usr/bin/pelkora left after removal"; exit 1; }
# Removed, not purged: the autostart entry (a configuration file) stays, but
# no entry a desktop reads may start a program that is gone.
for entry in /etc/xdg/autostart/*.desktop /usr/share/applications/*.desktop; do
  if ! { [ -f "$entry" ] && grep -q '^Exec=pelkora' "$entry"; }; then continue; fi
  tryexec=$(sed -n 's/^TryExec=//p' "$entry")
  if [ -z "$tryexec" ] || command -v "$tryexec" >/dev/null; then
    echo "FAIL: $entry would start a removed program (TryExec=${tryexec:-none})"
    exit 1
  fi
  echo "left after removal: $entry, skipped by desktops (TryExec=$tryexec is gone)"
done
echo "package removed cleanly"
echo "lintian:"
lintian "$deb" 2>&1 | grep -v 'running with root privileges' || true

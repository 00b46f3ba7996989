#!/usr/bin/env bash
# One running copy per session, with the real program on a display with a
# window manager and a tray host (run through run-in-x.sh):
# - a second start ends within a second, shows the first copy's hidden news
#   window, and leaves one icon in the tray; so do starts whose environment
#   spells the session otherwise (":N.0", "unix:N", USER unset);
# - a link at the socket's name is replaced by the first copy's socket (its
#   target untouched), and so is a file left there after a copy was killed;
# - a start beside a stopped copy says so and ends (exit 4), and the stopped
#   copy keeps its socket;
# - after the first copy is killed with SIGKILL, a new start works;
# - as root: another user listening on all the session's abstract names (half
#   answering "ok", half saying nothing) keeps neither the first start from
#   running in full nor the second from handing over, since the copies meet
#   in the private runtime directory; an overlong request and an idle peer
#   are cut off;
# - --quit ends the running copy whole, its about box too, and returns once
#   it has; after it and after Kapat neither the socket nor the lock file
#   stays.
#   singleinstance.sh PELKORA
set -euo pipefail
shopt -s inherit_errexit # a failure inside $( ) stops the script too
program=$1
fail() { echo "FAIL: $*"; kill -9 $first $third "${squatters[@]}" 2>/dev/null || true; exit 1; }
visible() { xdotool search --onlyvisible --name '^PELKORA$' >/dev/null 2>&1; }
tray_icons() { # windows docked in trayer's panel
  local panel
  panel=$(xwininfo -root -tree 2>/dev/null | awk '/"panel"/ && !id {id=$1} END {print id}')
  xwininfo -id "$panel" -tree 2>/dev/null | awk '/^ +0x[0-9a-f]+ / {n++} END {print n+0}'
}
first="" third="" squatters=()
here=$(dirname "$0")
# shellcheck source=scripts/lib.sh
source "$here/../scripts/lib.sh"
# The session's key as the program makes it: the user's number, the Wayland
# socket's path, the X display without its screen number.
x11_display() {
  local d=${DISPLAY:-} host number
  [ -n "$d" ] || return 0
  host=${d%:*} number=${d##*:}
  [ "$host" = unix ] && host=""
  printf '%s:%s' "$host" "${number%%.*}"
}
wayland_display() {
  case ${WAYLAND_DISPLAY:-} in "") ;; /*) printf '%s' "$WAYLAND_DISPLAY" ;; *) printf '%s/%s' "${XDG_RUNTIME_DIR:-}" "$WAYLAND_DISPLAY" ;; esac
}
key=$(printf '%s|%s|%s' "$(id -u)" "$(wayland_display)" "$(x11_display)" | sha256sum | cut -c1-24)
names=("pelkora-$key")
for i in 1 2 3 4 5 6 7; do names+=("pelkora-$key-$i"); done
private="${XDG_RUNTIME_DIR:?run through run-in-x.sh}/pelkora-$key"
foreign=false
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null && [ -x /usr/bin/python3 ]; then
  foreign=true
  # The helper runs as another user, which may not read this checkout (a
  # clone in a private home): it gets a copy of its own.
  squat=$(mktemp /tmp/pelkora-squat.XXXXXX.py)
  cp "$here/squat.py" "$squat"
  chmod 0644 "$squat"
  trap 'rm -f "$squat"' EXIT
  for i in 0 1 2 3 4 5 6 7; do
    mode=answer
    [ "$i" -ge 4 ] && mode=silent
    setpriv --reuid=65532 --regid=65532 --clear-groups /usr/bin/python3 "$squat" "${names[$i]}" $mode &
    squatters+=($!)
  done
  for name in "${names[@]}"; do
    wait_until 20 bash -c "grep -q '@$name\$' /proc/net/unix" || fail "the other user's listeners did not start"
  done
fi

# A link left at the socket's name: the first copy takes the name, and what
# the link points to stays as it was.
target=$(mktemp)
echo kept >"$target"
ln -sfn "$target" "$private"
"$program" >/dev/null 2>&1 &
first=$!
wait_until 20 visible || fail "the first copy's news window did not show"
wait_until 20 test -S "$private" || fail "the first copy did not replace the link at its socket's name"
[ "$(cat "$target")" = kept ] || fail "the link's target was changed"
rm -f "$target"
echo "a link at the socket's name: replaced by the first copy's socket, its target untouched"
icons=$(tray_icons)
[ "$icons" -ge 1 ] || fail "no tray icon"
if $foreign; then
  echo "another user on all eight abstract names: the first copy runs in full, $icons tray icon window(s)"
  [ -S "$private" ] || fail "the first copy does not listen in the private runtime directory"
  read -r _ long idle < <(/usr/bin/python3 "$here/squat.py" probe "$private")
  if [ -z "${idle:-}" ] || [ "$long" = never ] || [ "$long" -ge 2000 ]; then
    fail "an overlong request was not cut off ($long ms)"
  fi
  if [ "$idle" = never ] || [ "$idle" -ge 6000 ]; then fail "an idle peer was not cut off ($idle ms)"; fi
  kill -0 $first || fail "the first copy died of them"
  echo "overlong request cut off after $long ms, idle peer after $idle ms"
fi
wmctrl -c PELKORA # a close request hides it
wait_until 20 bash -c '! xdotool search --onlyvisible --name "^PELKORA$" >/dev/null 2>&1' || fail "the news window did not hide"

if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
  # Another user's start on the same display is no second start of ours: it
  # is turned away and runs on its own (stopped here after 3 s).
  rc=0
  other_log=$(mktemp)
  timeout 3 setpriv --reuid=65534 --regid=65534 --clear-groups "$program" >"$other_log" 2>&1 || rc=$?
  # From a private checkout the other user cannot start the window program
  # at all: that copy then ends by itself, and was not let in either.
  if [ "$rc" -ne 124 ] && ! { [ "$rc" -eq 0 ] && grep -q 'window program is gone' "$other_log"; }; then
    cat "$other_log"
    fail "another user's start ended at once (exit $rc): it was let in"
  fi
  rm -f "$other_log"
  ! visible || fail "another user's start showed the first copy's window"
  # A copy that ended by itself had docked its icon for a moment: gone again.
  for _ in $(seq 200); do [ "$(tray_icons)" = "$icons" ] && break; sleep 0.1; done
  [ "$(tray_icons)" = "$icons" ] || fail "tray icons: $icons before, $(tray_icons) after another user's start"
  echo "another user's start: turned away (exit $rc)"
fi

start=$(date +%s%N)
timeout 5 "$program" >/dev/null 2>&1 || fail "the second start did not end well"
ms=$(( ($(date +%s%N) - start) / 1000000 ))
[ "$ms" -lt "${SINGLEINSTANCE_LIMIT_MS:-1000}" ] || fail "the second start took $ms ms"
wait_until 20 visible || fail "the second start did not show the first copy's news window"
kill -0 $first || fail "the first copy is gone"
[ "$(tray_icons)" = "$icons" ] || fail "tray icons: $icons before, $(tray_icons) after the second start"
echo "second start: ended after $ms ms, the first copy's window shown, $icons tray icon window(s) before and after"
# The same session however the environment spells it: the screen number
# written out (as xfce4-session gives its children), USER unset.
for spelling in "DISPLAY=${DISPLAY%.*}.0" "DISPLAY=unix${DISPLAY%.*}" "USER="; do
  wmctrl -c PELKORA
  wait_until 20 bash -c '! xdotool search --onlyvisible --name "^PELKORA$" >/dev/null 2>&1' || fail "the news window did not hide"
  if [ "$spelling" = "USER=" ]; then
    timeout 5 env -u USER -u USERNAME "$program" >/dev/null 2>&1 || fail "a start without USER did not hand over"
  else
    timeout 5 env "$spelling" "$program" >/dev/null 2>&1 || fail "a start with $spelling did not hand over"
  fi
  wait_until 20 visible || fail "a start with $spelling did not show the first copy's news window"
  kill -0 $first || fail "the first copy is gone"
  [ "$(tray_icons)" = "$icons" ] || fail "tray icons: $icons before, $(tray_icons) after a start with $spelling"
done
echo "starts with the display as :N.0 and unix:N and with USER unset: handed over to the first copy"

# The running copy stopped (a debugger, a frozen session): a start says so
# and ends rather than running a second copy beside it, and leaves it alone.
kill -STOP $first
rc=0
out=$(timeout 40 "$program" 2>&1 >/dev/null) || rc=$?
kill -CONT $first
[ "$rc" -eq 4 ] || fail "a start beside a stopped copy: exit $rc, not 4 ($out)"
case $out in *"does not answer"*) ;; *) fail "a start beside a stopped copy said: $out" ;; esac
kill -0 $first || fail "the stopped copy is gone"
test -S "$private" || fail "the stopped copy's socket was taken"
[ "$(tray_icons)" = "$icons" ] || fail "tray icons: $icons before, $(tray_icons) after a start beside a stopped copy"
wmctrl -c PELKORA
wait_until 20 bash -c '! xdotool search --onlyvisible --name "^PELKORA$" >/dev/null 2>&1' || fail "the news window did not hide"
timeout 5 "$program" >/dev/null 2>&1 || fail "a start after the stopped copy went on did not hand over"
wait_until 20 visible || fail "the copy that was stopped did not show its news window"
echo "a start beside a stopped copy: exit 4, the stopped copy kept its socket and runs on"

kill -9 $first
wait $first 2>/dev/null || true
# What a copy killed outright leaves: its socket. A file put there instead
# is replaced as well, by whoever holds the session's lock next.
rm -f "$private"
echo junk >"$private"
wait_until 20 bash -c '! xdotool search --onlyvisible --name "^PELKORA$" >/dev/null 2>&1' || fail "the killed copy's window stayed"
"$program" >/dev/null 2>&1 &
third=$!
wait_until 20 visible || fail "a start after SIGKILL did not show its news window"
kill -0 $third || fail "the start after SIGKILL ended"
wait_until 20 test -S "$private" || fail "the start after SIGKILL did not replace the file at its socket's name"
echo "start after SIGKILL, a file at the socket's name: runs, and listens there"

# --quit, as the Windows installer ends a running copy: it ends whole, the
# about box too (which outlives the person's Kapat), and --quit returns 0
# once it has. The about box is opened from the tray menu: its third item.
about() { xdotool search --onlyvisible --name '^About Pelkora$' >/dev/null 2>&1; }
panel=$(xwininfo -root -tree | awk '/"panel"/ && !id {id=$1} END {print id}')
icon=$(xwininfo -id "$panel" -tree | awk '/^ +0x[0-9a-f]+ / {print $1; exit}')
menu_up() { [ "$(xdotool search --onlyvisible --pid $third 2>/dev/null | wc -l)" -gt "$1" ]; }
shown=$(xdotool search --onlyvisible --pid $third 2>/dev/null | wc -l)
xdotool mousemove --window "$icon" 4 4 click 3
wait_until 20 menu_up "$shown" || fail "the tray menu did not open"
xdotool key Up Up Return # from the bottom: Kapat, Hakkında
wait_until 20 about || fail "the about box did not open from the tray menu"
start=$(date +%s%N)
timeout 20 "$program" --quit || fail "--quit with the about box open failed (exit $?)"
state=$(sed 's/.*) \(.\).*/\1/' "/proc/$third/stat" 2>/dev/null || echo gone) # Z: ended, not yet waited for
case $state in Z | gone) ;; *) fail "--quit returned with the copy still running ($state)" ;; esac
wait $third || fail "the copy ended by --quit exited with $?"
wait_until 20 bash -c '! xdotool search --onlyvisible --name "^PELKORA$" >/dev/null 2>&1' || fail "the window stayed after --quit"
! about || fail "the about box stayed after --quit"
echo "--quit with the about box open: ended whole in $(( ($(date +%s%N) - start) / 1000000 )) ms"
! test -e "$private" || fail "the socket stayed after --quit"
! test -e "$private.lock" || fail "the lock file stayed after --quit"
rc=0
timeout 5 "$program" --quit || rc=$?
[ "$rc" -eq 3 ] || fail "--quit with no copy running: exit $rc, not 3"
echo "--quit: the running copy ended, exit 0; with none running, exit 3"
# Kapat from the tray menu (its last item): the socket and the lock go too.
"$program" >/dev/null 2>&1 &
third=$!
wait_until 20 visible || fail "a start after --quit did not show its news window"
wait_until 20 test -S "$private" || fail "a start after --quit did not listen"
shown=$(xdotool search --onlyvisible --pid $third 2>/dev/null | wc -l)
icon=$(xwininfo -id "$panel" -tree | awk '/^ +0x[0-9a-f]+ / {print $1; exit}')
xdotool mousemove --window "$icon" 4 4 click 3
wait_until 20 menu_up "$shown" || fail "the tray menu did not open"
xdotool key Up Return
wait $third || fail "the copy ended by Kapat exited with $?"
! test -e "$private" || fail "the socket stayed after Kapat"
! test -e "$private.lock" || fail "the lock file stayed after Kapat"
echo "after --quit and after Kapat: neither the socket nor the lock file stays"
kill "${squatters[@]}" 2>/dev/null || true

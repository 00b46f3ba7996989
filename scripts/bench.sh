#!/usr/bin/env bash
# Prints the resource figures of docs/performance.md: reading
# time per item, start-up time, memory (PSS and own) with the news window
# shown (and a bare HTML view with the same profile), with only the tray
# icon (and a bare tray icon), with the popup, side by side with RSS Guard
# showing an article, tray click to window, idle CPU of the real program
# against the demo server, CPU over one fetch wait, RSS over 200 alerts
# (ALERTS). Takes about twelve minutes; IDLE_SECONDS (default 60) sets the
# idle window. "own" needs root (pagemap frame numbers).
set -euo pipefail
shopt -s inherit_errexit # a failure inside $( ) stops the script too
cd "$(dirname "$0")/.."
bash scripts/deps.sh rssguard sqlite3
bash scripts/build.sh >/dev/null
idle="${IDLE_SECONDS:-60}"

echo "== Reading news documents (per item: this reader vs one document-wide path search per item)"
build/tools/pelkora-bench read

source scripts/xsession.sh
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
export QT_LOGGING_RULES="qt.webenginecontext.info=false"

tree() {
  local p kids
  for p in "$@"; do
    echo "$p"
    read -ra kids <<< "$(cat /proc/"$p"/task/*/children 2>/dev/null | tr '\n' ' ')"
    tree "${kids[@]}"
  done
}
# utime + stime of every process of the tree (finished threads included), in ns.
cpu_ns() {
  local t=0 p f
  for p in $(tree "$1"); do
    f=$(sed 's/.*) //' /proc/"$p"/stat 2>/dev/null) || continue
    read -ra f <<< "$f" # the fields after the name: utime and stime are the 12th and 13th
    t=$((t + (f[11] + f[12]) * 1000000000 / $(getconf CLK_TCK)))
  done
  echo "$t"
}
rss_kb() { local t=0 p v; for p in $(tree "$1"); do v=$(awk '/^VmRSS/ {print $2}' /proc/"$p"/status 2>/dev/null); t=$((t + ${v:-0})); done; echo "$t"; }

build/tools/pelkora-demo-server >/tmp/pelkora-bench-demo.log 2>&1 &
demo=$!
sleep 0.3
kill -0 "$demo" 2>/dev/null || { echo "the demo feed server could not start (port taken?)" >&2; exit 1; }
start=$(date +%s%N)
build/resident/pelkora >/tmp/pelkora-bench.log 2>&1 &
app=$!
peakfile=$(mktemp)
( peak=0; while kill -0 "$app" 2>/dev/null; do r=$(rss_kb "$app"); [ "$r" -gt "$peak" ] && peak=$r && echo "$peak" >"$peakfile"; sleep 0.2; done ) &
sampler=$!
viewable() { xwininfo -name "$1" 2>/dev/null | grep -q IsViewable; }
wait_until --every 0.02 120 viewable PELKORA || { echo "bench.sh: the news window did not show" >&2; exit 1; }
shown=$(date +%s%N)
echo "== The real program against the demo server"
printf 'start to news window shown: %.2f s\n' "$(echo "($shown - $start) / 1000000000" | bc -l)"
sleep 5
echo "== Memory of the whole process tree (PSS; own: each physical page counted once)"
shown_mem=$(build/tools/pelkora-bench memory "$app" | sed "s/^$app */news window shown:              /")
echo "$shown_mem"
# The floor for that: one bare HTML view with the item pages' profile.
build/tools/pelkora-bench-bare-engine >/dev/null 2>&1 &
bare_engine=$!
sleep 5
bare_mem=$(build/tools/pelkora-bench memory "$bare_engine" | sed "s/^$bare_engine */a bare HTML view, same profile:  /")
echo "$bare_mem"
kill "$bare_engine"
wmctrl -c PELKORA # hidden: the window process ends
childless() { [ -z "$(cat /proc/"$1"/task/*/children 2>/dev/null)" ]; }
wait_until 10 childless "$app" || true # measured either way: the figure says what is left
sleep 5
build/tools/pelkora-bench memory "$app" | sed "s/^$app */only the tray icon:             /"
build/tools/pelkora-bench-bare-tray >/dev/null 2>&1 &
bare=$!
sleep 5
build/tools/pelkora-bench memory "$bare" | sed "s/^$bare */a bare Qt tray icon and menu:   /"
kill "$bare"
c0=$(cpu_ns "$app"); t0=$(date +%s%N)
sleep "$idle"
c1=$(cpu_ns "$app"); t1=$(date +%s%N)
printf 'idle CPU over %d s between checks, only the tray icon: %.3f s = %.3f %% of one core\n' \
  "$idle" "$(echo "($c1 - $c0) / 1000000000" | bc -l)" "$(echo "100 * ($c1 - $c0) / ($t1 - $t0)" | bc -l)"
printf 'RSS of the process tree: peak %.1f MiB, settled %.1f MiB (%d processes)\n' \
  "$(echo "$(cat "$peakfile") / 1024" | bc -l)" "$(echo "$(rss_kb "$app") / 1024" | bc -l)" "$(tree "$app" | wc -l)"
kill "$app" "$demo" 2>/dev/null
wait "$app" "$sampler" 2>/dev/null || true
rm -f "$peakfile"

# RSS Guard (Debian's) in a fresh HOME, its database prepared with one feed
# and five articles, one of them shown in its article pane.
echo "== RSS Guard showing an article, for comparison"
rghome=$(mktemp -d)
db="$rghome/.config/RSS Guard 4/database/database.db"
rgrun() { HOME=$rghome XDG_CONFIG_HOME=$rghome/.config XDG_DATA_HOME=$rghome/.local/share XDG_CACHE_HOME=$rghome/.cache rssguard >/dev/null 2>&1 & echo $!; }
rg=$(rgrun)
has_accounts() { sqlite3 "$db" .tables 2>/dev/null | grep -q Accounts; }
wait_until 30 has_accounts || { echo "bench.sh: RSS Guard made no database" >&2; exit 1; }
sleep 2; kill "$rg"; wait "$rg" 2>/dev/null || true
body="<h1>Duyuru</h1><p>$(printf 'Duyurunun ayrıntısı, birkaç cümlelik bir metin. %.0s' $(seq 8))</p>"
{
  echo "INSERT INTO Accounts (id, type) VALUES (1, 'std-rss');"
  echo "INSERT INTO Feeds (id, title, category, source, update_type, account_id, custom_id) VALUES (1, 'Demo', -1, 'http://127.0.0.1:9/feed.xml', 0, 1, '1');"
  for n in 1 2 3 4 5; do
    echo "INSERT INTO Messages (feed, title, url, author, date_created, contents, account_id, custom_id) VALUES ('1', 'Duyuru $n', 'http://127.0.0.1:9/$n', 'Oda', $((1797000000000 + n * 1000)), '$body', 1, '$n');"
  done
} | sqlite3 "$db"
rg=$(rgrun)
wait_until 60 viewable "RSS Guard 4.0.4" || { echo "bench.sh: RSS Guard did not show" >&2; exit 1; }
sleep 5
xdotool mousemove 60 305 click 1; sleep 2 # the account: all its articles
xdotool mousemove 1000 312 click 1; sleep 5 # the newest article, shown
rg_mem=$(build/tools/pelkora-bench memory "$rg" | sed "s/^$rg */RSS Guard 4.0.4, article shown: /")
echo "$rg_mem"
kill "$rg"; wait "$rg" 2>/dev/null || true
rm -rf "$rghome"
figure() { sed -n "s/.* $2 *\([0-9.]*\) MB.*/\1/p" <<<"$1"; } # figure LINE PSS|own
ratio() { local a b; a=$(figure "$1" "$3"); b=$(figure "$2" "$3"); [ -n "$a" ] && [ -n "$b" ] && echo "scale=2; $a / $b" | bc || echo n/a; }
printf 'news window shown, as a share of RSS Guard with an article: PSS %s, own %s\n' \
  "$(ratio "$shown_mem" "$rg_mem" PSS)" "$(ratio "$shown_mem" "$rg_mem" own)"
printf 'news window shown, as a share of the bare HTML view: PSS %s, own %s\n' \
  "$(ratio "$shown_mem" "$bare_mem" PSS)" "$(ratio "$shown_mem" "$bare_mem" own)"

# The demo server runs apart, so its threads never count as the program's.
work=$(mktemp -d)
echo '<Values><KonuSayisi>0</KonuSayisi></Values>' >"$work/news.xml"
build/tools/pelkora-demo-server --port 0 --news "$work/news.xml" >"$work/demo.out" 2>&1 &
demo=$!
wait_until --while $demo 10 grep -q serving "$work/demo.out" || { echo "bench.sh: the demo server did not start" >&2; exit 1; }
base=$(sed -n 's|.*serving \(http://[^/]*\)/.*|\1|p' "$work/demo.out")
echo "== The popup on screen (this bench's process as the resident program)"
popup_mem=$(build/tools/pelkora-bench popup "$base" "$work/news.xml" 2>/dev/null)
echo "$popup_mem"
printf 'popup shown, as a share of RSS Guard with an article: PSS %s, own %s\n' \
  "$(ratio "$popup_mem" "$rg_mem" PSS)" "$(ratio "$popup_mem" "$rg_mem" own)"
echo "== Tray click with everything hidden to the news window"
build/tools/pelkora-bench trayclick "$base" 2>/dev/null | tail -1
for items in 10 1000 10000; do
  build/tools/pelkora-bench news "$items" >"$work/news-$items.xml"
  build/tools/pelkora-demo-server --port 0 --news "$work/news-$items.xml" >"$work/demo-$items.out" 2>&1 &
  big=$!
  wait_until --while $big 10 grep -q serving "$work/demo-$items.out" ||
    { echo "bench.sh: the demo server did not start" >&2; exit 1; }
  echo "== Tray click with everything hidden to the news window, $items items"
  build/tools/pelkora-bench trayclick "$(sed -n 's|.*serving \(http://[^/]*\)/.*|\1|p' "$work/demo-$items.out")" 2>/dev/null | tail -1
  kill "$big"
done
echo "== Name lookups that never end (a private namespace)"
bash tests/silentdns.sh build/tools/pelkora-bench resolver || true
echo "== One fetch wait (the program's shell with a check every 5 s)"
build/tools/pelkora-bench fetchwait "$base" 2>/dev/null | grep -A9 'fetch wait'
echo "== Hostile details in the view without script (the Windows build's)"
build/tools/pelkora-bench-textview -platform offscreen 2>/dev/null
echo "== ${ALERTS:-200} alerts in a loop (shortened intervals; ALERTS sets how many, about 2 s each)"
build/tools/pelkora-bench alerts "${ALERTS:-200}" "$base" "$work/news.xml" 2>/dev/null
kill "$demo"
rm -rf "$work"

#!/usr/bin/env bash
# Prints the resource figures of the README's performance section:
# reading time per item, start-up time, idle CPU and RSS of the real program
# against the demo server, CPU over one fetch wait, RSS over 100 alerts.
# Takes about three minutes; IDLE_SECONDS (default 60) sets the idle window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh >/dev/null
idle="${IDLE_SECONDS:-60}"

echo "== Reading news documents (per item: this reader vs one document-wide path search per item)"
build/tools/pelkora-bench read

source scripts/xsession.sh
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
export QT_LOGGING_RULES="qt.webenginecontext.info=false"

tree() { local p; for p in "$@"; do echo "$p"; tree $(cat /proc/"$p"/task/*/children 2>/dev/null); done; }
# utime + stime of every process of the tree (finished threads included), in ns.
cpu_ns() {
  local t=0 p f
  for p in $(tree "$1"); do
    f=$(sed 's/.*) //' /proc/"$p"/stat 2>/dev/null) || continue
    set -- $f
    t=$((t + (${12} + ${13}) * 1000000000 / $(getconf CLK_TCK)))
  done
  echo "$t"
}
rss_kb() { local t=0 p v; for p in $(tree "$1"); do v=$(awk '/^VmRSS/ {print $2}' /proc/"$p"/status 2>/dev/null); t=$((t + ${v:-0})); done; echo "$t"; }

build/tools/pelkora-demo-server >/tmp/pelkora-bench-demo.log 2>&1 &
demo=$!
sleep 0.3
kill -0 "$demo" 2>/dev/null || { echo "the demo feed server could not start (port taken?)" >&2; exit 1; }
start=$(date +%s%N)
build/shell/pelkora >/tmp/pelkora-bench.log 2>&1 &
app=$!
peakfile=$(mktemp)
( peak=0; while kill -0 "$app" 2>/dev/null; do r=$(rss_kb "$app"); [ "$r" -gt "$peak" ] && peak=$r && echo "$peak" >"$peakfile"; sleep 0.2; done ) &
sampler=$!
until xwininfo -name PELKORA 2>/dev/null | grep -q IsViewable; do sleep 0.02; done
shown=$(date +%s%N)
echo "== The real program against the demo server"
printf 'start to news window shown: %.2f s\n' "$(echo "($shown - $start) / 1000000000" | bc -l)"
sleep 10
c0=$(cpu_ns "$app"); t0=$(date +%s%N)
sleep "$idle"
c1=$(cpu_ns "$app"); t1=$(date +%s%N)
printf 'idle CPU over %d s between checks: %.3f s = %.3f %% of one core (program and HTML engine processes)\n' \
  "$idle" "$(echo "($c1 - $c0) / 1000000000" | bc -l)" "$(echo "100 * ($c1 - $c0) / ($t1 - $t0)" | bc -l)"
printf 'RSS of the process tree: peak %.1f MiB, settled %.1f MiB (%d processes)\n' \
  "$(echo "$(cat "$peakfile") / 1024" | bc -l)" "$(echo "$(rss_kb "$app") / 1024" | bc -l)" "$(tree "$app" | wc -l)"
kill "$app" "$demo" 2>/dev/null
wait "$app" "$sampler" 2>/dev/null || true
rm -f "$peakfile"

# The demo server runs apart, so its threads never count as the program's.
work=$(mktemp -d)
echo '<Values><KonuSayisi>0</KonuSayisi></Values>' >"$work/news.xml"
build/tools/pelkora-demo-server --port 0 --news "$work/news.xml" >"$work/demo.out" 2>&1 &
demo=$!
for _ in $(seq 50); do grep -q serving "$work/demo.out" && break; sleep 0.1; done
base=$(sed -n 's|.*serving \(http://[^/]*\)/.*|\1|p' "$work/demo.out")
echo "== One fetch wait (the program's shell with a check every 5 s)"
build/tools/pelkora-bench fetchwait "$base" 2>/dev/null | grep -A9 'fetch wait'
echo "== 100 alerts in a loop (shortened intervals)"
build/tools/pelkora-bench alerts 100 "$base" "$work/news.xml" 2>/dev/null
kill "$demo"
rm -rf "$work"

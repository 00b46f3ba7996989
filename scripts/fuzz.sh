#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and UBSan, and runs
# each on the seed documents: scripts/fuzz.sh [SECONDS | -runs=N] (default 60 s).
set -euo pipefail
shopt -s inherit_errexit # a failure inside $( ) stops the script too
cd "$(dirname "$0")/.."
bash scripts/deps.sh clang libclang-rt-14-dev
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DPELKORA_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$(nproc)"
limit="${1:-60}"
case "$limit" in -runs=*) budget="$limit" ;; *) budget="-max_total_time=$limit" ;; esac
for target in fuzz_news fuzz_status; do
  corpus="build-fuzz/corpus-$target"
  mkdir -p "$corpus"
  cp tests/data/*.xml tests/fuzz/seeds/*.xml "$corpus"/ 2>/dev/null || true
  echo "== $target ($budget)"
  # Leaks are checked too; a crash, leak or timeout makes libFuzzer exit non-zero.
  rc=0
  build-fuzz/tests/fuzz/$target "$corpus" -dict=tests/fuzz/xml.dict "$budget" -timeout=10 -rss_limit_mb=2048 \
    -max_len=65536 -print_final_stats=1 >"build-fuzz/$target.log" 2>&1 || rc=$?
  grep -E '^(#[0-9]+.*DONE|stat::number_of_executed_units|stat::average_exec_per_sec|stat::peak_rss_mb|==[0-9]+==|SUMMARY)' "build-fuzz/$target.log" || true
  if [ "$rc" -ne 0 ]; then
    tail -n 40 "build-fuzz/$target.log"
    exit "$rc"
  fi
done

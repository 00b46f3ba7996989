#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite. The GUI
# tests start their own Xvfb displays with a tray host (tests/run-in-x.sh).
#   scripts/test.sh             build/ (optimised build)
#   scripts/test.sh --sanitize  build-asan/ (AddressSanitizer + UndefinedBehaviorSanitizer)
set -euo pipefail
shopt -s inherit_errexit # a failure inside $( ) stops the script too
cd "$(dirname "$0")/.."
bash scripts/deps.sh
dir=build
args=()
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-asan
  args=(-DPELKORA_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
fi
cmake -S . -B "$dir" -G Ninja "${args[@]}" >/dev/null
cmake --build "$dir" -j"$(nproc)"
cd "$dir"
# The GUI tests mostly wait (fetch waits, the HTML engine starting): a few
# more at a time than there are cores keeps the cores busy.
ctest --output-on-failure -j"$(( $(nproc) + 4 ))" --timeout 600

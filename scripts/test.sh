#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite. The GUI
# tests start their own Xvfb displays with a tray host (tests/run-in-x.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh "$@"
cd build
ctest --output-on-failure -j"$(nproc)" --timeout 600

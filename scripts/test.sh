#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite, the GUI
# tests on a private Xvfb display with a tray host.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh "$@"
source scripts/xsession.sh
# The HTML engine refuses to run as root with its sandbox on.
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
export QT_LOGGING_RULES="qt.webenginecontext.info=false"
cd build
ctest --output-on-failure -j"$(nproc)" --timeout 600

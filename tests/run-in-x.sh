#!/usr/bin/env bash
# Runs a command on a private Xvfb display with a tray host:
#   run-in-x.sh WIDTHxHEIGHT command [args...]
set -euo pipefail
export XSESSION_SIZE="$1"
shift
source "$(dirname "$0")/../scripts/xsession.sh"
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
export QT_LOGGING_RULES="${QT_LOGGING_RULES:-qt.webenginecontext.info=false}"
export QT_DISABLE_SHADER_DISK_CACHE=1
export QT_QPA_PLATFORM=xcb
"$@"

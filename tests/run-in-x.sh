#!/usr/bin/env bash
# Runs a command on a private Xvfb display with a tray host and a window
# manager (see scripts/xsession.sh):
#   run-in-x.sh WIDTHxHEIGHT openbox|kwin|xfwm4|gnome|kwin-wayland|none command [args...]
set -euo pipefail
shopt -s inherit_errexit # a failure inside $( ) stops the script too
export XSESSION_SIZE="$1"
export XSESSION_WM="$2"
shift 2
# shellcheck source=scripts/xsession.sh
source "$(dirname "$0")/../scripts/xsession.sh"
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
export QT_LOGGING_RULES="${QT_LOGGING_RULES:-qt.webenginecontext.info=false}"
export QT_DISABLE_SHADER_DISK_CACHE=1
export QT_QPA_PLATFORM=xcb
"$@"

#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need,
# only those that are missing.
set -euo pipefail
shopt -s inherit_errexit # a failure inside $( ) stops the script too
packages=(cmake ninja-build g++ pkg-config fonts-dejavu-core qt6-base-dev qt6-webengine-dev libpugixml-dev libgumbo-dev libcpp-httplib-dev libcurl4-openssl-dev libproxy-dev libxcb1-dev qt6-svg-dev
          xvfb xauth trayer xdotool x11-utils imagemagick libgl1-mesa-dri bc openbox strace wmctrl kwin-x11 kwin-wayland kwin-style-breeze xfwm4 xfce4-panel dbus weston qt6-wayland desktop-file-utils appstream man-db python3 iproute2 at-spi2-core python3-pyatspi shellcheck
          libproxy1-plugin-gsettings libproxy1-plugin-webkit gsettings-desktop-schemas libglib2.0-bin)
packages+=("$@")
# GNOME Shell, for the tests under GNOME's window manager, without what it
# recommends (a display manager and a desktop's services among them).
bare=(gnome-shell)
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
missing=() missing_bare=()
for p in "${packages[@]}"; do installed "$p" || missing+=("$p"); done
for p in "${bare[@]}"; do installed "$p" || missing_bare+=("$p"); done
[ ${#missing[@]} -eq 0 ] && [ ${#missing_bare[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]} ${missing_bare[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
# Another apt (unattended-upgrades on a freshly booted machine) may hold the
# package lock for a while: wait for it rather than fail.
lock=(-o DPkg::Lock::Timeout=600)
for attempt in $(seq 60); do # the lists' lock is not the package lock: retried
  $sudo apt-get "${lock[@]}" update -qq && break
  [ "$attempt" -lt 60 ] || exit 1
  echo "apt-get update failed (another apt running?); trying again in 10 s"
  sleep 10
done
if [ ${#missing[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive $sudo apt-get "${lock[@]}" install -y -qq "${missing[@]}"
fi
if [ ${#missing_bare[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive $sudo apt-get "${lock[@]}" install -y -qq --no-install-recommends "${missing_bare[@]}"
fi

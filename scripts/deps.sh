#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need,
# only those that are missing.
set -euo pipefail
packages=(cmake ninja-build g++ pkg-config fonts-dejavu-core qt6-base-dev qt6-webengine-dev libpugixml-dev libcpp-httplib-dev libcurl4-openssl-dev libxcb1-dev qt6-svg-dev
          xvfb xauth trayer xdotool x11-utils imagemagick libgl1-mesa-dri bc openbox strace wmctrl desktop-file-utils appstream man-db python3)
packages+=("$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"

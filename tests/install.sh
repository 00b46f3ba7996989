#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks the tree: programs,
# desktop entries, icons, AppStream data and manual pages, each validated.
#   install.sh BUILD-DIR
set -euo pipefail
shopt -s inherit_errexit # a failure inside $( ) stops the script too
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$1" --prefix "$prefix" >/dev/null
expected=(
  bin/pelkora bin/pelkora-check bin/pelkora-demo-server libexec/pelkora/pelkora-windows
  libexec/pelkora/pelkora-fetch
  share/applications/org.tamrik.Pelkora.desktop
  etc/xdg/autostart/org.tamrik.Pelkora.desktop
  share/metainfo/org.tamrik.Pelkora.metainfo.xml
  share/icons/hicolor/scalable/apps/org.tamrik.Pelkora.svg
  share/man/man1/pelkora.1.gz share/man/man1/pelkora-check.1.gz share/man/man1/pelkora-demo-server.1.gz
  share/doc/pelkora/copyright share/doc/pelkora/changelog.gz
)
for size in 16 22 24 32 48 64 128 256; do
  expected+=("share/icons/hicolor/${size}x${size}/apps/org.tamrik.Pelkora.png")
done
for f in "${expected[@]}"; do
  [ -s "$prefix/$f" ] || { echo "missing: $f"; exit 1; }
done
for size in 16 22 24 32 48 64 128 256; do
  got=$(identify -format '%wx%h' "$prefix/share/icons/hicolor/${size}x${size}/apps/org.tamrik.Pelkora.png")
  [ "$got" = "${size}x${size}" ] || { echo "icon ${size}: $got"; exit 1; }
done
# The tray sizes are drawn for their size: the frame's own white and at most
# the four colours of the drawing, none blended by scaling.
for size in 16 22 24; do
  icon="$prefix/share/icons/hicolor/${size}x${size}/apps/org.tamrik.Pelkora.png"
  colours=$(identify -format '%k' "$icon")
  corner=$(convert "$icon" -format '%[hex:p{0,0}]' info:)
  if [ "$colours" -gt 4 ] || [ "${corner:0:6}" != FFFFFF ]; then
    echo "icon ${size}: $colours colours, corner $corner"
    exit 1
  fi
done
extra=$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort | comm -23 - <(printf '%s\n' "${expected[@]}" | sort))
[ -z "$extra" ] || { echo "not expected: $extra"; exit 1; }
# The installed program finds its window program where the install put it.
[ -x "$prefix/bin/$(sed -n 's|.*WindowProgramDirFromBin = "\(.*\)";|\1|p' "$1/generated/buildconfig.h")/pelkora-windows" ] \
  || { echo "pelkora would not find pelkora-windows"; exit 1; }
desktop-file-validate "$prefix/share/applications/org.tamrik.Pelkora.desktop" "$prefix/etc/xdg/autostart/org.tamrik.Pelkora.desktop"
appstreamcli validate --no-net "$prefix/share/metainfo/org.tamrik.Pelkora.metainfo.xml" >/dev/null
for page in pelkora pelkora-check pelkora-demo-server; do
  # man warns on stderr about any markup it cannot place
  warnings=$(MANWIDTH=80 man -l "$prefix/share/man/man1/$page.1.gz" 2>&1 >/dev/null || true)
  [ -z "$warnings" ] || { echo "$page.1: $warnings"; exit 1; }
done
# What a user asks of the installed programs: version, help, this build's feed.
feed=$(sed -n 's|.*FeedBaseUrl = "\(.*\)";|\1|p' "$1/generated/buildconfig.h")
for program in pelkora pelkora-check pelkora-demo-server; do
  "$prefix/bin/$program" --version | grep -q "^$program 3\." || { echo "$program --version"; exit 1; }
  "$prefix/bin/$program" --help | grep -q "^usage: $program" || { echo "$program --help"; exit 1; }
done
"$prefix/bin/pelkora" --help | grep -qF "$feed/pelkora/haberyeni.xml" || { echo "pelkora --help names no feed"; exit 1; }
zcat "$prefix/share/man/man1/pelkora.1.gz" | grep -qF "$feed/pelkora/haberyeni.xml" || { echo "pelkora(1) names no feed"; exit 1; }
grep -q '^TryExec=pelkora$' "$prefix/etc/xdg/autostart/org.tamrik.Pelkora.desktop" || { echo "autostart entry without TryExec"; exit 1; }
echo "installed tree: ${#expected[@]} files, all validated"

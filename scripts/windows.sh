#!/usr/bin/env bash
# The Windows build, made and tried on this Debian machine:
#   - installs MinGW-w64, Wine and NSIS where missing;
#   - builds Qt (qtbase), libcurl and pugixml for Windows from Debian's own
#     sources, once, into a cache outside the work tree (PELKORA_MINGW_CACHE,
#     default ~/.cache/pelkora-mingw), rebuilt when Debian's versions change;
#   - cross-builds the programs and the unit tests into build-windows/, the
#     pictures rendered by a makeart built for this machine;
#   - runs the unit tests under Wine, then the resident program under Wine on
#     a private Xvfb display with a tray host: its icon must dock and a second
#     start must hand over;
#   - makes the x86-64 installer, installs it silently under Wine, starts the
#     installed program the same way and uninstalls it.
# Fails at the first step that fails.
set -euo pipefail
shopt -s inherit_errexit # a failure inside $( ) stops the script too
cd "$(dirname "$0")/.."
root=$PWD
# Another run of this script may share the machine: PELKORA_JOBS parallel
# jobs (default the core count), a Wine prefix of this checkout's own and a
# free port for the demo server; only this prefix's processes are counted.
jobs=${PELKORA_JOBS:-$(nproc)}
case $jobs in '' | *[!0-9]* | 0) echo "windows.sh: PELKORA_JOBS must be a number of jobs, not '$jobs'" >&2; exit 2 ;; esac
cache=${PELKORA_MINGW_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/pelkora-mingw}
triple=x86_64-w64-mingw32
toolchain=$root/packaging/windows/mingw-w64.cmake
step() { printf '\n== %s (at %d s)\n' "$*" "$SECONDS"; }

step "Packages"
# The colour emoji font is one without outlines, as users have them: the
# window program's list must draw beside it (test_framedwindows).
bash scripts/deps.sh g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 nsis xz-utils fonts-noto-color-emoji

# Debian's source packages, read through an apt configuration of our own so
# that nothing under /etc changes: the binary entries' mirrors, as deb-src.
step "Sources"
apt_dir=$cache/apt
mkdir -p "$apt_dir/parts" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$cache/dl"
: >"$apt_dir/sources.list"
{
  for f in /etc/apt/sources.list.d/*.sources; do
    if [ -f "$f" ]; then sed 's/^Types:.*$/Types: deb-src/' "$f"; echo; fi
  done
} >"$apt_dir/parts/src.sources"
if [ -f /etc/apt/sources.list ]; then
  sed -n 's/^deb \(.*\)$/deb-src \1/p' /etc/apt/sources.list >"$apt_dir/sources.list"
fi
apt_opts=(-o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts="$apt_dir/parts"
          -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache" -o APT::Sandbox::User=root)
apt-get "${apt_opts[@]}" update -qq
version_of() { apt-cache "${apt_opts[@]}" showsrc "$1" | sed -n 's/^Version: //p' | sort -V | tail -1; }
qt_version=$(version_of qt6-base)
curl_version=$(version_of curl)
pugixml_version=$(version_of pugixml)
httplib_version=$(version_of cpp-httplib)
gumbo_version=$(version_of gumbo-parser)
host_qt=$(dpkg-query -W -f='${Version}' qt6-base-dev)
# The cross Qt's code generators are the host's: the two must be one release.
if [ "${qt_version%%+*}" != "${host_qt%%+*}" ]; then
  echo "windows.sh: Debian's qt6-base source is $qt_version but the host has $host_qt" >&2
  exit 1
fi
echo "qt6-base $qt_version, curl $curl_version, pugixml $pugixml_version, cpp-httplib $httplib_version, gumbo $gumbo_version"

# Unpacks a source package's upstream tarball; prints the folder.
unpack() {
  local package=$1 version=$2 dir=$cache/src/$1-$2
  if [ ! -f "$dir/.unpacked" ]; then
    (cd "$cache/dl" && apt-get "${apt_opts[@]}" source --download-only -qq "$package=$version" >/dev/null)
    rm -rf "$dir"
    mkdir -p "$dir"
    local tarball="" file
    for file in "$cache/dl/${package}_${version%-*}".orig.tar.*; do
      case $file in *.asc) ;; *) tarball=$file; break ;; esac
    done
    tar -xf "$tarball" -C "$dir" --strip-components=1
    touch "$dir/.unpacked"
  fi
  echo "$dir"
}

prefix=$cache/prefix-$qt_version-$curl_version-$pugixml_version-$httplib_version
export PELKORA_MINGW_PREFIX=$prefix
if [ ! -f "$prefix/.done" ]; then
  step "Qt, libcurl and pugixml for Windows (once; into $prefix)"
  rm -rf "$prefix" "$cache/build"
  mkdir -p "$cache/build"
  qt_src=$(unpack qt6-base "$qt_version")
  # What the programs use: Core, Gui, Widgets, Network (schannel for TLS),
  # Test; the bundled third-party libraries, no OpenGL, D-Bus, SQL or printing.
  mkdir "$cache/build/qt"
  (cd "$cache/build/qt" && "$qt_src/configure" -prefix "$prefix" -release -opensource -confirm-license \
      -xplatform win32-g++ -qt-host-path /usr -schannel -no-opengl -no-dbus -no-icu \
      -no-feature-sql -no-feature-printsupport -no-feature-tabletevent \
      -qt-zlib -qt-pcre -qt-libpng -qt-libjpeg -qt-freetype -qt-harfbuzz -qt-doubleconversion \
      -nomake examples -nomake tests -- \
      -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake >configure.log 2>&1) ||
    { tail -40 "$cache/build/qt/configure.log" >&2; exit 1; }
  cmake --build "$cache/build/qt" --parallel "$jobs" >"$cache/build/qt.log" 2>&1 || { tail -40 "$cache/build/qt.log" >&2; exit 1; }
  cmake --install "$cache/build/qt" >/dev/null
  pugixml_src=$(unpack pugixml "$pugixml_version")
  cmake -S "$pugixml_src" -B "$cache/build/pugixml" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF >/dev/null
  cmake --build "$cache/build/pugixml" >/dev/null
  cmake --install "$cache/build/pugixml" >/dev/null
  # libcurl for HTTP and HTTPS only, with Windows' own TLS (schannel).
  curl_src=$(unpack curl "$curl_version")
  cmake -S "$curl_src" -B "$cache/build/curl" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF -DUSE_LIBIDN2=OFF \
    -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON \
    -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF >/dev/null
  cmake --build "$cache/build/curl" >/dev/null
  cmake --install "$cache/build/curl" >/dev/null
  # cpp-httplib, header only, for the demo server and the test servers.
  httplib_src=$(unpack cpp-httplib "$httplib_version")
  mkdir -p "$prefix/include"
  cp "$httplib_src/httplib.h" "$prefix/include/"
  rm -rf "$cache/build"
  touch "$prefix/.done"
  # Older builds' prefixes go; the sources stay for a rebuild.
  find "$cache" -maxdepth 1 -name 'prefix-*' ! -path "$prefix" -exec rm -rf {} +
fi

# gumbo, the HTML5 parser, into the same prefix: its few C files, compiled
# as they are (its own build is autotools), once per version.
if [ ! -f "$prefix/.gumbo-$gumbo_version" ]; then
  step "gumbo for Windows (once)"
  gumbo_src=$(unpack gumbo-parser "$gumbo_version")
  rm -rf "$cache/build-gumbo"
  mkdir -p "$cache/build-gumbo"
  for f in "$gumbo_src"/src/*.c; do
    "$triple-gcc-posix" -O2 -std=gnu99 -c "$f" -o "$cache/build-gumbo/$(basename "$f" .c).o"
  done
  "$triple-ar" rcs "$prefix/lib/libgumbo.a" "$cache"/build-gumbo/*.o
  cp "$gumbo_src/src/gumbo.h" "$gumbo_src/src/tag_enum.h" "$prefix/include/"
  rm -rf "$cache/build-gumbo"
  touch "$prefix/.gumbo-$gumbo_version"
fi

step "The pictures, rendered on this machine"
# Build trees made from another checkout (one copied or moved here) are made anew.
for tree in build-windows/host build-windows/win; do
  if [ -f "$tree/CMakeCache.txt" ] && ! grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$root" "$tree/CMakeCache.txt"; then
    rm -rf "$tree"
  fi
done
cmake -S . -B build-windows/host -G Ninja -DPELKORA_PAGE_VIEW=text -DPELKORA_BUILD_TESTS=OFF >/dev/null
cmake --build build-windows/host --target makeart >/dev/null

step "Cross build"
# The programs read the feed from the address they are built with: the demo
# server's port, free on this machine now (PELKORA_DEMO_PORT sets one).
port=${PELKORA_DEMO_PORT:-$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')}
feed=http://127.0.0.1:$port
echo "demo server port $port"
# A build tree made against another prefix keeps that prefix's paths.
if [ -f build-windows/win/CMakeCache.txt ] &&
  ! grep -qxF "CMAKE_PREFIX_PATH:UNINITIALIZED=$prefix" build-windows/win/CMakeCache.txt; then
  rm -rf build-windows/win
fi
cmake -S . -B build-windows/win -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" -DPELKORA_PAGE_VIEW=text -DPELKORA_DEMO_PORT="$port" \
  -DPELKORA_FEED_BASE_URL="$feed" -DPELKORA_HOME_PAGE_URL="$feed/" \
  -DPELKORA_MAKEART="$root/build-windows/host/resources/makeart" >/dev/null
cmake --build build-windows/win -j"$jobs"
rm -rf build-windows/win/stage
cmake --install build-windows/win --prefix build-windows/win/stage >/dev/null

# Wine in a prefix of its own, started once before the tests: its services
# would otherwise inherit the first test's output and keep ctest waiting.
step "Wine"
export WINEPREFIX=${PELKORA_WINEPREFIX:-$root/build-windows/wine}
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=" # no Mono or Gecko download prompts
to_windows() { local p; p=$(readlink -f "$1"); echo "Z:${p//\//\\}"; }
winepath=$(to_windows "$prefix/bin")
for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
  winepath+=";$(to_windows "$(dirname "$($triple-g++-posix -print-file-name=$dll)")")"
done
export WINEPATH=$winepath
# A server of this prefix left by an earlier run would keep its programs on
# a display that is gone (Wine's tray lives in its explorer): ended first,
# and again at the end whatever happens.
wineserver -k 2>/dev/null || true
export XSESSION_SIZE=1280x1024 XSESSION_WM=openbox
source scripts/xsession.sh
on_exit() {
  local status=$?
  wineserver -k 2>/dev/null
  xs_stop
  exit "$status"
}
trap on_exit EXIT
mkdir -p "$WINEPREFIX"
wineserver -p
wineboot -i >/dev/null 2>&1

step "Unit tests under Wine"
(cd build-windows/win && ctest --output-on-failure -j"$jobs")

# The tray host's window and how many icons it holds.
trayer_window() { xwininfo -root -tree | awk '/"panel"/ { print $1; exit }'; }
icons_docked() { xwininfo -children -id "$(trayer_window)" | sed -n 's/^ *\([0-9]*\) child.*/\1/p'; }
# Waits until the tray holds more icons than before; fails after 30 s.
more_icons() { [ "$(icons_docked)" -gt "$1" ]; }
await_icon() {
  wait_until 30 more_icons "$1" && return 0
  echo "windows.sh: no tray icon docked within 30 s" >&2
  return 1
}
# A point of a window as "X Y" on the screen: across, its middle; down, its
# height times the third argument (default 1) divided by the second.
window_point() {
  # xwininfo without a window waits for a click on one: a window gone
  # between its search and here fails instead of hanging the run.
  [ -n "$1" ] || { echo "windows.sh: no window to find a point of" >&2; return 1; }
  xwininfo -id "$1" | awk -v down="$2" -v times="${3:-1}" '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
    /Width:/ {w=$2} /Height:/ {h=$2} END {print x + int(w / 2), y + int(h * times / down)}'
}
# The docked icon's middle.
icon_middle() {
  window_point "$(xwininfo -children -id "$(trayer_window)" | awk '/^ +0x[0-9a-f]+ / {print $1; exit}')" 2
}
# The news window by its program and its exact title: xdotool matches names
# without case, and Qt names a window without a title after the program, so
# the resident's tray menu is "pelkora" under Wine.
news_shown() {
  local w
  for w in $(xdotool search --onlyvisible --class '^pelkora-windows\.exe$' 2>/dev/null); do
    [ "$(xdotool getwindowname "$w" 2>/dev/null)" = PELKORA ] && return 0
  done
  return 1
}
# Windows of the resident program itself (Wine names their class after it):
# the tray menu is one.
resident_windows() { xdotool search --onlyvisible --class '^pelkora\.exe$' 2>/dev/null || true; }
menus_shown() { resident_windows | wc -l; }
# Processes of this run's Wine prefix whose command line matches: another
# run's beside this one are not counted.
ours() {
  local pid
  for pid in $(pgrep -f "$1" || true); do
    grep -qzxF "WINEPREFIX=$WINEPREFIX" "/proc/$pid/environ" 2>/dev/null && printf '%s ' "$pid"
  done
  return 0
}
# Copies of the resident program running under Wine (not an installer's
# "pelkora.exe --quit").
copies() { ours '[\\/]pelkora\.exe"?$'; }
menu_opened() { [ "$(menus_shown)" -gt "$1" ]; }
menu_closed() { [ "$(menus_shown)" -le "$1" ]; }
copy_replaced() { local now; now=$(copies); [ -n "$now" ] && [ "$now" != "$1" ]; }
# Chooses an item of the open tray menu, 1 to 4 (Aç, TAMRIK, Hakkında,
# Kapat): the middle of its quarter of the menu.
choose_item() {
  local at menu
  menu=$(resident_windows | head -1)
  [ -n "$menu" ] || { echo "windows.sh: no tray menu to choose item $1 of" >&2; return 1; }
  read -r -a at < <(window_point "$menu" 8 $((2 * $1 - 1)))
  xdotool mousemove "${at[0]}" "${at[1]}" click 1
}
# Closes the open tray menu by choosing its first item, "Aç", which brings
# the news window that is already shown forward. Under Wine an Escape
# reaches the menu only while it holds the keyboard, and a click beside it
# reaches no Wine window: either left it open on a busy machine.
close_menu() {
  # Closed already (what the step is to close): nothing to choose.
  [ -n "$(resident_windows)" ] || return 0
  choose_item 1
  wait_until 30 menu_closed "$1" || { echo "windows.sh: the tray menu did not close on its first item" >&2; return 1; }
}
# A right click on the icon opens the menu and it stays open, ten rounds in
# a row: the first round right after a start and a second start, whose
# bring-forward of the news window may still be on its way, and a second
# start before every other round. A foreground change closed Qt's own menu
# at once (in 1 of 5 to 8 runs of ten rounds before the tray menu became the
# system's menu).
menu_rounds() {
  local at before round
  for round in $(seq 10); do
    read -r -a at < <(icon_middle)
    before=$(menus_shown)
    xdotool mousemove "${at[0]}" "${at[1]}" click 3
    wait_until 30 menu_opened "$before" ||
      { echo "windows.sh: the tray menu did not open on the first right click (round $round, $1)" >&2; return 1; }
    sleep 1 # time is the point: a menu closed by a foreground change went within 300 ms
    [ "$(menus_shown)" -gt "$before" ] || { echo "windows.sh: the tray menu closed by itself (round $round, $1)" >&2; return 1; }
    close_menu "$before"
    if [ $((round % 2)) -eq 0 ] && [ "$round" -lt 10 ]; then
      timeout 30 wine "$2/pelkora.exe" >>"$WINEPREFIX/pelkora.log" 2>&1
    fi
  done
  echo "tray menu, $1: opened on the first right click and stayed open, 10 of 10"
}
popup_shown() { xdotool search --onlyvisible --name '^Haber Var !$' >/dev/null 2>&1; }
# The first check comes 300 s after the start and finds the demo feed's news.
await_popup() {
  wait_until --every 1 450 popup_shown && return 0
  echo "windows.sh: no popup within 450 s of the first check's time" >&2
  return 1
}
window_processes() { ours '[\\/]pelkora-windows\.exe'; }
news_hidden() { ! news_shown; }
no_window_process() { [ -z "$(window_processes)" ]; }
# Seconds from a left click on the icon to the news window on screen.
click_to_news() {
  local at start
  read -r -a at < <(icon_middle)
  start=$(date +%s.%N)
  xdotool mousemove "${at[0]}" "${at[1]}" click 1
  wait_until --every 0.02 30 news_shown || { echo "windows.sh: a tray click showed no news window" >&2; return 1; }
  echo "$(date +%s.%N) - $start" | bc
}
# Closed as a person closes it: the window program's windows are asked to.
close_news() {
  wine taskkill /IM pelkora-windows.exe >/dev/null 2>&1 || true
  wait_until 30 news_hidden || { echo "windows.sh: the news window did not close" >&2; return 1; }
}
# The tray click with the window process kept from the last window, which
# must be the same process, and with one to start.
tray_click_timings() {
  local kept took
  close_news
  kept=$(window_processes)
  [ -n "$kept" ] || { echo "windows.sh: the window process ended with its last window" >&2; return 1; }
  took=$(click_to_news)
  [ "$(window_processes)" = "$kept" ] || { echo "windows.sh: a new window process for the click" >&2; return 1; }
  echo "tray click to the news window shown, window process kept: $took s"
  close_news
  wine taskkill /F /IM pelkora-windows.exe >/dev/null 2>&1 || true
  wait_until 30 no_window_process || { echo "windows.sh: the window process did not end" >&2; return 1; }
  echo "tray click to the news window shown, window process started: $(click_to_news) s"
}
# An installer's --quit with the about box open (from the tray menu's
# Hakkında) ends the program whole, the about box's window process too, and
# returns 0.
about_shown() { xdotool search --onlyvisible --name '^About Pelkora$' >/dev/null 2>&1; }
no_copy() { [ -z "$(copies)" ]; }
quit_with_about() {
  local at before rc=0
  read -r -a at < <(icon_middle)
  before=$(menus_shown)
  xdotool mousemove "${at[0]}" "${at[1]}" click 3
  wait_until 30 menu_opened "$before" || { echo "windows.sh: the tray menu did not open for Hakkında" >&2; return 1; }
  choose_item 3
  wait_until 30 about_shown || { echo "windows.sh: Hakkında showed no about box" >&2; return 1; }
  timeout 30 wine "$1/pelkora.exe" --quit || rc=$?
  [ "$rc" -eq 0 ] || { echo "windows.sh: --quit with the about box open returned $rc" >&2; return 1; }
  if ! { wait_until 30 no_copy && wait_until 30 no_window_process; }; then
    echo "windows.sh: after --quit still running: $(copies) $(window_processes)" >&2
    return 1
  fi
  echo "--quit with the about box open: exit 0, the program and its window process ended"
}
# Starts the demo server and a resident program under Wine, checks that the
# icon docks and that a second start hands over to the first, the tray menu
# and the tray click, with "popup" as the second argument the tray menu again
# while the first check's popup shows, then ends everything of the prefix.
smoke() {
  local dir=$1 before start started pid demo
  # The demo server from the build: the installer's tools are a choice, off by default.
  wine "$root/build-windows/win/stage/pelkora-demo-server.exe" --port "$port" --interval 60 >"$WINEPREFIX/demo.log" 2>&1 &
  demo=$!
  before=$(icons_docked)
  start=$(date +%s.%N)
  wine "$dir/pelkora.exe" >"$WINEPREFIX/pelkora.log" 2>&1 &
  pid=$!
  started=$start
  await_icon "$before"
  echo "icon docked after $(echo "$(date +%s.%N) - $start" | bc) s"
  start=$(date +%s.%N)
  timeout 30 wine "$dir/pelkora.exe" >>"$WINEPREFIX/pelkora.log" 2>&1
  echo "second start handed over in $(echo "$(date +%s.%N) - $start" | bc) s"
  kill -0 "$pid" || { echo "windows.sh: the first copy ended" >&2; return 1; }
  if [ "${2:-}" != popup ]; then
    # A start beside a copy that is stopped (a debugger, a frozen session)
    # says so and ends with status 4: it never runs as a second copy.
    local copy rc=0
    copy=$(copies | cut -d' ' -f1)
    kill -STOP "$copy"
    timeout 60 wine "$dir/pelkora.exe" >>"$WINEPREFIX/pelkora.log" 2>&1 || rc=$?
    kill -CONT "$copy"
    [ "$rc" -eq 4 ] || { echo "windows.sh: a start beside a stopped copy ended with status $rc, not 4" >&2; return 1; }
    echo "a start beside a stopped copy: status 4, no second copy"
  fi
  # The fetch program hands back exactly the bytes the server sent (its
  # answer is binary: no CR LF made of its line ends).
  wine "$dir/pelkora-fetch.exe" 4000 4194304 102400 5 body "$feed/pelkora/haberstatus.xml" \
    >"$WINEPREFIX/fetch.out" 2>/dev/null
  python3 - "$WINEPREFIX/fetch.out" "$feed" <<'PY' || { echo "windows.sh: the fetch program's answer is not the document" >&2; return 1; }
import sys, urllib.request
got = open(sys.argv[1], "rb").read()
sent = urllib.request.urlopen(sys.argv[2] + "/pelkora/haberstatus.xml").read()
head = b"\xa1\x64body"
n = len(sent)
length = bytes([0x40 + n]) if n < 24 else bytes([0x58, n]) if n < 256 else bytes([0x59]) + n.to_bytes(2, "big")
sys.exit(0 if got == head + length + sent else 1)
PY
  echo "the fetch program's answer is the server's document"
  [ "$(icons_docked)" -eq $((before + 1)) ] || { echo "windows.sh: a second icon docked" >&2; return 1; }
  wait_until 30 news_shown || { echo "windows.sh: the news window did not show" >&2; return 1; }
  menu_rounds "news window shown" "$dir"
  tray_click_timings
  if [ "${2:-}" = popup ]; then
    await_popup
    echo "popup shown $(echo "$(date +%s.%N) - $started" | bc) s after the start"
    menu_rounds "popup shown" "$dir"
  fi
  quit_with_about "$dir"
  wineserver -k
  wait "$pid" "$demo" 2>/dev/null || true
}

step "The resident program under Wine"
smoke "$root/build-windows/win/stage"

step "The installer"
cmake --build build-windows/win --target windows-installer >/dev/null
installer=$(ls build-windows/win/pelkora-*-win64-setup.exe)
ls -l "$installer"
installed="$WINEPREFIX/drive_c/Program Files/Pelkora"
run_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Run'
rm -rf "$installed" # an earlier run's
wine reg delete "$run_key" /v Pelkora /f >/dev/null 2>&1 || true
wine "$installer" /S
if ! { [ -f "$installed/pelkora.exe" ] && [ -f "$installed/platforms/qwindows.dll" ]; }; then
  echo "windows.sh: the installer put no program in Program Files" >&2
  exit 1
fi
wine reg query "$run_key" /v Pelkora | grep -q 'pelkora.exe' || { echo "windows.sh: no login entry" >&2; exit 1; }
if [ -e "$installed/pelkora-check.exe" ] || [ -e "$installed/pelkora-demo-server.exe" ]; then
  echo "windows.sh: the tools were installed without being chosen" >&2
  exit 1
fi
size=$(wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Pelkora' /v EstimatedSize |
  sed -n 's/.*REG_DWORD *0x\([0-9a-f]*\).*/\1/p')
if [ -z "$size" ] || [ $((16#$size)) -le 1000 ]; then
  echo "windows.sh: no estimated size in the uninstall entry" >&2
  exit 1
fi
echo "installed: program and login entry, no tools (not chosen), estimated size $((16#$size)) KiB"

step "The installed program under Wine"
smoke "$installed" popup

step "An update over the running program"
# The running copy is asked to end, the files are replaced, and the program
# runs again afterwards, once, started by the desktop's shell as the person
# (Wine gives every process the same token: who started it is what shows).
elevation=$root/build-windows/win/tests/pelkora-test-elevation.exe
before=$(icons_docked)
wine "$installed/pelkora.exe" >"$WINEPREFIX/pelkora.log" 2>&1 &
await_icon "$before"
old=$(copies)
[ -n "$old" ] || { echo "windows.sh: no running copy before the update" >&2; exit 1; }
# Two new ones: the installer's "pelkora.exe --quit", then the program.
started=$WINEPREFIX/started.txt
: >"$started"
wine "$elevation" pelkora.exe 2 120 >"$started" 2>&1 &
watcher=$!
wait_until 30 grep -q ready "$started" || { echo "windows.sh: the process watcher did not start" >&2; exit 1; }
wine "$installer" /S
wait_until 30 copy_replaced "$old" ||
  { echo "windows.sh: after the update the program is not running anew (was: $old, now: $(copies))" >&2; exit 1; }
wait "$watcher" || { cat "$started" >&2; echo "windows.sh: the update started no program" >&2; exit 1; }
parent=$(sed -n 3p "$started" | tr -d '\r' | cut -d' ' -f1)
[ "$parent" = explorer.exe ] || { cat "$started" >&2; echo "windows.sh: the update started the program from $parent, not the shell" >&2; exit 1; }
sleep 2 # time is the point: a second copy or a second icon would show by now
[ "$(copies | wc -w)" -eq 1 ] || { echo "windows.sh: $(copies | wc -w) copies run after the update" >&2; exit 1; }
[ "$(icons_docked)" -eq $((before + 1)) ] || { echo "windows.sh: $(icons_docked) icons after the update" >&2; exit 1; }
echo "update over a running copy: it ended ($old), one copy runs again ($(copies)), started by $parent, one icon"

step "The uninstaller"
# Another program's file in the folder stays, and so does the folder.
echo "başka bir programın dosyası" >"$installed/notlar.txt"
# It goes on from a copy of itself in the temporary folder: waited for.
wine "$installed/uninstall.exe" /S
uninstalled() { [ ! -e "$1/pelkora.exe" ] && [ ! -e "$1/uninstall.exe" ]; }
wait_until 30 uninstalled "$installed" || true # what is left is said below
left=$(cd "$installed" && find . -mindepth 1 | sort | tr '\n' ' ')
[ "$left" = "./notlar.txt " ] || { echo "windows.sh: the uninstaller left: $left" >&2; exit 1; }
[ -z "$(copies)" ] || { echo "windows.sh: the program still runs after the uninstall" >&2; exit 1; }
! wine reg query "$run_key" /v Pelkora >/dev/null 2>&1 || { echo "windows.sh: the login entry stayed" >&2; exit 1; }
echo "uninstall: the program's files gone, the running copy ended, another program's file and the folder kept"
rm -rf "$installed"

step "An install in a chosen folder, updated by an installer that starts in the 32-bit registry view"
# A 32-bit installer (the official NSIS's) starts in the 32-bit view; the
# folder of the copy installed before must still be found, so that the
# update replaces that copy and ends it first.
installer32=$root/build-windows/win/view32/pelkora-setup-view32.exe
cmake -DSTAGE="$root/build-windows/win/stage" -DVERSION=0 -DICON="$root/build-windows/win/resources/art/app.ico" \
  -DOUTFILE="$installer32" -DNSI="$root/packaging/windows/pelkora.nsi" -DDEFINES=START_IN_VIEW32 \
  -P "$root/packaging/windows/installer.cmake" >/dev/null
chosen="$WINEPREFIX/drive_c/Tamrik/Pelkora"
rm -rf "$(dirname "$chosen")"
wine "$installer" /S /NOAUTOSTART '/D=C:\Tamrik\Pelkora'
[ -f "$chosen/pelkora.exe" ] || { echo "windows.sh: /D= put no program in the chosen folder" >&2; exit 1; }
! wine reg query "$run_key" /v Pelkora >/dev/null 2>&1 || { echo "windows.sh: /NOAUTOSTART left a login entry" >&2; exit 1; }
before=$(icons_docked)
wine "$chosen/pelkora.exe" >"$WINEPREFIX/pelkora.log" 2>&1 &
await_icon "$before"
old=$(copies)
wine "$installer32" /S
wait_until 30 copy_replaced "$old" ||
  { echo "windows.sh: the update did not end and restart the copy in the chosen folder" >&2; exit 1; }
[ ! -e "$installed" ] || { echo "windows.sh: the update installed a second copy in $installed" >&2; exit 1; }
tr '\0' ' ' <"/proc/$(copies | cut -d' ' -f1)/cmdline" | grep -qF 'C:\Tamrik\Pelkora' ||
  { echo "windows.sh: the program running after the update is not the chosen folder's" >&2; exit 1; }
echo "chosen folder: installed there without a login entry (/NOAUTOSTART); the 32-bit-view update replaced that copy, none in Program Files"
wine "$chosen/uninstall.exe" /S
wait_until 30 uninstalled "$chosen" || true
[ ! -e "$chosen/pelkora.exe" ] || { echo "windows.sh: the chosen folder's copy was not uninstalled" >&2; exit 1; }

step "Windows build: all steps passed"

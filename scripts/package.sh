#!/usr/bin/env bash
# Builds the Debian package: build-pkg/pelkora_VERSION_ARCH.deb. Its
# dependencies are found by dpkg-shlibdeps.
set -euo pipefail
shopt -s inherit_errexit # a failure inside $( ) stops the script too
cd "$(dirname "$0")/.."
bash scripts/deps.sh dpkg-dev
# Debian's hardening flags, all of them, as a Debian build would use them.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S . -B build-pkg -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  -DPELKORA_BUILD_TESTS=OFF "$@" >/dev/null
cmake --build build-pkg -j"$(nproc)"
(cd build-pkg && cpack -G DEB >/dev/null)
ls build-pkg/*.deb

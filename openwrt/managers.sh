#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# OpenWrt's package managers for this machine, built from the sources in
# ../shared/openwrt/src (unmodified): opkg (opkg-cl, over libubox) and
# apk-tools 3. Into DEST: opkg-cl and apk. Debian's packages give their
# dependencies: cmake, meson, ninja-build, pkg-config, libjson-c-dev,
# libssl-dev, zlib1g-dev, libzstd-dev.
#   managers.sh DEST [SHARED-DIR]
set -euo pipefail
dest=$1
shared=${2:-$(cd "$(dirname "$0")/../.." && pwd)/shared}
src=$shared/openwrt/src
[ -f "$src/apk-tools.tar.gz" ] || { echo "managers: no $src/apk-tools.tar.gz" >&2; exit 2; }
mkdir -p "$dest"
dest=$(realpath "$dest")
[ -x "$dest/opkg-cl" ] && [ -x "$dest/apk" ] && { echo "managers: built already in $dest"; exit 0; }
work=$dest/src
rm -rf "$work" && mkdir -p "$work/prefix"
for archive in libubox opkg-lede apk-tools; do
  tar -C "$work" -xzf "$src/$archive.tar.gz"
done
prefix=$work/prefix
(cd "$work/libubox" && cmake -B b -DBUILD_LUA=OFF -DBUILD_EXAMPLES=OFF -DCMAKE_INSTALL_PREFIX="$prefix" &&
  cmake --build b -j "${CMAKE_BUILD_PARALLEL_LEVEL:-2}" && cmake --install b) >"$work/libubox.log" 2>&1 ||
  { tail -n 30 "$work/libubox.log"; exit 1; }
# opkg-cl alone: its test program does not link with gcc's -fno-common.
(cd "$work/opkg-lede" && cmake -B b -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_FLAGS="-I$prefix/include" \
  -DCMAKE_EXE_LINKER_FLAGS="-L$prefix/lib -Wl,-rpath,$prefix/lib" && cmake --build b --target opkg-cl -j "${CMAKE_BUILD_PARALLEL_LEVEL:-2}") \
  >"$work/opkg.log" 2>&1 || { tail -n 30 "$work/opkg.log"; exit 1; }
(cd "$work/apk-tools" && meson setup build -Dlua=disabled -Ddocs=disabled -Dpython=disabled \
  -Dtests=disabled -Ddefault_library=static && ninja -C build -j "${CMAKE_BUILD_PARALLEL_LEVEL:-2}") >"$work/apk.log" 2>&1 ||
  { tail -n 30 "$work/apk.log"; exit 1; }
cp "$work/opkg-lede/b/src/opkg-cl" "$work/apk-tools/build/src/apk" "$dest/"
echo "managers: $dest/opkg-cl, $dest/apk ($("$dest/apk" --version))"

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# build-stack.sh DIR [SHARED-DIR]: OpenWrt's service stack for an x86-64
# guest, built from the source archives in SHARED-DIR/openwrt/src
# (unmodified) with this machine's compiler and Debian's json-c: libubox
# (and jshn), ubus (ubusd, the ubus tool), uci, udebug's library, ucode
# with its fs, uci, ubus and uloop modules (fw4 runs on it), ubox (logd,
# logread, validate_data), procd and rpcd (sessions and exec plugins: no
# file, rpc-sys, iwinfo or ucode plugin). Installed under DIR/root with
# the prefix /usr, as the guest sees them; the build logs stay in
# DIR/build.
# Debian's packages give the build: cmake, pkg-config, libjson-c-dev,
# libbsd-dev (procd wants strlcpy, which glibc 2.36 lacks); rpcd links the
# C library's libcrypt (libcrypt-dev, with libc6-dev).
# A project that will not build stops here, with its log's end.
set -euo pipefail
dir=$1
shared=${2:-$(cd "$(dirname "$0")/../../.." && pwd)/shared}
src=$shared/openwrt/src
die() { echo "build-stack: $*" >&2; exit 2; }
[ -f "$src/procd.tar.gz" ] || die "no $src/procd.tar.gz (the second argument names the folder that holds openwrt/)"
mkdir -p "$dir"
dir=$(realpath "$dir")
root=$dir/root
[ -x "$root/usr/sbin/procd" ] && [ -x "$root/usr/sbin/rpcd" ] && { echo "build-stack: built already in $root"; exit 0; }
build=$dir/build
rm -rf "$build" "$root" && mkdir -p "$build" "$root"
for archive in libubox ubus uci udebug ucode ubox procd rpcd; do
  tar -C "$build" -xzf "$src/$archive.tar.gz"
done
# Each project finds the ones before it in the root; it runs in the guest
# from /usr/lib.
flags="-I$root/usr/include"
links="-L$root/usr/lib -Wl,-rpath-link,$root/usr/lib"
cmake_one() {
  local name=$1
  shift
  (cd "$build/$name" && cmake -B b -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$root/usr" -DCMAKE_C_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$links" -DCMAKE_SHARED_LINKER_FLAGS="$links" -DCMAKE_MODULE_LINKER_FLAGS="$links" "$@" &&
    cmake --build b -j "${CMAKE_BUILD_PARALLEL_LEVEL:-2}" && DESTDIR=$root cmake --install b) >"$build/$name.log" 2>&1 ||
    { tail -n 30 "$build/$name.log"; die "building $name failed (see $build/$name.log)"; }
}
cmake_one libubox -DBUILD_LUA=OFF -DBUILD_EXAMPLES=OFF
cmake_one ubus -DBUILD_LUA=OFF -DBUILD_EXAMPLES=OFF
cmake_one uci -DBUILD_LUA=OFF
cmake_one ucode -DNL80211_SUPPORT=OFF -DRTNL_SUPPORT=OFF -DDIGEST_SUPPORT=OFF -DZLIB_SUPPORT=OFF \
  -DUBUS_SUPPORT=ON -DUCI_SUPPORT=ON -DULOOP_SUPPORT=ON
cmake_one udebug
cmake_one ubox
# procd is written for musl: glibc 2.36 has no strlcpy (libbsd's overlay
# gives it), asprintf needs _GNU_SOURCE (defined empty, as its own files
# define it), and gcc 12 warns of a null %s that procd's -Werror would stop.
cmake_one procd -DJAIL_SUPPORT=OFF -DSECCOMP_SUPPORT=OFF -DUTRACE_SUPPORT=OFF \
  -DCMAKE_C_FLAGS="$flags -Wno-error=format-overflow -D_GNU_SOURCE= $(pkg-config --cflags libbsd-overlay)" \
  -DCMAKE_C_STANDARD_LIBRARIES=-lbsd
cmake_one rpcd -DFILE_SUPPORT=OFF -DRPCSYS_SUPPORT=OFF -DIWINFO_SUPPORT=OFF -DUCODE_SUPPORT=OFF
echo "build-stack: $root"

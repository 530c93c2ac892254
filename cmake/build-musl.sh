#!/bin/sh
# SPDX-License-Identifier: MIT
# build-musl.sh TRIPLET MUSL-TARGET PREFIX CFLAGS: musl's C library, static
# only, from Debian's own source package (apt-get source musl), built with
# Debian's cross compiler TRIPLET-gcc and CFLAGS, into PREFIX. For CPUs that
# Debian's musl does not fit: big-endian MIPS (none in Debian) and MIPS
# without an FPU (Debian's is hard-float). Nothing is installed on this
# machine; the source and the build stay beside PREFIX. Needs deb-src in the
# apt sources (Types: deb deb-src) and dpkg-dev.
set -eu
triplet=$1 target=$2 prefix=$3 cflags=$4
[ -f "$prefix/lib/libc.a" ] && exit 0
die() { echo "build-musl: $*" >&2; exit 1; }
command -v "$triplet-gcc" >/dev/null || die "$triplet-gcc is needed (apt-get install gcc-$triplet)"
command -v dpkg-source >/dev/null || die "dpkg-source is needed (apt-get install dpkg-dev)"
command -v flock >/dev/null || die "flock is needed (apt-get install util-linux)"
src=$prefix.src
set -- "$src"/musl-*/configure
if [ ! -x "$1" ]; then
  rm -rf "$src" && mkdir -p "$src"
  # The builds of one tree that need musl's source (MIPS, riscv64) may be
  # configured at once: they fetch it one at a time, each into its own
  # folder, holding a lock on this script.
  (cd "$src" && flock 9 && apt-get -q -o APT::Sandbox::User=root source musl) 9<"$0" >"$prefix.log" 2>&1 ||
    die "apt-get source musl failed (see $prefix.log); source packages must be enabled: add deb-src to the Types: line of /etc/apt/sources.list.d/debian.sources, then apt-get update"
fi
set -- "$src"/musl-*/
dir=$1
build=$prefix.build
rm -rf "$build" && mkdir -p "$build"
cd "$build"
{
  "$dir/configure" --target="$target" --prefix="$prefix" --disable-shared \
    CC="$triplet-gcc" CROSS_COMPILE="$triplet-" CFLAGS="-Os $cflags" &&
    make -j "${CMAKE_BUILD_PARALLEL_LEVEL:-2}" && make install
} >>"$prefix.log" 2>&1 || { tail -20 "$prefix.log" >&2; die "building musl for $target failed (see $prefix.log)"; }
rm -rf "$build"
echo "build-musl: musl for $target ($cflags) in $prefix"

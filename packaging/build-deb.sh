#!/usr/bin/env bash
# Builds the Debian package with Debian's hardening flags (dpkg-buildflags:
# stack protector, FORTIFY, -z relro -z now, PIE), units under /lib, the
# Debian changelog and copyright, and binaries stripped as dh_strip does.
#
#   bash packaging/build-deb.sh [build-dir]      (default: build-deb)
#
# The package lands in the build directory: corvel_VERSION_ARCH.deb.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$source_dir/build-deb}")

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
eval "$(dpkg-buildflags --export=sh)"
# CMake reads CFLAGS, CXXFLAGS and LDFLAGS; the preprocessor flags go with them.
export CFLAGS="$CFLAGS $CPPFLAGS" CXXFLAGS="$CXXFLAGS $CPPFLAGS"

cmake -S "$source_dir" -B "$build" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=None \
  -DCORVEL_TESTS=OFF -DCORVEL_DEBIAN=ON -DCMAKE_STRIP="$source_dir/packaging/strip-for-debian" \
  >/dev/null
cmake --build "$build" -j2 >/dev/null
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/corvel_*.deb

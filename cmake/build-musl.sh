#!/bin/sh
# SPDX-License-Identifier: MIT
# build-musl.sh TRIPLET MUSL-TARGET PREFIX CFLAGS [PROGRAM-CFLAGS]: musl's C
# library, static only, from Debian's own source package (apt-get source
# musl), built with Debian's cross compiler TRIPLET-gcc and CFLAGS, into
# PREFIX. For CPUs that Debian's musl does not fit: big-endian MIPS (none in
# Debian) and MIPS without an FPU (Debian's is hard-float). Nothing is
# installed on this machine; the source and the build stay beside PREFIX.
# Needs deb-src in the apt sources (Types: deb deb-src) and dpkg-dev.
#
# With PROGRAM-CFLAGS, a second build of the library and its start files
# for the programs alone, into PREFIX-programs with its own musl-gcc, made
# with those flags as well (on MIPS, -mno-abicalls: direct calls, a sixth
# off the library's code). Its start files are musl's only: code built so
# cannot call the compiler's (crtbegin, abicalls code) through a pointer,
# and the programs need nothing of them (no exceptions, no static
# destructors). The C++ test suites link the first build.
set -eu
triplet=$1 target=$2 prefix=$3 cflags=$4 programflags=${5:-}
programs=$prefix-programs
[ -f "$prefix/lib/libc.a" ] && { [ -z "$programflags" ] || [ -f "$programs/lib/libc.a" ]; } && exit 0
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
configure() { # configure CFLAGS: in the current folder
  "$dir/configure" --target="$target" --prefix="$prefix" --disable-shared \
    CC="$triplet-gcc" CROSS_COMPILE="$triplet-" CFLAGS="-Os $1"
}
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-2}
if [ ! -f "$prefix/lib/libc.a" ]; then
  rm -rf "$build" && mkdir -p "$build"
  (cd "$build" && configure "$cflags" && make -j "$jobs" && make install) >>"$prefix.log" 2>&1 ||
    { tail -20 "$prefix.log" >&2; die "building musl for $target failed (see $prefix.log)"; }
  rm -rf "$build"
  echo "build-musl: musl for $target ($cflags) in $prefix"
fi
[ -n "$programflags" ] || exit 0
# The library and the start files of a static program only: musl's
# position-independent start files and dynamic linker cannot be built
# with such flags.
rm -rf "$build" "$programs" && mkdir -p "$build" "$programs/lib" "$programs/bin"
(cd "$build" && configure "$cflags $programflags" &&
  make -j "$jobs" lib/libc.a lib/crt1.o lib/crti.o lib/crtn.o &&
  cp lib/libc.a lib/crt1.o lib/crti.o lib/crtn.o "$programs/lib/") >>"$prefix.log" 2>&1 ||
  { tail -20 "$prefix.log" >&2; die "building musl for $target's programs failed (see $prefix.log)"; }
rm -rf "$build"
# The first build's specs, with this library and musl's start files alone.
sed -e "s#$prefix/lib/Scrt1.o#$programs/lib/crt1.o#" -e "s#$prefix/lib/crt\([in]\)\.o#$programs/lib/crt\1.o#" \
  -e "s# crtbeginS.o%s##" -e "s#crtendS.o%s ##" -e "s#-L$prefix/lib#-L$programs/lib#" \
  "$prefix/lib/musl-gcc.specs" >"$programs/lib/musl-gcc.specs"
grep -q "crtbegin\|crtend" "$programs/lib/musl-gcc.specs" && die "musl-gcc.specs: the compiler's start files still in $programs"
# shellcheck disable=SC2016 # the wrapper expands them when it runs
printf '#!/bin/sh\nexec "${REALGCC:-%s-gcc}" "$@" -specs "%s"\n' "$triplet" "$programs/lib/musl-gcc.specs" >"$programs/bin/musl-gcc"
chmod +x "$programs/bin/musl-gcc"
echo "build-musl: musl for $target's programs ($cflags $programflags) in $programs"

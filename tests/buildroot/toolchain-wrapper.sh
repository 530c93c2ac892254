#!/bin/sh
# SPDX-License-Identifier: MIT
# Debian's arm-linux-gnueabihf cross compiler as an external toolchain for
# Buildroot. Installed (by run.sh) as TOOLCHAIN/bin/arm-linux-gnueabihf-gcc,
# -g++ and -cpp, beside TOOLCHAIN/sysroot, a copy of Debian's cross
# libraries and headers in the usual sysroot layout (usr/include, usr/lib).
# Debian's compiler says --with-sysroot=/ and finds its libc under
# /usr/arm-linux-gnueabihf, from which Buildroot can take no sysroot
# ("Distribution toolchains are unsuitable"). The two questions Buildroot
# asks to find a sysroot are answered with the copy; everything else goes
# to Debian's compiler as it is, with the --sysroot Buildroot gives it.
here=$(cd "$(dirname "$0")" && pwd)
sysroot=$(dirname "$here")/sysroot
tool=/usr/bin/$(basename "$0")
case "$*" in
-v)
  "$tool" -v 2>&1 | sed "s| --with-sysroot=/ | --with-sysroot=$sysroot |"
  exit 0
  ;;
-print-file-name=libc.a)
  echo "$sysroot/usr/lib/libc.a"
  exit 0
  ;;
esac
exec "$tool" "$@"

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The unit suites for another CPU: built with its cross toolchain (static,
# with GoogleTest from its source) beside the static build, and run under
# qemu's user-mode emulation for that CPU model (CPU: 24Kc, arm926, ...),
# without the right to set this machine's zone.
#   cross_units.sh ARCH TRIPLET BUILD SOURCE [CPU]
set -u
arch=$1 triplet=$2 build=$3 src=$4 cpu=${5:-}
units=$build/units
# -Wno-restrict: GCC 12 warns falsely inside std::string on 32-bit CPUs
# (its bug 105651), in the suites' code only.
command -v setpriv >/dev/null || { echo "setpriv is needed (apt-get install util-linux)"; exit 1; }
emulator="$(command -v setpriv);--bounding-set=-sys_time"
if [ "$arch" != x86_64 ]; then
  command -v "qemu-$arch-static" >/dev/null ||
    { echo "qemu-$arch-static is needed (apt-get install qemu-user-static)"; exit 1; }
  emulator+=";$(command -v "qemu-$arch-static")"
  [ -z "$cpu" ] || emulator+=";-cpu;$cpu"
fi
[ -d /usr/src/googletest ] || { echo "GoogleTest's source is needed (apt-get install libgtest-dev)"; exit 1; }
if [ ! -f "$units/CTestTestfile.cmake" ]; then
  cmake -S "$src" -B "$units" -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR="${triplet%%-*}" \
    -DCMAKE_C_COMPILER="$triplet-gcc" -DCMAKE_CXX_COMPILER="$triplet-g++" \
    -DCMAKE_EXE_LINKER_FLAGS=-static -DCMAKE_BUILD_TYPE=Release -DCORVEL_TESTS=ON \
    -DCMAKE_CXX_FLAGS=-Wno-restrict \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$emulator" >"$build/units.log" 2>&1 ||
    { tail -20 "$build/units.log"; echo "configuring the unit suites failed"; exit 1; }
fi
cmake --build "$units" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-2}" >>"$build/units.log" 2>&1 ||
  { grep -E 'error' "$build/units.log" | head -20; echo "building the unit suites failed"; exit 1; }
ctest --test-dir "$units" -j "${CTEST_PARALLEL_LEVEL:-2}" --output-on-failure --no-tests=error 2>&1 | tail -n 25
status=${PIPESTATUS[0]}
# On MIPS the suites run on the core with an FPU (their harness is
# hard-float): the libraries under test, at least, must not need it.
case $arch in
  mips*)
    fpu=$(bash "$src/tests/fpu_instructions.sh" "$triplet" "$units"/libcorvel_*.a)
    if [ "$fpu" = 0 ]; then
      echo "the libraries under test hold no FPU instruction"
    else
      echo "FAIL the libraries under test hold $fpu FPU instructions"
      status=1
    fi ;;
esac
exit "$status"

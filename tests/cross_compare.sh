#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A static build for another CPU against a build for this machine: the same
# table of corvel-sim and corvel-tz runs (reports, refusals, zone files read
# on that CPU, whatever its byte order, POSIX values) must give the same
# standard output, standard error and status, byte for byte. The other
# CPU's programs run under qemu's user-mode emulation.
#   cross_compare.sh ARCH BUILD SOURCE [CPU]
# ARCH: x86_64, aarch64, arm, mipsel, mips; CPU: qemu's model (24Kc, arm926).
# Nothing here may set this machine's zone: every program runs without the
# right to (qemu passes system calls to this kernel).
set -u
arch=$1 build=$2 src=$3 cpu=${4:-}
# shellcheck source=tests/test_lib.sh
. "$(dirname "$0")/test_lib.sh"
with_tmp
[ -f /usr/share/zoneinfo/America/New_York ] || { echo "no tz database (tzdata) installed"; exit 1; }
command -v setpriv >/dev/null || { echo "setpriv is needed (apt-get install util-linux)"; exit 1; }
safe=(setpriv --bounding-set=-sys_time)
run=("${safe[@]}")
if [ "$arch" != x86_64 ] || [ "$(uname -m)" != x86_64 ]; then
  command -v "qemu-$arch-static" >/dev/null ||
    { echo "qemu-$arch-static is needed (apt-get install qemu-user-static)"; exit 1; }
  run+=("qemu-$arch-static")
  [ -z "$cpu" ] || run+=(-cpu "$cpu")
fi
# The build for this machine, once, beside the static one.
host=$build/host
if [ ! -f "$host/CMakeCache.txt" ]; then
  cmake -S "$src" -B "$host" -DCORVEL_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >"$build/host.log" 2>&1 ||
    { tail -20 "$build/host.log"; echo "configuring the build for this machine failed"; exit 1; }
fi
cmake --build "$host" --target corvel-tz corvel-sim -j "${CMAKE_BUILD_PARALLEL_LEVEL:-2}" >>"$build/host.log" 2>&1 ||
  { tail -20 "$build/host.log"; echo "the build for this machine failed"; exit 1; }
file "$build/corvel-tz" | grep -q 'statically linked' || failed "corvel-tz is not statically linked"

# compare NAME PROGRAM ENV... -- ARGS...
compare() {
  local name=$1 program=$2
  shift 2
  local envs=()
  while [ "$1" != -- ]; do envs+=("$1"); shift; done
  shift
  env -i PATH=/usr/bin:/bin "${envs[@]}" "${safe[@]}" "$host/$program" "$@" >"$tmp/host.out" 2>"$tmp/host.err"
  local hs=$?
  env -i PATH=/usr/bin:/bin "${envs[@]}" "${run[@]}" "$build/$program" "$@" >"$tmp/cross.out" 2>"$tmp/cross.err"
  local cs=$?
  [ "$hs" == "$cs" ] || failed "$name: status $cs, this machine's $hs"
  cmp -s "$tmp/host.out" "$tmp/cross.out" || failed "$name: standard output differs: $(diff <(cat -A "$tmp/host.out") <(cat -A "$tmp/cross.out") | head -4 | tr '\n' ' ')"
  cmp -s "$tmp/host.err" "$tmp/cross.err" || failed "$name: standard error differs: $(diff "$tmp/host.err" "$tmp/cross.err" | head -4 | tr '\n' ' ')"
  count=$((count + 1))
}
count=0

# corvel-sim: TZ values, clocks and zone fields, both kinds of run.
sims=(
  "EST5EDT|2026-07-01 12:00|-1"
  "EST5EDT|2026-11-01 01:30|240"
  "EST5EDT|2026-11-01 01:30|300"
  "EST5EDT|2027-03-14 02:30|300"
  "CET-1CEST,3,-1,0,7200,10,-1,0,10800,3600|2027-03-28 02:30:15.42|-60"
  "AEST-10AEDT,10,1,0,7200,4,1,0,10800,3600|2027-01-15 09:00|-600"
  "IST-5:30IST,1,0,1,0,1,0,1,60,0|2027-06-01 00:00|0"
  "JST-9JDT,4,1,0,0,4,1,0,0,3600|2027-06-01 00:00|0"
  "X-15X,1,0,1,0,1,0,1,60,0|2027-06-01 00:00|300"
  "X16X,1,0,1,0,1,0,1,60,0|2027-06-01 00:00|300"
  "EST5EDT,13,2,0,7200,11,1,0,7200,3600|2027-06-01 00:00|300"
  "<+04>-4|2027-06-01 00:00|0"
  "EST5EDT,3,2,0,7200,11,1,0,7200,3600,999999999999999999999999999999999999999999999999999|2027-06-01 00:00|0"
)
for c in "${sims[@]}"; do
  IFS='|' read -r tz clock zone <<<"$c"
  for detached in 0 1; do
    compare "sim $tz at $clock ($zone, detached $detached)" corvel-sim TZ="$tz" \
      CORVEL_SIM_CLOCK="$clock" CORVEL_SIM_ZONE="$zone" CORVEL_SIM_DETACHED="$detached" --
  done
done
compare "sim without a clock" corvel-sim TZ=EST5EDT --
compare "sim help" corvel-sim -- -h
compare "sim unknown option" corvel-sim -- --bogus

# corvel-tz: zone files of the database, read on the other CPU; values for
# a year and a moment; POSIX values; refusals and bad input.
for zone in America/New_York Europe/Berlin Europe/Dublin Asia/Kolkata Asia/Tokyo Australia/Sydney \
            Australia/Lord_Howe Pacific/Chatham America/St_Johns Asia/Jerusalem America/Santiago \
            Africa/Casablanca UTC; do
  [ -e "/usr/share/zoneinfo/$zone" ] || continue
  compare "tz $zone" corvel-tz -- "$zone"
  compare "tz --year=2027 $zone" corvel-tz -- --year=2027 "$zone"
  compare "tz --at=2029-02-01 $zone" corvel-tz -- --at=2029-02-01 "$zone"
done
for value in 'CET-1CEST,M3.5.0,M10.5.0/3' '<+04>-4' 'UTC0' 'IST-2IDT,M3.4.4/26,M10.5.0' \
             'CET-1CEST,M13.5.0,M10.5.0/3' 'Europe/Berlin' '<+04-4' 'CET-1CEST,M3.5.0/200,M10.5.0'; do
  compare "tz --posix $value" corvel-tz -- --posix "$value"
done
# A router's /etc/TZ: a value only --at and --year can say, and one empty.
echo 'IST-2IDT,M3.4.4/26,M10.5.0' >"$tmp/TZ"
compare "tz /etc/TZ refused" corvel-tz -- "$tmp/TZ"
compare "tz --at /etc/TZ" corvel-tz -- --at=2027-03-01 "$tmp/TZ"
printf ' \n' >"$tmp/empty"
compare "tz empty /etc/TZ" corvel-tz -- "$tmp/empty"
head -c 1000 /usr/share/zoneinfo/America/New_York >"$tmp/cut"
compare "tz truncated file" corvel-tz -- "$tmp/cut"
compare "tz not a zone file" corvel-tz -- /etc/passwd
compare "tz no zone file (UTC)" corvel-tz CORVEL_LOCALTIME="$tmp/absent" --
compare "tz unknown option" corvel-tz -- --bogus
compare "tz help" corvel-tz -- --help

[ $fail == 0 ] && echo "cross_compare $arch${cpu:+ (-cpu $cpu)}: $count runs, all the same as this machine's"
exit $fail

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every program of a build against a reference build: the same table of
# runs of corvel, corvel-sim, corvel-tz (its values, POSIX values, --exec,
# --watch, --set, --status in each form, refusals and bad input) and
# corvel-generator (the drop-in it writes, --stale) must give the same
# standard output, standard error, status and files written, byte for byte.
#   cross_compare.sh [--reference DIR] ARCH BUILD SOURCE [CPU]
# ARCH: qemu's name (x86_64, aarch64, arm, mipsel, mips, i386, riscv64);
# CPU: qemu's model (24Kc, arm926).
# Without --reference, BUILD is a static build for ARCH, run under qemu's
# user-mode emulation on another CPU, and the reference is a build for this
# machine made from SOURCE in BUILD/host. With --reference DIR, the
# reference is the programs in DIR as they are (an older commit's build,
# say) and BUILD any build of these programs. A row of an option that the
# reference's --help does not list is skipped, and said: an older reference
# lacks it.
# In mount and PID namespaces of the script's own where it can have them
# (tests/test_lib.sh's own_machine), rows also run what reads or writes the
# machine's own state: --exec, --watch, --set, --status, the defaults file;
# where both builds are dynamic and BUILD has the fake kernel
# (tests/libfake_kernel.so), rows on its clock and zone show the zone set;
# where BUILD has tests/with_tty, corvel runs at a terminal too.
# Nothing here may set this machine's zone: every program runs without the
# right to (qemu passes system calls to this kernel), and corvel only with
# TZ undefined.
# The rows' fixtures are called through compare --before.
# shellcheck disable=SC2317
set -u
args=("$@")
reference=
if [ "${1-}" == --reference ]; then
  reference=${2-}
  shift 2 || shift
fi
[ $# -ge 3 ] || {
  echo "usage: cross_compare.sh [--reference DIR] ARCH BUILD SOURCE [CPU]"
  exit 64
}
arch=$1 build=$(realpath "$2") src=$(realpath "$3") cpu=${4:-}
[ -z "$reference" ] || reference=$(realpath "$reference")
# shellcheck source=tests/test_lib.sh
. "$(dirname "$0")/test_lib.sh"
# A machine of its own where namespaces can be had; elsewhere the rows that
# need one are skipped, not the whole comparison.
own=0 flags=(--mount --pid --fork)
[ "$(id -u)" == 0 ] || flags+=(--map-root-user)
if [ -n "${CORVEL_OWN_MACHINE-}" ] || unshare "${flags[@]}" true 2>/dev/null; then
  own_machine "${args[@]}"
  # Rows remove files of /etc and /run: only ever in the namespace's copies.
  [ "$(findmnt -n -o SOURCE --mountpoint /etc)" == corvel-etc ] &&
    [ "$(findmnt -n -o SOURCE --mountpoint /run)" == corvel-run ] && own=1
fi
with_tmp
cd "$tmp" || exit 1
# A file system with no room left, in the namespace's own /run, which goes
# with it.
full_file_system=/run/full
if [ "$own" == 1 ]; then
  mkdir -p "$full_file_system" && mount -t tmpfs -o size=64k corvel-full "$full_file_system" || exit 1
  dd if=/dev/zero of="$full_file_system/filler" bs=4k 2>/dev/null
fi
[ -f /usr/share/zoneinfo/America/New_York ] || {
  echo "no tz database (tzdata) installed"
  exit 1
}
command -v setpriv >/dev/null || {
  echo "setpriv is needed (apt-get install util-linux)"
  exit 1
}
safe=(setpriv --bounding-set=-sys_time)
# The one thing that keeps this machine's zone: CAP_SYS_TIME (bit 25) is in
# none of the sets of a program run so.
caps=$("${safe[@]}" grep -E '^Cap(Prm|Eff|Bnd):' /proc/self/status)
while read -r _ set; do
  [ $((0x$set >> 25 & 1)) == 0 ] || {
    echo "setpriv --bounding-set=-sys_time leaves CAP_SYS_TIME: nothing is run"
    exit 1
  }
done <<<"$caps"
[ "$(wc -l <<<"$caps")" == 3 ] || {
  echo "cannot read the capabilities of a program run without CAP_SYS_TIME"
  exit 1
}
run=("${safe[@]}")
if [ "$arch" != x86_64 ] || [ "$(uname -m)" != x86_64 ]; then
  command -v "qemu-$arch-static" >/dev/null || {
    echo "qemu-$arch-static is needed (apt-get install qemu-user-static)"
    exit 1
  }
  run+=("qemu-$arch-static")
  [ -z "$cpu" ] || run+=(-cpu "$cpu")
fi
programs=(corvel corvel-tz corvel-sim corvel-generator)
if [ -n "$reference" ]; then
  ref=$reference
  against="the reference's"
else
  # The build for this machine, once, beside the static one.
  ref=$build/host
  against="this machine's"
  if [ ! -f "$ref/CMakeCache.txt" ]; then
    cmake -S "$src" -B "$ref" -DCORVEL_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >"$build/host.log" 2>&1 || {
      tail -20 "$build/host.log"
      echo "configuring the build for this machine failed"
      exit 1
    }
  fi
  cmake --build "$ref" --target "${programs[@]}" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-2}" >>"$build/host.log" 2>&1 || {
    tail -20 "$build/host.log"
    echo "the build for this machine failed"
    exit 1
  }
  file "$build/corvel-tz" | grep -q 'statically linked' || failed "corvel-tz is not statically linked"
fi
for program in "${programs[@]}"; do
  for dir in "$ref" "$build"; do
    [ -x "$dir/$program" ] || {
      echo "no $dir/$program"
      exit 1
    }
  done
done

# The fake kernel: its clock and zone in place of the kernel's, where it
# loads into both programs (setpriv's and the program's line), which a
# static program, or one under qemu, never lets it.
fake=$build/tests/libfake_kernel.so
loads() {
  rm -f "$tmp/loaded"
  env -i LD_PRELOAD="$fake" FAKE_KERNEL_LOG="$tmp/loaded" "$@" --version >/dev/null 2>&1
  [ "$(grep -c '^loaded$' "$tmp/loaded" 2>/dev/null)" == 2 ]
}
faked=0
with_tty=$build/tests/with_tty
[ -f "$fake" ] && loads "${safe[@]}" "$ref/corvel-tz" && loads "${run[@]}" "$build/corvel-tz" && faked=1

count=0 differ=0
skipped=()
skip() {
  skipped+=("$*")
}
# lists PROGRAM WORD: the reference's --help names WORD.
lists() {
  "${safe[@]}" "$ref/$1" --help 2>/dev/null | grep -qF -- "$2"
}
# reset_machine: the namespace's /etc and /run as the rows found them, so
# that each run starts from the same machine.
reset_machine() {
  [ "$own" == 1 ] || return 0
  rm -rf /etc/default/corvel /etc/TZ /etc/adjtime /etc/config /etc/corvel /run/systemd /run/corvel
}
# tree DIR: every file under DIR, its mode and content, and every link.
tree() {
  (cd "$1" && find . -mindepth 1 | LC_ALL=C sort) | while IFS= read -r f; do
    if [ -L "$1/$f" ]; then
      printf '%s -> %s\n' "$f" "$(readlink "$1/$f")"
    elif [ -d "$1/$f" ]; then
      printf '%s/\n' "$f"
    else
      printf '%s (%s):\n' "$f" "$(stat -c %a "$1/$f")"
      # Each process the fake kernel loads into says so, in whatever
      # order they run; a keeper's lock holds its process id, another
      # at every run.
      if [ "${f##*/}" == kernel.log ]; then
        grep -v '^loaded$' "$1/$f"
      elif [ "${f##*/}" == keeper.lock ]; then
        sed 's/^[0-9]*$/PID/' "$1/$f"
      else
        cat "$1/$f"
      fi
    fi
  done
}
# once TAG PREFIX... PROGRAM ARGS...: one run, from the row's machine, into
# $tmp/TAG.out, .err and .status.
once() {
  local tag=$1
  shift
  reset_machine
  [ -z "$files" ] || { rm -rf "$files" && mkdir -p "$files"; }
  [ -z "$before" ] || "$before"
  local out=$tmp/$tag.out
  [ "$full" != device ] || out=/dev/full
  [ "$full" != file ] || { out=$full_file_system/out && rm -f "$out"; }
  [ -z "$terminal" ] || set -- "$with_tty" "$@"
  # A run that stays (a --watch) ends at the row's limit, status 124. One
  # that a signal ends is its status alone, not a line of this shell's.
  {
    if [ -n "$pipe" ]; then
      timeout -k 5 "$limit" env -i PATH=/usr/bin:/bin "${envs[@]}" "$@" <"$tmp/stdin" 2>"$tmp/$tag.err" | cat >"$out"
      echo "${PIPESTATUS[0]}" >"$tmp/$tag.status"
    else
      timeout -k 5 "$limit" env -i PATH=/usr/bin:/bin "${envs[@]}" "$@" <"$tmp/stdin" >"$out" 2>"$tmp/$tag.err"
      echo $? >"$tmp/$tag.status"
    fi
  } 2>/dev/null
  [ -z "$full" ] || : >"$tmp/$tag.out"
  [ -z "$files" ] || { echo "-- files:" && tree "$files"; } >>"$tmp/$tag.out"
}
same() {
  local s
  for s in out err status; do cmp -s "$tmp/$1.$s" "$tmp/$2.$s" || return 1; done
}
: >"$tmp/stdin"
# compare [OPTION...] NAME PROGRAM ENV... -- ARGS...
#   --own          needs a machine of its own (it reads or writes /etc, /run)
#   --fake         needs the fake kernel (ENV names it)
#   --needs WORD   needs the reference's --help to list WORD
#   --before FUNC  called before each run, on a machine reset
#   --files DIR    DIR empty before each run; what it holds after is output
#   --full         standard output is /dev/full (a device: written as it goes)
#   --full-file    standard output is a file on a full file system (written
#                  at the end, all at once)
#   --pipe         standard output is a pipe
#   --limit S      ended after S seconds (default 60)
#   --tty          with a terminal of its own (BUILD/tests/with_tty)
# The reference runs before and after the build, and again at the start of
# a second where those two differ: a program that reads the clock then
# gives the same output all three times, unless a second or an instant
# passed between them.
compare() {
  local own_needed='' fake_needed='' needs='' before='' files='' full='' limit=60 terminal='' pipe=''
  while [[ $1 == --* ]]; do
    if [ "$1" == --own ]; then
      own_needed=1
    elif [ "$1" == --fake ]; then
      fake_needed=1 own_needed=1
    elif [ "$1" == --needs ]; then
      needs=$2 && shift
    elif [ "$1" == --before ]; then
      before=$2 && shift
    elif [ "$1" == --files ]; then
      files=$2 && shift
    elif [ "$1" == --full ]; then
      full=device
    elif [ "$1" == --full-file ]; then
      full=file own_needed=1
    elif [ "$1" == --pipe ]; then
      pipe=1
    elif [ "$1" == --tty ]; then
      terminal=1
    elif [ "$1" == --limit ]; then
      limit=$2 && shift
    else
      break
    fi
    shift
  done
  local name=$1 program=$2
  shift 2
  local envs=()
  while [ "$1" != -- ]; do
    envs+=("$1")
    shift
  done
  shift
  if [ "$program" == corvel ] && printf '%s\n' "${envs[@]}" | grep -q '^TZ='; then
    failed "$name: corvel is never run with TZ set"
    return
  fi
  if [ -n "$own_needed" ] && [ "$own" != 1 ]; then
    skip "$name: needs namespaces of its own"
    return
  fi
  if [ -n "$fake_needed" ] && [ "$faked" != 1 ]; then
    skip "$name: needs the fake kernel loaded into both builds"
    return
  fi
  if [ -n "$terminal" ] && [ ! -x "$with_tty" ]; then
    skip "$name: needs $with_tty"
    return
  fi
  if [ -n "$needs" ] && ! lists "$program" "$needs"; then
    skip "$name: the reference's $program --help does not list $needs"
    return
  fi
  local try ms
  for try in 1 2 3; do
    once ref "${safe[@]}" "$ref/$program" "$@"
    once build "${run[@]}" "$build/$program" "$@"
    once again "${safe[@]}" "$ref/$program" "$@"
    same ref again && break
    [ "$try" != 3 ] || {
      failed "$name: the reference's output changes from run to run: $(diff "$tmp/ref.out" "$tmp/again.out" | head -4 | tr '\n' ' ')"
      return
    }
    ms=$((1000 - 10#$(date +%3N)))
    sleep "$((ms / 1000)).$(printf %03d $((ms % 1000)))"
  done
  count=$((count + 1))
  same ref build && return
  differ=$((differ + 1))
  local s
  s=$(cat "$tmp/build.status")
  [ "$s" == "$(cat "$tmp/ref.status")" ] || failed "$name: status $s, $against $(cat "$tmp/ref.status")"
  cmp -s "$tmp/ref.out" "$tmp/build.out" ||
    failed "$name: standard output differs: $(diff <(cat -A "$tmp/ref.out") <(cat -A "$tmp/build.out") | head -8 | tr '\n' ' ')"
  cmp -s "$tmp/ref.err" "$tmp/build.err" ||
    failed "$name: standard error differs: $(diff "$tmp/ref.err" "$tmp/build.err" | head -8 | tr '\n' ' ')"
}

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
compare "sim without TZ" corvel-sim CORVEL_SIM_CLOCK="2027-06-01 00:00" --
compare "sim a clock that is no date" corvel-sim TZ=EST5EDT CORVEL_SIM_CLOCK="2027-02-30 12:00" --
compare "sim a zone field out of range" corvel-sim TZ=EST5EDT CORVEL_SIM_CLOCK="2027-06-01 00:00" CORVEL_SIM_ZONE=32768 --
compare --full "sim its report to a full device" corvel-sim TZ=EST5EDT CORVEL_SIM_CLOCK="2027-06-01 00:00" --
compare --full-file "sim its report to a full disk" corvel-sim TZ=EST5EDT CORVEL_SIM_CLOCK="2027-06-01 00:00" --
compare --pipe "sim its report through a pipe" corvel-sim TZ=EST5EDT CORVEL_SIM_CLOCK="2027-06-01 00:00" --
compare "sim help" corvel-sim -- -h
compare --full "sim help to a full device" corvel-sim -- --help
compare "sim version" corvel-sim -- --version
compare "sim unknown option" corvel-sim -- --bogus
compare "sim an argument" corvel-sim -- now

# corvel takes no option: each is a run like any other, which with TZ
# undefined sets nothing and says so.
for arg in --help --version --bogus; do
  compare "corvel $arg, TZ undefined" corvel -- "$arg"
done
compare --full "corvel its report to a full device, TZ undefined" corvel --
compare --full-file "corvel its report to a full disk, TZ undefined" corvel --
compare --pipe "corvel its report through a pipe, TZ undefined" corvel --
# At a terminal, the whole report as it goes, with the clock's minute.
compare --tty "corvel at a terminal, TZ undefined" corvel --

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
# WHEN in each form, and the word after --year a zone, not a WHEN.
for words in "--year=@1811808000" "--year=2026-12-31T23:00" "--year 2027-06-01" "--year" \
  "--at" "--year=2027-02-30" "--at=tomorrow" "--at 2027-13-01"; do
  read -ra w <<<"$words"
  compare "tz $words Asia/Jerusalem" corvel-tz -- "${w[@]}" Asia/Jerusalem
done
for value in 'CET-1CEST,M3.5.0,M10.5.0/3' '<+04>-4' 'UTC0' 'IST-2IDT,M3.4.4/26,M10.5.0' \
  'CET-1CEST,M13.5.0,M10.5.0/3' 'Europe/Berlin' '<+04-4' 'CET-1CEST,M3.5.0/200,M10.5.0'; do
  compare "tz --posix $value" corvel-tz -- --posix "$value"
done
compare "tz --year --posix" corvel-tz -- --year=2027 --posix 'IST-2IDT,M3.4.4/26,M10.5.0'
# A router's /etc/TZ: a value only --at and --year can say, and one empty.
echo 'IST-2IDT,M3.4.4/26,M10.5.0' >"$tmp/TZ"
compare "tz /etc/TZ refused" corvel-tz -- "$tmp/TZ"
compare "tz --at /etc/TZ" corvel-tz -- --at=2027-03-01 "$tmp/TZ"
printf ' \n' >"$tmp/empty"
compare "tz empty /etc/TZ" corvel-tz -- "$tmp/empty"
head -c 1000 /usr/share/zoneinfo/America/New_York >"$tmp/cut"
compare "tz truncated file" corvel-tz -- "$tmp/cut"
compare "tz not a zone file" corvel-tz -- /etc/passwd
compare "tz a directory" corvel-tz -- America
compare "tz a name outside the zone directory" corvel-tz -- ../../etc/passwd
compare "tz no such zone" corvel-tz -- No/Such_Zone
compare "tz a name after --" corvel-tz -- -- -x
mkdir -p "$tmp/db/My"
cp /usr/share/zoneinfo/America/New_York "$tmp/db/My/Zone"
compare "tz a name under TZDIR" corvel-tz TZDIR="$tmp/db" -- My/Zone
compare "tz no zone file (UTC)" corvel-tz CORVEL_LOCALTIME="$tmp/absent" --
ln -s "$tmp/nowhere" "$tmp/dangling"
compare "tz a link to nothing" corvel-tz CORVEL_LOCALTIME="$tmp/dangling" --
compare --full "tz its value to a full device" corvel-tz -- America/New_York
compare --full-file "tz its value to a full disk" corvel-tz -- America/New_York
compare "tz help" corvel-tz -- --help
compare --full "tz help to a full device" corvel-tz -- --help
compare "tz version" corvel-tz -- --version
# Wrong usage: the reason and the usage, each with the option it needs.
usage=(
  "|--bogus"
  "|America/New_York Europe/Berlin"
  "|--exec corvel"
  "|--exec"
  "|--year --exec /bin/true"
  "|--watch"
  "|--set --watch /bin/true"
  "|--status --set"
  "|--at --year America/New_York"
  "|--posix UTC0 Europe/Berlin"
  "--json|--json"
  "--json|--status --json --prometheus"
  "--check|--check --prometheus"
  "--check|--check --status"
)
for c in "${usage[@]}"; do
  read -ra w <<<"${c#*|}"
  needs=${c%%|*} mode=
  # One that would run, set or stay if it were not refused: only where
  # nothing of this machine's can be reached.
  [[ " ${w[*]} " != *" --exec "* && " ${w[*]} " != *" --watch "* && " ${w[*]} " != *" --set "* ]] || mode=--own
  compare $mode ${needs:+--needs "$needs"} "tz usage: ${c#*|}" corvel-tz -- "${w[@]}"
done

# --exec: the value the program gets, what it may be given instead, and
# what cannot be run. The program prints what it got.
cat >"$tmp/prog" <<'END'
#!/bin/sh
printf 'TZ=%s arguments: %s\n' "${TZ-unset}" "$*"
exit "${PROG_STATUS:-0}"
END
chmod +x "$tmp/prog"
cp "$tmp/prog" "$tmp/not-executable" && chmod -x "$tmp/not-executable"
compare --own "exec America/New_York" corvel-tz -- America/New_York --exec "$tmp/prog" --help 'two words'
compare --own "exec the system zone" corvel-tz CORVEL_LOCALTIME=/usr/share/zoneinfo/Europe/Berlin -- --exec "$tmp/prog"
# A TZ pinned in the environment: corvel's form, POSIX, names, in error
# (the program fails as corvel would, and the advice follows).
pinned=(
  "CET-1CEST,3,-1,0,7200,10,-1,0,10800,3600|0"
  "CET-1CEST,M3.5.0,M10.5.0/3|0"
  "Europe/Berlin|0"
  "Etc/GMT+5|0"
  "Europe/Nowhere|0"
  "EST5EDT,13|2"
  "CET-1CEST,M13.5.0,M10.5.0/3|2"
)
for c in "${pinned[@]}"; do
  compare --own "exec TZ=${c%|*} pinned" corvel-tz TZ="${c%|*}" PROG_STATUS="${c##*|}" -- --exec "$tmp/prog"
done
compare --own "exec a zone named wins over TZ" corvel-tz TZ=JST-9 -- America/New_York --exec "$tmp/prog"
compare --own "exec the program's status" corvel-tz PROG_STATUS=7 -- UTC --exec "$tmp/prog"
compare --own "exec no such program" corvel-tz -- UTC --exec "$tmp/absent"
compare --own "exec a program that cannot be run" corvel-tz -- UTC --exec "$tmp/not-executable"
compare --own "exec no value" corvel-tz -- No/Such_Zone --exec "$tmp/prog"
printf 'CET-1CEST,M13.5.0,M10.5.0/3\n' >"$tmp/TZ-wrong"
compare --own "exec a router's /etc/TZ in error" corvel-tz -- "$tmp/TZ-wrong" --exec "$tmp/prog"
# SIGTERM to corvel-tz while its program runs: passed on to the program,
# and corvel-tz ends by it too.
cat >"$tmp/term" <<'END'
#!/bin/sh
printf 'TZ=%s\n' "${TZ-unset}"
kill -TERM "$PPID"
exec sleep 10
END
chmod +x "$tmp/term"
compare --own "exec SIGTERM passed on" corvel-tz -- UTC --exec "$tmp/term"

# --set, without the right: refused with the right it lacks; right
# already, or no value, nothing to set.
compare --own "set without the right" corvel-tz -- --set America/New_York
compare --own "set a pinned TZ without the right" corvel-tz TZ=Etc/GMT+5 -- --set
compare --own "set the zone the kernel has" corvel-tz -- --set UTC
compare --own "set no value" corvel-tz -- --set No/Such_Zone

# --watch: its first round, ended by the program with SIGTERM; then a
# second keeper beside a running one.
cat >"$tmp/stop" <<'END'
#!/bin/sh
printf 'TZ=%s\n' "${TZ-unset}"
kill -TERM "$PPID"
END
chmod +x "$tmp/stop"
router_tz() { echo 'CET-1CEST,M3.5.0,M10.5.0/3' >/etc/TZ; }
compare --own "watch one round" corvel-tz -- Europe/Berlin --watch "$tmp/stop"
compare --own --before router_tz "watch a router's /etc/TZ" corvel-tz -- --watch "$tmp/stop"
# A zone that cannot be read yet is said once, and waited for.
compare --own --limit 2 "watch no value" corvel-tz -- No/Such_Zone --watch "$tmp/stop"

# --status: the system zone, a zone named, a router's, a record of the
# last zone set, systemd's timer and the generator's schedule, a
# hardware clock in local time, OpenWrt's firewall time rules.
record() {
  mkdir -p /run/corvel && echo 0 >/run/corvel/zone && touch -d @1797000000 /run/corvel/zone
}
under_systemd() {
  mkdir -p /run/systemd/system /run/systemd/generator/corvel.timer.d
  printf '[Timer]\nOnCalendar=2027-03-14 07:00:00 UTC\n' >/run/systemd/generator/corvel.timer.d/corvel-generator.conf
  printf 'TZ=EST5EDT\n' >/etc/default/corvel
}
mkdir -p "$tmp/bin"
# shellcheck disable=SC2016 # the stand-in's own arguments
printf '#!/bin/sh\n[ "$1 $2" = "is-active corvel.timer" ] && echo active\n' >"$tmp/bin/systemctl"
chmod +x "$tmp/bin/systemctl"
local_clock() { printf '0.0 0 0.0\n0\nLOCAL\n' >/etc/adjtime; }
uci_firewall() {
  mkdir -p /etc/config
  printf "config rule\n\toption name 'office'\n\toption start_time '08:00'\n\toption target 'ACCEPT'\n" >/etc/config/firewall
  printf "config rule\n\toption weekdays 'Sat Sun'\n\toption utc_time '1'\n" >>/etc/config/firewall
  printf "config corvel\n\toption reload_firewall 'never'\n" >/etc/config/corvel
}
statuses=(
  "system zone||"
  "zone named||America/New_York"
  "zone file in error||$tmp/cut"
  "no such zone||No/Such_Zone"
  "router's /etc/TZ|router_tz|"
  "record of the last zone set|record|"
  "under systemd|under_systemd|"
  "hardware clock in local time|local_clock|"
  "OpenWrt's firewall time rules|uci_firewall|"
)
for c in "${statuses[@]}"; do
  IFS='|' read -r what fixture zone <<<"$c"
  for form in "" --json --prometheus; do
    compare --own ${form:+--needs $form} ${fixture:+--before $fixture} "status${form:+ $form}: $what" \
      corvel-tz PATH="$tmp/bin:/usr/bin:/bin" -- --status $form ${zone:+"$zone"}
  done
  compare --own --needs --check ${fixture:+--before $fixture} "check: $what" \
    corvel-tz PATH="$tmp/bin:/usr/bin:/bin" -- --check ${zone:+"$zone"}
done
compare --own --full "status to a full device" corvel-tz -- --status
compare --full-file "status to a full disk" corvel-tz -- --status
compare --own --full --needs --json "status --json to a full device" corvel-tz -- --status --json

# A keeper that runs through the rows below: the second is refused and
# names it; --status names it and judges against its zone.
keeper=
if [ "$own" == 1 ]; then
  env -i PATH=/usr/bin:/bin RUNTIME_DIRECTORY="$tmp/keeper" "${safe[@]}" "$ref/corvel-tz" America/New_York \
    --watch /bin/true </dev/null >/dev/null 2>&1 &
  keeper=$!
fi
# waiting: the lock held, its program run, asleep.
waiting() {
  [ -e "$tmp/keeper/keeper.lock" ] && [ -z "$(cat "/proc/$keeper/task/$keeper/children" 2>/dev/null)" ] &&
    [ "$(awk '{print $3}' "/proc/$keeper/stat" 2>/dev/null)" == S ]
}
for _ in $(seq 1 50); do
  waiting && break
  sleep 0.1
done
if [ "$own" != 1 ] || waiting; then
  compare --own "watch beside a keeper" corvel-tz RUNTIME_DIRECTORY="$tmp/keeper" -- Europe/Berlin --watch "$tmp/stop"
  compare --own "status beside a keeper" corvel-tz -- --status
  compare --own --needs --json "status --json beside a keeper" corvel-tz -- --status --json
else
  failed "the keeper for the rows beside it does not wait"
fi
[ -z "$keeper" ] || { kill "$keeper" && wait "$keeper"; }

# corvel-generator: the drop-in for the zones' changes, what it says when
# there is nothing to schedule, --stale, the defaults file, refusals.
out=$tmp/out
for zone in Europe/Berlin America/New_York Asia/Jerusalem Australia/Lord_Howe America/Santiago UTC; do
  compare --files "$out" "generator $zone" corvel-generator CORVEL_LOCALTIME="/usr/share/zoneinfo/$zone" -- "$out" "$out" "$out"
done
printf 'CET-1CEST,M3.5.0,M10.5.0/3\n' >"$tmp/TZ-posix"
compare --files "$out" "generator a zone file of one POSIX line" corvel-generator CORVEL_LOCALTIME="$tmp/TZ-posix" -- "$out"
compare --files "$out" "generator a zone file in error" corvel-generator CORVEL_LOCALTIME="$tmp/cut" -- "$out"
compare --files "$out" "generator a link to nothing" corvel-generator CORVEL_LOCALTIME="$tmp/dangling" -- "$out"
compare --files "$out" "generator no zone file" corvel-generator CORVEL_LOCALTIME="$tmp/absent" -- "$out"
# The drop-in the reference writes for Berlin, for --stale to judge.
berlin() {
  env -i CORVEL_LOCALTIME=/usr/share/zoneinfo/Europe/Berlin "${safe[@]}" "$ref/corvel-generator" "$out"
}
for zone in Europe/Berlin Europe/Paris America/New_York; do
  compare --files "$out" --before berlin "generator --stale, Berlin's drop-in, $zone" corvel-generator \
    CORVEL_LOCALTIME="/usr/share/zoneinfo/$zone" -- --stale "$out"
done
compare --files "$out" "generator --stale, no drop-in" corvel-generator CORVEL_LOCALTIME=/usr/share/zoneinfo/Europe/Berlin -- --stale "$out"
defaults=(
  '# Made by hand\n\nTZ="CET-1CEST,3,-1,0,7200,10,-1,0,10800,3600"\n'
  'TZ=CET-1CEST,M3.5.0,M10.5.0/3\n'
  "TZ='Europe/Berlin'\n"
  'TZ=EST5EDT,13,2,0,7200,11,1,0,7200,3600\n'
  'TZ=EST5EDT,3,2\n'
  'TZ=CET-1CEST,M13.5.0,M10.5.0/3\n'
  'TZ=X16X,1,0,1,0,1,0,1,60,0\n'
  'TZ=Europe/Nowhere\n'
  'TZ=\n'
)
# shellcheck disable=SC2059 # the content's escapes
write_defaults() { mkdir -p /etc/default && printf "$content" >/etc/default/corvel; }
for content in "${defaults[@]}"; do
  compare --own --files "$out" --before write_defaults "generator defaults $content" corvel-generator \
    CORVEL_LOCALTIME=/usr/share/zoneinfo/America/New_York -- "$out"
done
: >"$tmp/a-file"
compare "generator into a file" corvel-generator CORVEL_LOCALTIME=/usr/share/zoneinfo/Europe/Berlin -- "$tmp/a-file"
compare "generator help" corvel-generator -- --help
compare --full "generator help to a full device" corvel-generator -- --help
compare "generator version" corvel-generator -- --version
compare "generator unknown option" corvel-generator -- --bogus
compare "generator no directory" corvel-generator --
compare "generator two directories" corvel-generator -- "$out" "$out"
compare "generator --stale two directories" corvel-generator -- --stale "$out" "$out"

# A CORVEL_LOCALTIME that is refused (not an absolute path, a control
# character), by each program that reads it; --watch says so at its round
# and waits for the file to change.
for localtime in usr/share/zoneinfo/UTC $'/usr/share/zoneinfo/UTC\033'; do
  what=$(printf %q "$localtime")
  compare "tz CORVEL_LOCALTIME=$what" corvel-tz CORVEL_LOCALTIME="$localtime" --
  compare --own --limit 2 "watch CORVEL_LOCALTIME=$what" corvel-tz CORVEL_LOCALTIME="$localtime" -- --watch "$tmp/stop"
  compare --own "status CORVEL_LOCALTIME=$what" corvel-tz CORVEL_LOCALTIME="$localtime" -- --status
  compare --files "$out" "generator CORVEL_LOCALTIME=$what" corvel-generator CORVEL_LOCALTIME="$localtime" -- "$out"
done

# On the fake kernel: the zone set and recorded, the hooks run, --status's
# verdicts and the unreadable field, at a fixed moment (2027-07-01 12:00
# UTC). The kernel's writes are in run/kernel.log.
kernel=(LD_PRELOAD="$fake" FAKE_KERNEL_UTC=1814443200 FAKE_KERNEL_STATE="$tmp/run/state"
  FAKE_KERNEL_LOG="$tmp/run/kernel.log" RUNTIME_DIRECTORY="$tmp/run")
zone_before=0
fake_zone() { echo "$zone_before" >"$tmp/run/state"; }
hooks() {
  fake_zone
  mkdir -p /etc/corvel/changed.d
  # shellcheck disable=SC2016 # the hook's own environment
  printf '#!/bin/sh\necho "hook $ACTION $CORVEL_OLD_ZONE $CORVEL_NEW_ZONE"\n' >/etc/corvel/changed.d/10-first
  printf '#!/bin/sh\nexit 3\n' >/etc/corvel/changed.d/20-fails
  chmod +x /etc/corvel/changed.d/*
}
compare --fake --files "$tmp/run" --before fake_zone "fake: exec, no zone recorded" corvel-tz "${kernel[@]}" -- America/New_York --exec "$tmp/prog"
compare --fake --files "$tmp/run" --before hooks "fake: exec, the hooks" corvel-tz "${kernel[@]}" -- America/New_York --exec "$tmp/prog"
# Started 2 s before New York's change: it waits for the instant on the
# clock, which runs from there, and sets the zone at it.
instant() {
  fake_zone
  echo 1825567198 >"$tmp/run/clock"
}
compare --fake --files "$tmp/run" --before instant "fake: exec 2 s before a change" corvel-tz "${kernel[@]}" \
  FAKE_KERNEL_CLOCK="$tmp/run/clock" -- America/New_York --exec "$tmp/prog"
compare --fake --files "$tmp/run" --before fake_zone "fake: set" corvel-tz "${kernel[@]}" -- --set America/New_York
compare --fake --files "$tmp/run" --before fake_zone "fake: set, the field unreadable" corvel-tz "${kernel[@]}" FAKE_KERNEL_UNREADABLE=1 -- --set America/New_York
compare --fake --files "$tmp/run" --before fake_zone "fake: watch one round" corvel-tz "${kernel[@]}" -- America/New_York --watch "$tmp/stop"
for zone_before in 0 240; do
  for form in "" --json --prometheus; do
    compare --fake ${form:+--needs $form} --files "$tmp/run" --before fake_zone "fake: status${form:+ $form}, zone $zone_before" \
      corvel-tz "${kernel[@]}" -- --status $form America/New_York
  done
  compare --fake --needs --check --files "$tmp/run" --before fake_zone "fake: check, zone $zone_before" \
    corvel-tz "${kernel[@]}" -- --check America/New_York
done
compare --fake --files "$tmp/run" --before fake_zone "fake: status, the field unreadable" corvel-tz "${kernel[@]}" FAKE_KERNEL_UNREADABLE=1 -- --status America/New_York

for s in "${skipped[@]}"; do echo "skipped: $s"; done
if [ "$differ" == 0 ]; then summary="all the same as $against"; else summary="$differ not the same as $against"; fi
[ ${#skipped[@]} == 0 ] || summary+="; ${#skipped[@]} skipped"
echo "cross_compare $arch${cpu:+ (-cpu $cpu)}: $count runs, $summary"
exit "$fail"

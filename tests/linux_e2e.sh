#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The production binary end to end, on a fake kernel clock loaded with
# LD_PRELOAD: the same report as corvel-sim for the same local time and
# zone, the zone writes the kernel sees, refusals and signals.
#
# Every run also drops CAP_SYS_TIME, so that even a fake that failed to load
# could not touch this machine's real clock.
set -u
corvel=$1 sim=$2 fake=$3 with_tty=$4
# shellcheck source=tests/test_lib.sh
. "$(dirname "$0")/test_lib.sh"
with_tmp
check() {  # name expected actual
  [ "$2" == "$3" ] || { failed "$1"; printf 'expected: %q\nactual:   %q\n' "$2" "$3"; }
}

drop=(setpriv --bounding-set=-sys_time)
if ! "${drop[@]}" true 2>/dev/null; then
  drop=()
  [ "$(id -u)" != 0 ] || { echo "cannot drop CAP_SYS_TIME as root; refusing to run"; exit 1; }
fi

# run_fake MODE UTC ZONE TZ [VAR=VALUE...] [-- ARGS...]: runs corvel on the
# fake kernel; MODE is tty, detached or pipe (tty, output through a pipe).
run_fake() {
  local mode=$1 utc=$2 zone=$3 tz=$4
  shift 4
  local vars=() args=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do vars+=("$1"); shift; done
  [ $# -gt 0 ] && { shift; args=("$@"); }
  : >"$tmp/log"
  local cmd=(env)
  [ "$tz" == "-" ] && cmd+=(-u TZ) || cmd+=(TZ="$tz")
  cmd+=(LD_PRELOAD="$fake" FAKE_KERNEL_LOG="$tmp/log" FAKE_KERNEL_UTC="$utc"
        FAKE_KERNEL_ZONE="$zone" "${vars[@]}")
  cmd+=("${drop[@]}" "$corvel" "${args[@]}")
  case $mode in
    tty) "$with_tty" "${cmd[@]}" >"$tmp/out" 2>"$tmp/err"; status=$? ;;
    pipe) "$with_tty" "${cmd[@]}" 2>"$tmp/err" | cat >"$tmp/out"; status=${PIPESTATUS[0]} ;;
    detached) setsid -w "${cmd[@]}" >"$tmp/out" 2>"$tmp/err" </dev/null; status=$? ;;
  esac
  grep -qx loaded "$tmp/log" || { failed "fake kernel not loaded"; exit 1; }
  if grep -qx time "$tmp/log"; then failed "corvel tried to write the time"; fi
}

# run_sim MODE UTC ZONE TZ: the same run on the simulated clock.
run_sim() {
  local mode=$1 utc=$2 zone=$3 tz=$4
  local clock
  clock=$(date -u -d "@$((utc - zone * 60))" '+%Y-%m-%d %H:%M:%S')
  local cmd=(env)
  [ "$tz" == "-" ] && cmd+=(-u TZ) || cmd+=(TZ="$tz")
  cmd+=(CORVEL_SIM_CLOCK="$clock.00" CORVEL_SIM_ZONE="$zone")
  [ "$mode" == detached ] && cmd+=(CORVEL_SIM_DETACHED=1)
  "${cmd[@]}" "$sim" >"$tmp/sim" 2>"$tmp/simerr"
  sim_status=$?
  sim_zone=$(sed -n 's/.* zone \(-\?[0-9]*\) writes .*/\1/p' "$tmp/simerr")
  sed '$d' "$tmp/simerr" >"$tmp/simerr-run"  # all but the clock line
}

zone_writes() { grep '^zone ' "$tmp/log" | cut -d' ' -f2 | paste -sd' '; }

utc() { date -u -d "$1" +%s; }
us=EST5EDT
eu='CET-1CEST,3,-1,0,7200,10,-1,0,10800,3600'
au='AEST-10AEDT,10,1,0,7200,4,1,0,10800,3600'

# Same bytes, status and final zone as the simulated program.
cases=(
  "$(utc '2025-07-15 14:30:12') 300 $us"
  "$(utc '2025-01-15 17:00') 300 $us"
  "$(utc '2025-03-09 06:59:59') 300 $us"
  "$(utc '2025-03-09 07:00') 300 $us"
  "$(utc '2025-11-02 05:59') 240 $us"
  "$(utc '2025-11-02 06:00') 240 $us"
  "$(utc '2026-12-16 15:30') 0 $eu"
  "$(utc '2026-03-29 01:00') -60 $eu"
  "$(utc '2025-01-15 00:00') -600 $au"
  "$(utc '2025-06-10 00:00') -660 $au"
  "$(utc '2025-07-15 14:30') 300 -"
  "$(utc '2025-07-15 14:30') -1 JST-9JDT,4,1,0,0,4,1,0,0,3600"
  "$(utc '2025-07-15 14:30') 300 EST5EDT,13,2,7,7200,11,0,0,90000"
  "$(utc '2000-02-29 23:59:59') 0 GMT0BST"
)
# agree MODE UTC ZONE TZ: the real run and the simulated one agree.
agree() {
  local mode=$1 t=$2 z=$3 tz=$4 last
  run_fake "$mode" "$t" "$z" "$tz"
  run_sim "$mode" "$t" "$z" "$tz"
  check "report $mode $t $z $tz" "$(cat -A "$tmp/sim")" "$(cat -A "$tmp/out")"
  check "status $mode $t $z $tz" "$sim_status" "$status"
  check "stderr $mode $t $z $tz" "$(cat "$tmp/simerr-run")" "$(cat "$tmp/err")"
  last=$(zone_writes | awk '{print $NF}')
  check "final zone $mode $t $z $tz" "$sim_zone" "${last:-$z}"
}
for c in "${cases[@]}"; do
  read -r t z tz <<<"$c"
  for mode in tty detached pipe; do
    agree "$mode" "$t" "$z" "$tz"
  done
done

# A value whose parse reaches the 64-character window: in error, nothing set.
long="CET-1$(printf 'S%.0s' $(seq 31)),3,-1,0,7200,10,-1,0,10800,3600"
check "long value length" 67 "${#long}"
run_fake detached "$(utc '2026-07-01 12:00')" 0 "$long"
check "long value status" 2 "$status"
check "long value writes" "" "$(zone_writes)"
check "long value stderr" "corvel: TZ is in error; the time zone was not set" "$(cat "$tmp/err")"
run_fake tty "$(utc '2026-07-01 12:00')" 0 "$long"
grep -q 'ERROR IN TZ STRING: TZ is longer than 64 characters' "$tmp/out" || failed "long value: no line names the limit"
check "long value writes (tty)" "" "$(zone_writes)"

# Base zones from -20 to 20 hours: the kernel takes 15 hours either way at
# most, and the simulated clock refuses the same, byte for byte.
t=$(utc '2026-12-16 15:30')
for h in $(seq -20 20) 15:01 -15:01 14:59; do
  tz="X${h}X,1,0,1,0,1,0,1,60,0"
  for mode in tty detached; do
    agree "$mode" "$t" 300 "$tz"
  done
  hours=${h%%:*}
  if [ "${hours#-}" -gt 15 ] || [ "$h" == 15:01 ] || [ "$h" == -15:01 ]; then
    check "refused $tz" 1 "$status"
  else
    check "set $tz" 0 "$status"
  fi
done

# The guard before the first write from zone 0; one write otherwise; none
# when the zone already matches.
summer=$(utc '2025-07-15 14:30')
run_fake detached "$summer" 0 "$us"
check "guard from zone 0" "0 240" "$(zone_writes)"
run_fake detached "$summer" 300 "$us"
check "single write" "240" "$(zone_writes)"
run_fake detached "$summer" 240 "$us"
check "no write when set" "" "$(zone_writes)"
check "no write status" 0 "$status"
grep -q ' dst [^0]' "$tmp/log" && failed "tz_dsttime must be 0"

# Refusals: reported even when detached, status 1.
run_fake detached "$summer" 300 "$us" FAKE_KERNEL_REFUSE=EPERM
check "EPERM status" 1 "$status"
check "EPERM stderr" "corvel: Time zone could not be set to -0400: Operation not permitted" \
  "$(cat "$tmp/err")"
check "EPERM line" "Time zone could not be set to -0400: Operation not permitted" \
  "$(tail -n 1 "$tmp/out" | tr -d '\r')"
run_fake tty "$summer" 300 "$us" FAKE_KERNEL_REFUSE=EINVAL
check "EINVAL status" 1 "$status"
grep -q $'^Time zone could not be set to -0400: out of range\r$' "$tmp/out" ||
  failed "EINVAL line"
grep -q $'^Summer time  ends  at 02:00, Sunday 2 Nov 2025\r$' "$tmp/out" ||
  failed "transitions after a refusal"
run_fake detached "$summer" 300 "X-16Y"
check "kernel range status" 1 "$status"
check "kernel range line" "Time zone could not be set to +1700: out of range" \
  "$(tail -n 1 "$tmp/out" | tr -d '\r')"
check "kernel range leaves zone" "" "$(zone_writes)"

# Arguments change nothing.
run_fake tty "$summer" 300 "$us"
cp "$tmp/out" "$tmp/plain"
run_fake tty "$summer" 300 "$us" -- --help -x 'two words' ''
check "arguments ignored" "$(cat -A "$tmp/plain")" "$(cat -A "$tmp/out")"

# A SIGTERM that arrives during the zone write ends the process only after it.
run_fake detached "$summer" 300 "$us" FAKE_KERNEL_SIGTERM=1
check "SIGTERM status" 143 "$status"
check "SIGTERM after the write" "240" "$(zone_writes)"
grep -q "Time zone has been set" "$tmp/out" && failed "ran on after SIGTERM"

# A reader that has gone away does not stop the zone from being set.
: >"$tmp/log"
env LD_PRELOAD="$fake" FAKE_KERNEL_LOG="$tmp/log" FAKE_KERNEL_UTC="$summer" FAKE_KERNEL_ZONE=300 \
  TZ="$us" "${drop[@]}" "$with_tty" "$corvel" | true
check "closed reader" "240" "$(zone_writes)"

# The real kernel, without the right to set its zone: refused, status 1,
# and the machine's zone as it was.
if [ ${#drop[@]} -gt 0 ]; then
  caps=$("${drop[@]}" grep CapEff /proc/self/status | awk '{print $2}')
  if (( (16#$caps >> 25) & 1 )); then
    failed "CAP_SYS_TIME still effective; real-kernel run skipped"
  else
    before=$("${drop[@]}" env -u TZ "$corvel" | sed -n 's/^The current time zone setting is //p')
    # A zone other than the current one, so that a write is attempted.
    cur=$(tr -d '\r' <<<"$before")
    tz='X0:60Y,1,0,1,0,2,0,1,0,0'
    [ "$cur" == "-0001" ] && tz='X0:120Y,1,0,1,0,2,0,1,0,0'
    TZ=$tz setsid -w "${drop[@]}" "$corvel" >"$tmp/out" </dev/null
    check "real kernel status" 1 $?
    grep -q "^Time zone could not be set to .*: Operation not permitted" "$tmp/out" ||
      failed "real kernel refusal line: $(cat "$tmp/out")"
    after=$("${drop[@]}" env -u TZ "$corvel" | sed -n 's/^The current time zone setting is //p')
    check "real kernel zone unchanged" "$before" "$after"
  fi
fi

[ $fail == 0 ] && echo "linux end-to-end: all passed"
exit $fail

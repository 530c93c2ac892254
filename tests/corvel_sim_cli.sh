#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# corvel-sim's command interface: environment in, report and clock line out.
set -u
sim=$1
# shellcheck source=tests/test_lib.sh
. "$(dirname "$0")/test_lib.sh"
with_tmp
check() {  # name, expected, actual
  if [ "$2" != "$3" ]; then
    printf 'FAIL %s\nexpected: %q\nactual:   %q\n' "$1" "$2" "$3"
    fail=1
  fi
}

TZ=EST5EDT CORVEL_SIM_CLOCK='2025-07-15 10:30:12.34' CORVEL_SIM_ZONE=300 "$sim" >"$tmp/out" 2>"$tmp/err"
check status 0 $?
check stderr 'clock 2025-07-15 10:30:12.34 zone 240 writes 1' "$(cat "$tmp/err")"
check report-lines 13 "$(grep -c $'\r$' "$tmp/out")"
check first-line '' "$(head -n 1 "$tmp/out" | tr -d '\r')"

env -u TZ CORVEL_SIM_CLOCK='2025-07-15 10:30' CORVEL_SIM_DETACHED=1 "$sim" >"$tmp/out" 2>"$tmp/err"
check undefined-status 2 $?
check undefined-err $'corvel: TZ is undefined; the time zone was not set\nclock 2025-07-15 10:30:00.00 zone -1 writes 0' "$(cat "$tmp/err")"
check undefined-out $'\r\nCorvel version 09\r\nThe current time zone setting is undefined\r' "$(cat "$tmp/out")"

# A report that cannot be written is not lost in silence.
TZ=EST5EDT CORVEL_SIM_CLOCK='2025-07-15 10:30' "$sim" >/dev/full 2>"$tmp/err"
check full-status 4 $?
check full-err $'clock 2025-07-15 10:30:00.00 zone 240 writes 1\ncorvel-sim: standard output: write error: No space left on device' "$(cat "$tmp/err")"

TZ=X-546:-8Y CORVEL_SIM_CLOCK='2025-07-15 10:30' CORVEL_SIM_DETACHED=1 "$sim" >/dev/null 2>"$tmp/err"
check refused-status 1 $?
check refused-err $'corvel: Time zone could not be set to +54652: out of range\nclock 2025-07-15 10:30:00.00 zone -1 writes 0' "$(cat "$tmp/err")"
TZ=EST5EDT,13 CORVEL_SIM_CLOCK='2025-07-15 10:30' "$sim" >/dev/null 2>"$tmp/err"
check error-status 2 $?
check error-err-interactive 'clock 2025-07-15 10:30:00.00 zone -1 writes 0' "$(cat "$tmp/err")"
TZ=EST5EDT,13 CORVEL_SIM_CLOCK='2025-07-15 10:30' CORVEL_SIM_DETACHED=1 "$sim" >/dev/null 2>"$tmp/err"
check error-err $'corvel: TZ is in error; the time zone was not set\nclock 2025-07-15 10:30:00.00 zone -1 writes 0' "$(cat "$tmp/err")"
TZ=JST-9JDT,4,1,0,0,4,1,0,0,3600 CORVEL_SIM_CLOCK='2025-07-15 10:30' CORVEL_SIM_DETACHED=1 "$sim" >/dev/null 2>"$tmp/err"
check disabled-status 0 $?

for bad in 'CORVEL_SIM_CLOCK=2025-02-29 10:30' 'CORVEL_SIM_CLOCK=2025-07-15 24:00' \
           'CORVEL_SIM_CLOCK=2025-07-15 10:30:60' 'CORVEL_SIM_CLOCK=2025-07-15T10:30' \
           'CORVEL_SIM_CLOCK=2025-07-15 10:30:00.1' 'CORVEL_SIM_ZONE=32768' 'CORVEL_SIM_ZONE=3x' \
           'CORVEL_SIM_ZONE=' 'CORVEL_SIM_ZONE= 3' 'CORVEL_SIM_ZONE=-' 'CORVEL_SIM_ZONE=1234567' \
           'CORVEL_SIM_ZONE=-32769' 'CORVEL_SIM_DETACHED=yes'; do
  env TZ=EST5EDT CORVEL_SIM_CLOCK='2025-07-15 10:30' "$bad" "$sim" >"$tmp/out" 2>"$tmp/err"
  check "status for $bad" 3 $?
  check "stdout for $bad" '' "$(cat "$tmp/out")"
  grep -q "${bad%%=*}" "$tmp/err" || { echo "FAIL message for $bad does not name the variable"; fail=1; }
done
env -u CORVEL_SIM_CLOCK TZ=EST5EDT "$sim" >"$tmp/out" 2>"$tmp/err"
check missing-clock 3 $?
check missing-clock-named "corvel-sim: CORVEL_SIM_CLOCK is not set: it gives the simulated clock's local date and time, as in CORVEL_SIM_CLOCK='2027-03-14 02:30' TZ=EST5EDT corvel-sim" "$(head -n 1 "$tmp/err")"

# Zone bounds and signs; an empty CORVEL_SIM_DETACHED is interactive.
for zone in -32768 32767 +300 -0; do
  TZ=JST-9JDT,4,1,0,0,4,1,0,0,3600 CORVEL_SIM_CLOCK='2025-07-15 10:30' CORVEL_SIM_ZONE=$zone \
    CORVEL_SIM_DETACHED= "$sim" >"$tmp/out" 2>"$tmp/err"
  check "zone $zone" "clock 2025-07-15 10:30:00.00 zone $((zone)) writes 0" "$(cat "$tmp/err")"
  grep -q "^It is now" "$tmp/out" || { echo "FAIL empty CORVEL_SIM_DETACHED is not interactive"; fail=1; }
done
# Options: --help and --version on standard output, no run; anything else
# is a usage error, with no run either.
for h in -h --help; do
  env -u CORVEL_SIM_CLOCK "$sim" $h >"$tmp/out" 2>"$tmp/err"
  check "help-status $h" 0 $?
  check "help-first $h" 'usage: corvel-sim [-h | --help | --version]' "$(head -n 1 "$tmp/out")"
  grep -q CORVEL_SIM_CLOCK "$tmp/out" || { echo "FAIL $h does not name CORVEL_SIM_CLOCK"; fail=1; }
  check "help-stderr $h" '' "$(cat "$tmp/err")"
done
check version "corvel-sim 0.10" "$("$sim" --version)"
for args in -x --zone=1 extra "--help --version"; do
  # shellcheck disable=SC2086
  TZ=EST5EDT CORVEL_SIM_CLOCK='2025-07-15 10:30' "$sim" $args >"$tmp/out" 2>"$tmp/err"
  check "usage status for $args" 64 $?
  check "usage stdout for $args" '' "$(cat "$tmp/out")"
  check "usage line for $args" 'usage: corvel-sim [-h | --help | --version]' "$(tail -n 1 "$tmp/err")"
done
# The message names what was wrong.
"$sim" --zone=1 2>"$tmp/err"
check unknown-option-named 'corvel-sim: --zone=1: unknown option' "$(head -n 1 "$tmp/err")"

# The simulated kernel takes 15 hours either way, as Linux does.
for c in "X-15X,1,0,1,0,1,0,1,60,0|0|-900" "X15X,1,0,1,0,1,0,1,60,0|0|900" \
         "X-15:01X,1,0,1,0,1,0,1,60,0|1|300" "X16X,1,0,1,0,1,0,1,60,0|1|300"; do
  IFS='|' read -r tz status zone <<<"$c"
  TZ=$tz CORVEL_SIM_CLOCK='2025-07-15 10:30' CORVEL_SIM_ZONE=300 CORVEL_SIM_DETACHED=1 "$sim" \
    >/dev/null 2>"$tmp/err"
  check "kernel range status $tz" "$status" $?
  check "kernel range zone $tz" "$zone" "$(sed -n 's/.* zone \(-\?[0-9]*\) writes.*/\1/p' "$tmp/err")"
done
exit $fail

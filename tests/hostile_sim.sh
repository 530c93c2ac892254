#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Random hostile TZ values and dates through two builds of corvel-sim (say,
# the ordinary one and one with sanitizers): both must survive, and agree
# byte for byte on the report, the clock line and the exit status.
set -u
plain=$1 checked=$2 count=${3:-2000}
# shellcheck source=tests/test_lib.sh
. "$(dirname "$0")/test_lib.sh"
with_tmp
pieces=(EST 5 -5 +5 : , ,, - + 99999999999999999999 EDT 3 -1 0 7200 86399 86400 11 4 -4 31 32 3600
        $'\n' $'\r' ' ' 546 547 :8 :-9 x)
for ((i = 0; i < count; i++)); do
  tz=""
  if ((RANDOM % 4 == 0)); then
    # Raw bytes (the environment cannot hold a NUL).
    tz=$(head -c $((RANDOM % 120)) /dev/urandom | tr -d '\0')
  else
    for ((j = RANDOM % 24; j > 0; j--)); do tz+=${pieces[RANDOM % ${#pieces[@]}]}; done
  fi
  printf -v clock '%04d-%02d-%02d %02d:%02d:%02d.%02d' $((1980 + RANDOM % 120)) $((1 + RANDOM % 12)) \
    $((1 + RANDOM % 28)) $((RANDOM % 24)) $((RANDOM % 60)) $((RANDOM % 60)) $((RANDOM % 100))
  zone=$((RANDOM % 1801 - 900))
  detached=$((RANDOM % 2))
  undefined=$((RANDOM % 8 == 0))
  for build in plain checked; do
    bin=${!build}
    if ((undefined)); then
      env -u TZ CORVEL_SIM_CLOCK="$clock" CORVEL_SIM_ZONE=$zone CORVEL_SIM_DETACHED=$detached \
        "$bin" >"$tmp/$build.out" 2>"$tmp/$build.err"
    else
      TZ=$tz CORVEL_SIM_CLOCK="$clock" CORVEL_SIM_ZONE=$zone CORVEL_SIM_DETACHED=$detached \
        "$bin" >"$tmp/$build.out" 2>"$tmp/$build.err"
    fi
    echo $? >>"$tmp/$build.out"
  done
  if ! cmp -s "$tmp/plain.out" "$tmp/checked.out" || ! cmp -s "$tmp/plain.err" "$tmp/checked.err"; then
    printf 'FAIL TZ=%q clock=%q zone=%s detached=%s\n' "$tz" "$clock" "$zone" "$detached"
    diff <(cat -A "$tmp/plain.out" "$tmp/plain.err") <(cat -A "$tmp/checked.out" "$tmp/checked.err") | head -20
    fail=1
    break
  fi
done
[ $fail == 0 ] && echo "hostile corvel-sim: $count runs agree"
exit $fail

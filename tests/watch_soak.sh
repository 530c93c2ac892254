#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# corvel-tz --watch in a storm, on the fake kernel: hundreds of steps of the
# clock back and forth across seasons, some while its program runs, some
# while a replaced zone file settles, and now and then a step to just
# before a change of offset, which it must meet at the instant. At the end
# it still runs, the zone is the one of the moment, and each change of the
# kernel zone was reported once, in order.
#   watch_soak.sh CORVEL-TZ FAKE-KERNEL [STEPS]
set -u
tz=$1 fake=$2 steps=${3:-300}
# shellcheck source=tests/test_lib.sh
. "$(dirname "$0")/test_lib.sh"
own_machine "$@"
# shellcheck source=tests/e2e_lib.sh
. "$(dirname "$0")/e2e_lib.sh"

utc() { date -u -d "$1" +%s; }
winter=$(utc '2027-01-15 12:00')
summer=$(utc '2027-07-15 12:00')
spring_us=$(utc '2027-03-14 07:00')  # EST5EDT: 2:00 EST becomes 3:00 EDT
us='EST5EDT,M3.2.0,M11.1.0'
europe='CET-1CEST,M3.5.0,M10.5.0/3'

# A new clock or zone file arrives whole, by a rename: the fake kernel's
# clock steps at the rename, as a settimeofday would.
set_clock() { printf '%s\n' "$1" >"$tmp/clock.new" && mv "$tmp/clock.new" "$tmp/clock"; }
set_zone() { printf '%s\n' "$1" >"$tmp/TZ.new" && mv "$tmp/TZ.new" "$tmp/TZ"; }

# Up to 5 s for the fake kernel's zone to be $1.
zone_is() { [ "$(cat "$tmp/state")" == "$1" ]; }
wait_state() { wait_until zone_is "$1"; }
# A replaced zone file read and its round done (the program has run more
# than $1 times), and the process back in its wait.
runs_past() { [ "$(wc -l <"$tmp/runs")" -gt "$1" ]; }
wait_zone_file_taken() {
  wait_until runs_past "$1"
  wait_idle "$pid"
}

cat >"$tmp/prog" <<'END'
#!/bin/sh
sleep 0.03
echo run >>"$PROG_LOG"
END
chmod +x "$tmp/prog"
mkdir -p "$tmp/run"
set_clock "$winter"
set_zone "$us"
zone_value=$us
echo 0 >"$tmp/state"

env -u TZ FAKE_KERNEL_STATE="$tmp/state" FAKE_KERNEL_LOG="$tmp/kernel.log" \
  FAKE_KERNEL_CLOCK="$tmp/clock" LD_PRELOAD="$fake" PROG_LOG="$tmp/runs" \
  RUNTIME_DIRECTORY="$tmp/run" \
  "$tz" "$tmp/TZ" --watch "$tmp/prog" >"$tmp/out" 2>"$tmp/err" &
pid=$!
wait_idle "$pid" || failed "--watch never came to wait"

instants=0
for i in $(seq 1 "$steps"); do
  if [ $((i % 75)) == 0 ]; then
    # Two seconds before spring's change in New York: the zone must change
    # at the instant, with nothing else going on.
    if [ "$zone_value" != "$us" ]; then
      before=$(wc -l <"$tmp/runs")
      set_zone "$us"
      zone_value=$us
      wait_zone_file_taken "$before"
    fi
    set_clock $((spring_us - 2))
    wait_state 240 || failed "step $i: the change at the instant: zone $(cat "$tmp/state"), not 240"
    instants=$((instants + 1))
    continue
  fi
  # Anywhere in a winter or summer month, well away from any change.
  if [ $((RANDOM % 2)) == 0 ]; then base=$winter; else base=$summer; fi
  when=$((base + RANDOM * 60))
  case $((RANDOM % 8)) in
    0)
      # A new zone, and the step while the file settles.
      if [ "$zone_value" == "$us" ]; then zone_value=$europe; else zone_value=$us; fi
      set_zone "$zone_value"
      sleep "0.0$((RANDOM % 6))"
      set_clock "$when"
      ;;
    1)
      # Two steps at once.
      set_clock $((when + 86400 * 30))
      set_clock "$when"
      ;;
    *) set_clock "$when" ;;
  esac
  sleep "0.0$((RANDOM % 7))"
done

# One last step to a known moment, then quiet.
final=$((summer + 3600))
set_clock "$final"
# The zone of the moment, as the C library reads the zone file's value.
offset=$(TZ=$zone_value date -d "@$((final + 2))" +%z)
sign=${offset:0:1} hours=$((10#${offset:1:2})) minutes=$((10#${offset:3:2}))
expected=$((hours * 60 + minutes))
[ "$sign" == + ] && expected=$((-expected))
wait_state "$expected"
wait_idle "$pid"

if ! kill -0 "$pid" 2>/dev/null; then
  failed "--watch ended: $(tail -n 5 "$tmp/err")"
  pid=
fi
[ "$(cat "$tmp/state")" == "$expected" ] ||
  failed "the zone at the end: $(cat "$tmp/state"), not $expected ($zone_value)"
grep -v 'changed from' "$tmp/err" | grep . && failed "lines other than changes (above)"

# Each change of the kernel's zone, in the order the fake kernel saw them
# (a field that reads 0 is first set to 0, which is no change)...
changes=$(awk '$1 == "zone" { if ($2 != last) print $2; last = $2 }' "$tmp/kernel.log" |
  sed '1{/^0$/d}' | paste -sd' ')
# ...and the zones the reports changed to, in minutes west; each report
# starts where the one before it ended.
reported=
previous=-0000
chained=1
while IFS= read -r line; do
  from=$(sed -n 's/.* changed from \([-+][0-9]*\) to .*/\1/p' <<<"$line")
  to=$(sed -n 's/.* to \([-+][0-9]*\) (.*/\1/p' <<<"$line")
  [ "$from" == "$previous" ] || chained=0
  [ "$from" != "$to" ] || chained=0
  previous=$to
  west=$((10#${to:1:2} * 60 + 10#${to:3:2}))
  [ "${to:0:1}" == + ] && west=$((-west))
  reported+="${reported:+ }$west"
done < <(grep 'changed from' "$tmp/err")
[ $chained == 1 ] || failed "reports that do not follow one another: $(grep -c . "$tmp/err") lines"
[ "$reported" == "$changes" ] ||
  failed "reports ($reported) are not the kernel's changes ($changes)"
[ "$instants" -gt 0 ] || failed "no instant was met"

if [ -n "$pid" ]; then
  kill -TERM "$pid"
  wait "$pid"
  status=$?
  pid=
  [ $status == 0 ] || failed "SIGTERM: status $status"
fi

echo "watch_soak: $steps steps, $(wc -l <"$tmp/runs") runs, $(wc -w <<<"$changes") changes, $instants instants met"
[ $fail == 0 ] && echo "watch_soak: all passed"
exit $fail

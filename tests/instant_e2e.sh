#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# corvel-tz --exec started just before a change of offset waits for its
# instant, on the real clock, and runs the program then; a change further
# ahead, or --set, does not wait; SIGTERM during the wait ends it with 0.
# The right to set the zone is dropped: nothing here can change this
# machine's zone, and the program runs all the same.
#   instant_e2e.sh CORVEL-TZ ZIC FAKE-KERNEL
set -u
tz=$(realpath "$1") zic=$2 fake=$(realpath "$3")
# shellcheck source=tests/e2e_lib.sh
. "$(dirname "$0")/e2e_lib.sh"
cat >"$tmp/prog" <<'END'
#!/bin/sh
date +%s.%N >"$PROG_AT"
END
chmod +x "$tmp/prog"

# A zone file, made by zic, that goes from UTC to UTC+1 AHEAD seconds from
# now, to the second: corvel-tz reads when its changes come from the file.
zone_at() {
  local at=$(( $(date +%s) + $1 ))
  printf 'Zone Test 0 - UTC %s\n\t1:00 - PLUS\n' "$(date -u -d "@$at" '+%Y %b %d %H:%M:%Su')" \
    >"$tmp/test.zi"
  rm -rf "$tmp/zones"
  "$zic" -d "$tmp/zones" "$tmp/test.zi" || failed "zic refused $(cat "$tmp/test.zi")"
  echo "$at" >"$tmp/instant"
}
run() {  # run MODE AHEAD: seconds from the start to the program's run
  local t0
  zone_at "$2"
  t0=$(date +%s.%N)
  rm -f "$tmp/at"
  PROG_AT=$tmp/at setpriv --bounding-set=-sys_time "$tz" "$tmp/zones/Test" "$1" "$tmp/prog" \
    >"$tmp/out" 2>&1
  echo $? >"$tmp/rc"
  awk -v a="$t0" -v b="$(cat "$tmp/at" 2>/dev/null || echo 0)" 'BEGIN { printf "%.3f", b - a }'
}

took=$(run --exec 3)
instant=$(cat "$tmp/instant")
ran=$(cat "$tmp/at" 2>/dev/null || echo 0)
awk -v r="$ran" -v i="$instant" 'BEGIN { exit !(r >= i && r < i + 1) }' ||
  failed "a change 3 s ahead: the program ran at $ran, not in the second from $instant (took $took s; $(cat "$tmp/out"))"
[ "$(cat "$tmp/rc")" = 0 ] || failed "a change 3 s ahead: exit $(cat "$tmp/rc")"

took=$(run --exec 45)
awk -v t="$took" 'BEGIN { exit !(t < 2) }' || failed "a change 45 s ahead: waited $took s"

zone_at 3
t0=$(date +%s.%N)
setpriv --bounding-set=-sys_time "$tz" --set "$tmp/zones/Test" >/dev/null 2>&1
took=$(awk -v a="$t0" -v b="$(date +%s.%N)" 'BEGIN { printf "%.3f", b - a }')
awk -v t="$took" 'BEGIN { exit !(t < 2) }' || failed "--set waited $took s"

zone_at 20
PROG_AT=$tmp/at setpriv --bounding-set=-sys_time "$tz" "$tmp/zones/Test" --exec "$tmp/prog" \
  >/dev/null 2>&1 &
pid=$!
wait_idle "$pid" || failed "--exec is not waiting for the instant"
t0=$(date +%s.%N)
kill -TERM "$pid"
wait "$pid"
rc=$?
pid=
took=$(awk -v a="$t0" -v b="$(date +%s.%N)" 'BEGIN { printf "%.3f", b - a }')
[ "$rc" = 0 ] && awk -v t="$took" 'BEGIN { exit !(t < 2) }' ||
  failed "SIGTERM while waiting: exit $rc after $took s"

# On the fake kernel's zone (the real clock): a field that holds another
# zone than this moment's is set first, then the change's zone at its
# instant, each with its run of the program and its line.
zone_at 3
echo 300 >"$tmp/state"
: >"$tmp/log"
PROG_AT=$tmp/at LD_PRELOAD=$fake FAKE_KERNEL_REAL_CLOCK=1 FAKE_KERNEL_STATE=$tmp/state \
  FAKE_KERNEL_LOG=$tmp/log "$tz" "$tmp/zones/Test" --exec "$tmp/prog" >/dev/null 2>"$tmp/err"
rc=$?
instant=$(cat "$tmp/instant")
ran=$(cat "$tmp/at" 2>/dev/null || echo 0)
[ "$rc" = 0 ] || failed "fake kernel: exit $rc ($(cat "$tmp/err"))"
# The zones written, each once however many writes it took.
check_log=$(awk '$1 == "zone" { print $2 }' "$tmp/log" | uniq | paste -sd,)
[ "$check_log" = "0,-60" ] || failed "fake kernel: zones written '$check_log', not '0,-60'"
[ "$(cat "$tmp/state")" = -60 ] || failed "fake kernel: zone $(cat "$tmp/state") at the end"
[ "$(grep -c 'the kernel time zone changed' "$tmp/err")" = 2 ] ||
  failed "fake kernel: not one line each change: $(cat "$tmp/err")"
grep -q 'changed from -0500 to -0000' "$tmp/err" && grep -q 'changed from -0000 to +0100' "$tmp/err" ||
  failed "fake kernel: the lines: $(cat "$tmp/err")"
awk -v r="$ran" -v i="$instant" 'BEGIN { exit !(r >= i && r < i + 1) }' ||
  failed "fake kernel: the last run at $ran, not in the second from $instant"

[ $fail = 0 ] && echo "instant_e2e: every case passed"
exit $fail

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# corvel as the timer runs it, replayed on the fake kernel clock: a run every
# five minutes for an hour either side of each transition of real zones in
# 2027 and 2028, with the TZ value corvel-tz gives for the zone. After every
# run the kernel zone must be the offset that the system's tz database gives
# for that instant, and it must change once per transition. From a zone of 0
# (just after boot), two runs must land on the true zone.
#
# The transitions and the offsets come from zdump, that is from the
# installed tz database, never from corvel's rules.
set -u
corvel=$1 fake=$2 corvel_tz=$3
# The zones, as one argument (CTest runs two halves side by side).
zones=${4:-America/New_York America/St_Johns America/Chicago Europe/Berlin Europe/London \
Europe/Dublin Australia/Sydney Australia/Adelaide Australia/Lord_Howe Pacific/Chatham}
# shellcheck source=tests/test_lib.sh
. "$(dirname "$0")/test_lib.sh"
with_tmp

drop=(setpriv --bounding-set=-sys_time)
if ! "${drop[@]}" true 2>/dev/null; then
  drop=()
  [ "$(id -u)" != 0 ] || { echo "cannot drop CAP_SYS_TIME as root; refusing to run"; exit 1; }
fi
[ -d /usr/share/zoneinfo/America ] || { echo "no tz database (tzdata) installed"; exit 1; }

# run UTC ZONE TZ: one detached run; prints the kernel zone afterwards.
run() {
  : >"$tmp/log"
  env TZ="$3" LD_PRELOAD="$fake" FAKE_KERNEL_LOG="$tmp/log" FAKE_KERNEL_UTC="$1" \
    FAKE_KERNEL_ZONE="$2" setsid -w "${drop[@]}" "$corvel" >/dev/null 2>&1 </dev/null
  grep -qx loaded "$tmp/log" || { echo "fake kernel not loaded"; exit 1; }
  local last
  last=$(sed -n 's/^zone \(-\?[0-9]*\) .*/\1/p' "$tmp/log" | tail -n 1)
  echo "${last:-$2}"
}

# Lines "UTC-seconds zone-before zone-after" (minutes west) for each
# transition of a zone in 2027 and 2028.
transitions() {
  zdump -v -c 2027,2029 "$1" | awk '$7 == "UT" && $NF ~ /^gmtoff=/ {
      split($NF, g, "="); print $3, $4, $5, $6, -g[2] / 60 }' |
    while read -r mon day time year west; do
      if [[ $time == *:59 ]]; then before=$west; continue; fi
      echo "$(date -u -d "$mon $day $time $year UTC" +%s) $before $west"
    done
}

# A zone that a newer tz database makes inexpressible (a country that
# changes its rules) is left out, as long as most of them are replayed.
replayed=0
for name in $zones; do
  tz=$("$corvel_tz" "$name" 2>"$tmp/refusal")
  case $? in
    0) replayed=$((replayed + 1)) ;;
    1) echo "left out: $(cat "$tmp/refusal")"; continue ;;
    *) failed "corvel-tz $name: $(cat "$tmp/refusal")"; continue ;;
  esac
  count=0
  while read -r t before after; do
    count=$((count + 1))
    kernel=$before
    changes=0
    for ((s = t - 3600; s <= t + 3600; s += 300)); do
      previous=$kernel
      kernel=$(run "$s" "$kernel" "$tz")
      [ "$kernel" != "$previous" ] && changes=$((changes + 1))
      want=$before
      ((s >= t)) && want=$after
      [ "$kernel" == "$want" ] ||
        failed "$name ($tz) at $(date -u -d "@$s" '+%F %T') UTC: zone $kernel, expected $want"
    done
    [ $changes == 1 ] || failed "$name around $(date -u -d "@$t"): $changes zone changes"
    # Just after boot the zone reads 0 and the first run decides on UTC.
    for s in $((t - 1800)) $((t - 60)) "$t" $((t + 1800)); do
      want=$before
      ((s >= t)) && want=$after
      first=$(run "$s" 0 "$tz")
      second=$(run "$s" "$first" "$tz")
      [ "$second" == "$want" ] ||
        failed "$name from zone 0 at $(date -u -d "@$s"): $first then $second, expected $want"
    done
  done < <(transitions "$name")
  [ $count == 4 ] || failed "$name: $count transitions found in 2027 and 2028"
done

# Most of them: 8 of 10, 4 of 5.
total=$(wc -w <<<"$zones")
[ $((replayed * 5)) -ge $((total * 4)) ] || failed "only $replayed of $total zones replayed"
[ $fail == 0 ] && echo "timer replay: all passed"
exit $fail

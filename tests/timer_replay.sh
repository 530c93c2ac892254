#!/usr/bin/env bash
# corvel as the timer runs it, replayed on the fake kernel clock: a run every
# five minutes for an hour either side of each transition of real zones in
# the next two years. After every run the kernel zone must be the offset
# that the system's tz database gives for that instant, and it must change
# once per transition. From a zone of 0 (just after boot), two runs must land
# on the true zone at any instant.
#
# The transitions and the true offsets come from zdump and date, that is from
# the installed tz database, never from corvel's rules.
set -u
corvel=$1 fake=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
failed() { printf 'FAIL %s\n' "$*"; fail=1; }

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

# The zone the database gives, in minutes west of UTC.
true_zone() {
  local z
  z=$(TZ=":$1" date -d "@$2" +%z)
  local sign=${z:0:1} h=$((10#${z:1:2})) m=$((10#${z:3:2}))
  local east=$((h * 60 + m))
  [ "$sign" == "-" ] && echo "$east" || echo "$((-east))"
}

# Transition instants (UTC seconds) of a zone from 2027 to 2028.
transitions() {
  zdump -v -c 2027,2029 "$1" | awk '$5 ~ /:00$/ && $7 == "UT" {print $3, $4, $5, $6}' |
    while read -r mon day time year; do date -u -d "$mon $day $time $year UTC" +%s; done
}

zones=(
  "America/New_York EST5EDT"
  "America/St_Johns NST3:30NDT"
  "Europe/Berlin CET-1CEST,3,-1,0,7200,10,-1,0,10800,3600"
  "Europe/London GMT0BST,3,-1,0,3600,10,-1,0,7200,3600"
  "Australia/Sydney AEST-10AEDT,10,1,0,7200,4,1,0,10800,3600"
  "Australia/Adelaide ACST-9:30ACDT,10,1,0,7200,4,1,0,10800,3600"
  "Pacific/Chatham CHAST-12:45CHADT,9,-1,0,9900,4,1,0,13500,3600"
)
for entry in "${zones[@]}"; do
  read -r name tz <<<"$entry"
  count=0
  for t in $(transitions "$name"); do
    count=$((count + 1))
    kernel=$(true_zone "$name" $((t - 3600)))
    changes=0
    for ((s = t - 3600; s <= t + 3600; s += 300)); do
      before=$kernel
      kernel=$(run "$s" "$kernel" "$tz")
      [ "$kernel" != "$before" ] && changes=$((changes + 1))
      want=$(true_zone "$name" "$s")
      [ "$kernel" == "$want" ] ||
        failed "$name at $(date -u -d "@$s" '+%F %T') UTC: zone $kernel, expected $want"
    done
    [ $changes == 1 ] || failed "$name around $(date -u -d "@$t"): $changes zone changes"
    # Just after boot the zone reads 0 and the first run decides on UTC.
    for s in $((t - 1800)) $((t - 60)) "$t" $((t + 1800)); do
      want=$(true_zone "$name" "$s")
      first=$(run "$s" 0 "$tz")
      second=$(run "$s" "$first" "$tz")
      [ "$second" == "$want" ] ||
        failed "$name from zone 0 at $(date -u -d "@$s"): $first then $second, expected $want"
    done
  done
  [ $count == 4 ] || failed "$name: $count transitions found in 2027 and 2028"
done

[ $fail == 0 ] && echo "timer replay: all passed"
exit $fail

#!/usr/bin/env bash
# corvel-tz's command interface: names, paths, refusals, damaged files and
# options, each with its exit status and exactly one line on one stream.
set -u
tz=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
failed() { printf 'FAIL %s\n' "$*"; fail=1; }
# expect NAME STATUS STDOUT STDERR-PATTERN -- ARGS...
expect() {
  local name=$1 status=$2 out=$3 err=$4
  shift 5
  "$tz" "$@" >"$tmp/out" 2>"$tmp/err"
  local got=$?
  [ "$got" == "$status" ] || failed "$name: status $got, expected $status"
  [ "$(cat "$tmp/out")" == "$out" ] || failed "$name: stdout $(cat "$tmp/out")"
  if [ -z "$err" ]; then
    [ -s "$tmp/err" ] && failed "$name: stderr $(cat "$tmp/err")"
  else
    [ "$(wc -l <"$tmp/err")" == 1 ] && grep -q -- "$err" "$tmp/err" ||
      failed "$name: stderr $(cat "$tmp/err")"
  fi
}
[ -f /usr/share/zoneinfo/America/New_York ] || { echo "no tz database (tzdata) installed"; exit 1; }

us='EST5EDT,3,2,0,7200,11,1,0,7200,3600'
expect name 0 "$us" "" -- America/New_York
expect fixed 0 'JST-9JST,1,0,1,0,1,0,1,60,0' "" -- Asia/Tokyo
expect swapped 0 'GMT0IST,3,-1,0,3600,10,-1,0,7200,3600' "" -- Europe/Dublin
expect refused 1 "" "^corvel-tz: Asia/Jerusalem: a transition time outside 0 to 24 hours$" -- Asia/Jerusalem
expect missing 2 "" "^corvel-tz: /usr/share/zoneinfo/No/Such_Zone: No such file" -- No/Such_Zone
expect escape 2 "" "not a zone name inside the zone directory" -- ../../etc/passwd
expect escape-inside 2 "" "not a zone name inside the zone directory" -- America/../../../etc/passwd
expect absolute-missing 2 "" "^corvel-tz: /no/such/zone: No such file" -- /no/such/zone
expect empty 2 "" "not a zone name inside the zone directory" -- ''
expect not-tzif 2 "" "bad magic" -- /etc/passwd
expect directory 2 "" "Is a directory" -- America
expect help 0 "$("$tz" --help)" "" -- --help
grep -q '^usage: corvel-tz' <("$tz" --help) || failed "help text"
expect version 0 "corvel-tz 0.9" "" -- --version
expect option 2 "" "unknown option" -- -x
expect two 2 "" "at most one" -- America/New_York Europe/Berlin

# A path: it has a "/" and exists.
mkdir -p "$tmp/db/My"
cp /usr/share/zoneinfo/America/New_York "$tmp/db/My/Zone"
expect path 0 "$us" "" -- "$tmp/db/My/Zone"
(cd "$tmp/db" && "$tz" ./My/Zone >"$tmp/rel") && [ "$(cat "$tmp/rel")" == "$us" ] ||
  failed "relative path"
# A name under TZDIR.
TZDIR=$tmp/db expect tzdir 0 "$us" "" -- My/Zone
# Damaged: truncated, and a count that lies.
head -c 1000 /usr/share/zoneinfo/America/New_York >"$tmp/cut"
expect truncated 2 "" "truncated" -- "$tmp/cut"
cp /usr/share/zoneinfo/America/New_York "$tmp/lie"
printf '\177' | dd of="$tmp/lie" bs=1 seek=32 conv=notrunc 2>/dev/null
expect lying-count 2 "" "truncated" -- "$tmp/lie"

# No argument: the system's zone, the same as naming /etc/localtime.
"$tz" >"$tmp/a" 2>/dev/null; a=$?
"$tz" /etc/localtime >"$tmp/b" 2>/dev/null; b=$?
[ "$a" == "$b" ] && cmp -s "$tmp/a" "$tmp/b" || failed "no argument differs from /etc/localtime"

# Output that cannot be written is a failure.
"$tz" America/New_York >/dev/full 2>/dev/null && failed "a failed write reported success"

[ $fail == 0 ] && echo "corvel-tz: all passed"
exit $fail

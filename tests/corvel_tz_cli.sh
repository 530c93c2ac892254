#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# corvel-tz's command interface: names, paths, refusals, damaged files,
# options, values for one year and the launcher, each with its exit status
# and its lines on each stream.
set -u
tz=$1 FAKE_KERNEL=${2:-}
# shellcheck source=tests/test_lib.sh
. "$(dirname "$0")/test_lib.sh"
own_machine "$@"
with_tmp
# expect NAME STATUS STDOUT STDERR-PATTERN -- ARGS...: the pattern matches
# the first line of standard error, which has $errlines lines (default 1).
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
    [ "$(wc -l <"$tmp/err")" == "${errlines:-1}" ] && head -n 1 "$tmp/err" | grep -q -- "$err" ||
      failed "$name: stderr $(cat "$tmp/err")"
  fi
}
[ -f /usr/share/zoneinfo/America/New_York ] || { echo "no tz database (tzdata) installed"; exit 1; }

us='EST5EDT,3,2,0,7200,11,1,0,7200,3600'
expect name 0 "$us" "" -- America/New_York
expect fixed 0 'JST-9JST,1,0,1,0,1,0,1,60,0' "" -- Asia/Tokyo
expect swapped 0 'GMT0IST,3,-1,0,3600,10,-1,0,7200,3600' "" -- Europe/Dublin
errlines=2 expect refused 1 "" "^corvel-tz: Asia/Jerusalem: a transition time outside 0 to 24 hours$" -- Asia/Jerusalem
check_line() {  # name, expected, actual
  [ "$2" == "$3" ] || failed "$1: got '$3', expected '$2'"
}
check_line "the refusal's hint names the zone" \
  "corvel-tz: corvel can follow this zone instead (no TZ in /etc/default/corvel), or take a value exact for one year: corvel-tz --year Asia/Jerusalem" \
  "$(tail -n 1 "$tmp/err")"
expect missing 2 "" "^corvel-tz: /usr/share/zoneinfo/No/Such_Zone: No such file" -- No/Such_Zone
expect escape 2 "" "not a zone name inside the zone directory" -- ../../etc/passwd
expect escape-inside 2 "" "not a zone name inside the zone directory" -- America/../../../etc/passwd
expect absolute-missing 2 "" "^corvel-tz: /no/such/zone: No such file" -- /no/such/zone
expect empty 2 "" "not a zone name inside the zone directory" -- ''
expect not-tzif 2 "" "not a TZif file" -- /etc/passwd
expect directory 2 "" "Is a directory" -- America
expect help 0 "$("$tz" --help)" "" -- --help
grep -q '^usage: corvel-tz' <("$tz" --help) || failed "help text"
expect short-help 0 "$("$tz" --help)" "" -- -h
grep -q 'absolute path' <("$tz" --help) || failed "help says nothing of --exec's absolute path"
expect version 0 "corvel-tz 0.10" "" -- --version
# Wrong usage: the reason and the usage line, status 64.
errlines=9 expect option 64 "" "^corvel-tz: -x: unknown option$" -- -x
errlines=9 expect two 64 "" "one zone name or path at most" -- America/New_York Europe/Berlin
errlines=9 expect exec-relative 64 "" "must be an absolute path" -- --exec corvel
errlines=9 expect exec-nothing 64 "" "^corvel-tz: --exec needs a program$" -- --exec
errlines=9 expect year-and-exec 64 "" "^corvel-tz: --exec goes with no other option$" -- --year --exec /bin/true
errlines=9 expect watch-nothing 64 "" "^corvel-tz: --watch needs a program$" -- --watch
errlines=9 expect exec-and-watch 64 "" "^corvel-tz: --watch goes with no other option$" -- --set --watch /bin/true
errlines=9 expect status-and-set 64 "" "^corvel-tz: --set goes with no other option$" -- --status --set
errlines=9 expect json-alone 64 "" "^corvel-tz: --json: goes with --status alone$" -- --json
errlines=9 expect prometheus-and-check 64 "" "^corvel-tz: --prometheus: goes with --status alone$" -- --check --prometheus
errlines=9 expect json-and-prometheus 64 "" "^corvel-tz: --prometheus: one of --json and --prometheus at most$" -- --status --json --prometheus
errlines=9 expect check-and-status 64 "" "^corvel-tz: --status goes with no other option$" -- --check --status
# "--" ends the options: a name may then start with a dash.
expect end-of-options 2 "" "^corvel-tz: /usr/share/zoneinfo/-x: No such file" -- -- -x
expect after-end 0 "$us" "" -- -- America/New_York

# A value exact for one year: the instant in any of its forms, the year
# being the zone's local one.
jerusalem='IST-2IDT,3,0,26,7200,10,0,31,7200,3600'
expect year-date 0 "$jerusalem" "" -- --year=2027-06-01 Asia/Jerusalem
expect year-time 0 "$jerusalem" "" -- --year=2027-06-01T12:00:00Z Asia/Jerusalem
expect year-seconds 0 "$jerusalem" "" -- --year=@1811808000 Asia/Jerusalem
# 2026-12-31 23:00 UTC is 2027 in Jerusalem (UTC+2).
expect year-local 0 "$jerusalem" "" -- "--year=2026-12-31 23:00" Asia/Jerusalem
expect year-lasting-zone 0 'EST5EDT,3,0,14,7200,11,0,7,7200,3600' "" -- --year=2027-01-10 America/New_York
expect year-bad-instant 2 "" "^corvel-tz: 2027-02-30: not a WHEN" -- --year=2027-02-30 Asia/Jerusalem
expect year-bad-form 2 "" "^corvel-tz: yesterday: not a WHEN" -- --year=yesterday Asia/Jerusalem
# A bare year, and WHEN as an argument of its own.
expect year-bare 0 "$jerusalem" "" -- --year=2027 Asia/Jerusalem
expect year-separate 0 "$jerusalem" "" -- --year 2027 Asia/Jerusalem
expect year-separate-date 0 "$jerusalem" "" -- --year 2027-06-01 Asia/Jerusalem
expect year-then-name 0 "$("$tz" --year=@"$(date +%s)" Asia/Jerusalem)" "" -- --year Asia/Jerusalem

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

# The value follow mode uses at an instant: for good where there is one,
# else the year's, else the fixed offset until the next change (Casablanca
# in 2029 has two Ramadans).
expect at-for-good 0 "$us" "" -- --at=2027-06-01 America/New_York
expect at-year 0 "$jerusalem" "" -- --at=2027-06-01 Asia/Jerusalem
expect at-bad 2 "" "^corvel-tz: tomorrow: not a WHEN" -- --at=tomorrow America/New_York
errlines=9 expect at-and-year 64 "" "go one at a time" -- --at --year America/New_York
if [ "$(zdump -v -c 2029,2030 Africa/Casablanca | grep -c isdst=)" -gt 4 ]; then
  for when in 2029-01-01 2029-02-01 2029-06-01; do
    want=$(TZ=:Africa/Casablanca date -d "${when}T12:00Z" +%z)
    got=$("$tz" --at="${when}T12:00" Africa/Casablanca)
    case $want in
      +0100) [ "$got" == "STD-1STD,1,0,1,0,1,0,1,60,0" ] || failed "at Casablanca $when: $got ($want)" ;;
      +0000) [ "$got" == "STD0STD,1,0,1,0,1,0,1,60,0" ] || failed "at Casablanca $when: $got ($want)" ;;
      *) failed "at Casablanca $when: offset $want" ;;
    esac
  done
fi

# A POSIX TZ value, as the C library and OpenWrt's /etc/TZ write it: the
# same conversion as a zone file's footer. Exit 1 for a valid value the
# grammar cannot say, 2 for one that is not valid, with the field that is
# wrong (the last column).
posix_cases=(
  "CET-1CEST,M3.5.0,M10.5.0/3|0|CET-1CEST,3,-1,0,7200,10,-1,0,10800,3600"
  "<+04>-4|0|STD-4STD,1,0,1,0,1,0,1,60,0"
  "<+0530>-5:30|0|STD-5:30STD,1,0,1,0,1,0,1,60,0"
  "UTC0|0|UTC0UTC,1,0,1,0,1,0,1,60,0"
  "EST5EDT|0|$us"
  "AEST-10AEDT,M10.1.0,M4.1.0/3|0|AEST-10AEDT,10,1,0,7200,4,1,0,10800,3600"
  "GMT0IST,J60/1,J300/2|0|GMT0IST,3,0,1,3600,10,0,27,7200,3600"
  "IST-2IDT,M3.4.4/26,M10.5.0|1|"
  "CET-1CEST,M13.5.0,M10.5.0/3|2||month 13"
  "CET-1CEST,M3.6.0,M10.5.0/3|2||week 6"
  "CET-1CEST,M3.5.7,M10.5.0/3|2||weekday 7"
  "CET-1CEST,J0,M10.5.0/3|2||day J0"
  "CET-1CEST,366,M10.5.0/3|2||day 366"
  "CET-1CEST,M3.5.0/168,M10.5.0|2||rule time hours 168"
  "CET-1CEST-2:60|2||minutes 60"
  "CET-1CEST,M3.5.0|2||it ends early, after character 16"
  "<+04-4|2||an unterminated <"
  "XYZ25|2||offset hours 25"
  "EU-1|2||a name shorter than 3 characters"
  "CET-1CEST,M3.5.0,M10.5.0/3x|2||unexpected 'x' at character 27"
)
for c in "${posix_cases[@]}"; do
  IFS='|' read -r value status out fault <<<"$c"
  case $status in
    0) expect "posix $value" 0 "$out" "" -- --posix "$value" ;;
    1)
      errlines=2 expect "posix $value" 1 "" "^corvel-tz: $value: " -- --posix "$value"
      # What to do instead names the value, not the system's zone.
      grep -qF "corvel-tz --at --posix $value prints" "$tmp/err" ||
        failed "posix $value: advice $(tail -n 1 "$tmp/err")" ;;
    *) expect "posix $value" 2 "" "^corvel-tz: $value: not a valid POSIX TZ value: $fault\$" -- --posix "$value" ;;
  esac
  # The same line in a file, as OpenWrt keeps it in /etc/TZ: the file named.
  printf '%s\n' "$value" >"$tmp/TZ"
  # On a router: no systemd in this test's machine.
  "$tz" "$tmp/TZ" >"$tmp/fout" 2>"$tmp/ferr"
  check_line "posix file $value" "$status|$out" "$?|$(cat "$tmp/fout")"
  case $status in
    1) grep -qxF "corvel-tz: corvel can still follow this value: corvel-tz --at $tmp/TZ prints the value of this moment and corvel-tz --year $tmp/TZ one exact for the year; the resident mode, corvel-tz $tmp/TZ --watch /usr/sbin/corvel, follows it at each change of offset" "$tmp/ferr" ||
         failed "posix file $value: advice $(tail -n 1 "$tmp/ferr")" ;;
    2) check_line "posix file $value: error" "corvel-tz: $tmp/TZ: not a valid POSIX TZ value: $fault" "$(cat "$tmp/ferr")" ;;
  esac
done
# Under systemd the advice is the timer's --exec; without it, --watch.
for advice in "systemd|--exec /usr/sbin/corvel follows it at each run" \
  "none|the resident mode, corvel-tz --posix EST5EDT,M3.2.0/2:00:30,M11.1.0 --watch /usr/sbin/corvel, follows it at each change of offset"; do
  [ "${advice%%|*}" == systemd ] && mkdir -p /run/systemd/system
  "$tz" --posix 'EST5EDT,M3.2.0/2:00:30,M11.1.0' >/dev/null 2>"$tmp/ferr"
  grep -qF -- "${advice#*|}" "$tmp/ferr" || failed "advice with ${advice%%|*}: $(tail -n 1 "$tmp/ferr")"
  rm -rf /run/systemd
done
# An empty /etc/TZ is neither a value nor a zone file.
for content in '' '\n' ' \t\n\n'; do
  printf "$content" >"$tmp/TZ"
  expect "empty file '$content'" 2 "" "^corvel-tz: $tmp/TZ: empty\$" -- "$tmp/TZ"
  expect "empty file '$content' at" 2 "" "^corvel-tz: $tmp/TZ: empty\$" -- --at "$tmp/TZ"
done
expect posix-year 0 "$jerusalem" "" -- --year=2027 --posix 'IST-2IDT,M3.4.4/26,M10.5.0'
expect posix-at 0 "$jerusalem" "" -- --at=2027-06-01 --posix 'IST-2IDT,M3.4.4/26,M10.5.0'
errlines=9 expect posix-and-zone 64 "" "not both" -- --posix UTC0 Europe/Berlin

# No /etc/localtime (this test's own /etc): UTC, as the C library and
# systemd read it. A file named on purpose in CORVEL_LOCALTIME that is not
# there, or a link to nothing, is an error that names it.
mv /etc/localtime "$tmp/etc-localtime" 2>/dev/null
CORVEL_LOCALTIME='' expect no-zone-file 0 "UTC0UTC,1,0,1,0,1,0,1,60,0" "" --
CORVEL_LOCALTIME='' expect no-zone-file-at 0 "UTC0UTC,1,0,1,0,1,0,1,60,0" "" -- --at
[ -e "$tmp/etc-localtime" ] || [ -L "$tmp/etc-localtime" ] && mv "$tmp/etc-localtime" /etc/localtime
CORVEL_LOCALTIME=$tmp/absent expect named-zone-file-missing 2 "" \
  "^corvel-tz: $tmp/absent: No such file or directory$" --
ln -s "$tmp/nowhere" "$tmp/dangling"
CORVEL_LOCALTIME=$tmp/dangling expect dangling 2 "" \
  "^corvel-tz: $tmp/dangling: a link to $tmp/nowhere, which does not exist$" --

# No argument: the system's zone, the same as naming /etc/localtime.
"$tz" >"$tmp/a" 2>/dev/null; a=$?
"$tz" /etc/localtime >"$tmp/b" 2>/dev/null; b=$?
[ "$a" == "$b" ] && cmp -s "$tmp/a" "$tmp/b" || failed "no argument differs from /etc/localtime"

# The launcher, on the fake kernel: corvel stands in as a script that
# records the TZ it got and sets the zone through the fake kernel.
if [ -n "${FAKE_KERNEL:-}" ]; then
  state=$tmp/kernel-zone
  cat >"$tmp/prog" <<'END'
#!/bin/sh
printf '%s\n' "${TZ-unset}" >"$PROG_LOG"
[ -n "$PROG_SETS" ] && printf '%s\n' "$PROG_SETS" >"$FAKE_KERNEL_STATE"
exit "${PROG_STATUS:-0}"
END
  chmod +x "$tmp/prog"
  # launch NAME ZONE-BEFORE SETS STATUS [ENV...] -- ARGS...
  launch() {
    local name=$1 before=$2 sets=$3 status=$4
    shift 4
    printf '%s\n' "$before" >"$state"
    rm -f "$tmp/log"
    env FAKE_KERNEL_STATE="$state" LD_PRELOAD="$FAKE_KERNEL" FAKE_KERNEL_UTC="$now" \
      PROG_LOG="$tmp/log" PROG_SETS="$sets" PROG_STATUS="$status" "$@" >"$tmp/out" 2>"$tmp/err"
    got=$?
  }
  now=$(date -u -d '2027-07-01 12:00' +%s)
  launch follow 0 -180 0 env -u TZ "$tz" Asia/Jerusalem --exec "$tmp/prog"
  [ "$got" == 0 ] || failed "launch follow: status $got"
  [ "$(cat "$tmp/log")" == "$jerusalem" ] || failed "launch follow: TZ $(cat "$tmp/log")"
  [ "$(cat "$tmp/err")" == "corvel-tz: the kernel time zone changed from -0000 to +0300 (Asia/Jerusalem)" ] ||
    failed "launch follow: stderr $(cat "$tmp/err")"
  # Nothing changed: nothing said. The program's status is the launcher's.
  launch unchanged -180 -180 1 env -u TZ "$tz" Asia/Jerusalem --exec "$tmp/prog"
  [ "$got" == 1 ] && [ ! -s "$tmp/err" ] || failed "launch unchanged: status $got, stderr $(cat "$tmp/err")"
  # A lasting value where there is one; an empty TZ follows too.
  launch lasting 0 "" 0 env TZ= "$tz" America/New_York --exec "$tmp/prog"
  [ "$(cat "$tmp/log")" == "$us" ] || failed "launch lasting: TZ $(cat "$tmp/log")"
  # Under the journal, a change is a notice: standard error is then the
  # stream JOURNAL_STREAM names (device:inode). Redirected elsewhere, the
  # line carries no prefix.
  : >"$tmp/err"
  launch journal 0 300 0 env -u TZ JOURNAL_STREAM="$(stat -c %d:%i "$tmp/err")" "$tz" America/New_York --exec "$tmp/prog"
  [[ "$(cat "$tmp/err")" == "<5>corvel-tz: the kernel time zone changed from -0000 to -0500 (America/New_York)" ]] ||
    failed "launch journal: $(cat "$tmp/err")"
  # Redirected, or a variable that is not device:inode alone.
  : >"$tmp/err"
  stream=$(stat -c %d:%i "$tmp/err")
  for value in "$(stat -c %d:%i /dev/null)" "${stream}x" "$stream:1" "${stream%%:*}:" ":${stream#*:}" \
               "99999999999999999999999:${stream#*:}"; do
    launch "redirected $value" 0 300 0 env -u TZ JOURNAL_STREAM="$value" "$tz" America/New_York --exec "$tmp/prog"
    [[ "$(cat "$tmp/err")" == "corvel-tz: the kernel time zone changed from -0000 to -0500 (America/New_York)" ]] ||
      failed "launch redirected $value: $(cat "$tmp/err")"
  done
  # The zone's name through a chain of links, as OpenWrt with a zoneinfo
  # package has it (/etc/localtime -> /tmp/localtime -> zoneinfo), one
  # of them relative.
  mkdir -p "$tmp/chain"
  ln -sf /usr/share/zoneinfo/America/New_York "$tmp/chain/localtime"
  ln -sf chain/localtime "$tmp/localtime-link"
  launch chained 0 300 0 env -u TZ CORVEL_LOCALTIME="$tmp/localtime-link" "$tz" --exec "$tmp/prog"
  check_line "launch chained links" \
    "corvel-tz: the kernel time zone changed from -0000 to -0500 (America/New_York)" "$(cat "$tmp/err")"
  # A pinned TZ in corvel's own form is passed on as it is; any other is
  # read as the C library reads it: JST-9 has no summer time at all.
  launch pinned-own 0 "" 0 env TZ=CET-1CEST,3,-1,0,7200,10,-1,0,10800,3600 "$tz" --exec "$tmp/prog"
  [ "$(cat "$tmp/log")" == "CET-1CEST,3,-1,0,7200,10,-1,0,10800,3600" ] || failed "launch pinned own: TZ $(cat "$tmp/log")"
  for c in "JST-9|JST-9JST,1,0,1,0,1,0,1,60,0" "<+04>-4|STD-4STD,1,0,1,0,1,0,1,60,0" \
           "UTC0|UTC0UTC,1,0,1,0,1,0,1,60,0" "EST5EDT|$us" \
           "CET-1CEST,M3.5.0,M10.5.0/3|CET-1CEST,3,-1,0,7200,10,-1,0,10800,3600" \
           "IST-2IDT,M3.4.4/26,M10.5.0|$jerusalem"; do
    launch "pinned ${c%%|*}" 0 "" 0 env TZ="${c%%|*}" "$tz" --exec "$tmp/prog"
    check_line "launch pinned ${c%%|*}" "0|${c#*|}" "$got|$(cat "$tmp/log")"
  done
  # A zone named on the command line wins over TZ in the environment.
  launch explicit 0 "" 0 env TZ=JST-9 "$tz" America/New_York --exec "$tmp/prog"
  [ "$(cat "$tmp/log")" == "$us" ] || failed "launch explicit: TZ $(cat "$tmp/log")"
  # A pinned value that names a zone is that zone, as the C library reads
  # TZ=NAME: the program gets the zone's value, as corvel-tz NAME prints
  # it (Etc/GMT+5 is UTC-5 all year, not 5 hours with summer rules).
  for pinned in Europe/Berlin :Europe/Berlin Etc/GMT+5 Etc/GMT-14 GMT0 ":$tmp/berlin"; do
    cp /usr/share/zoneinfo/Europe/Berlin "$tmp/berlin"
    zone=${pinned#:}
    want=$("$tz" "$zone")
    launch "pinned $pinned" 0 "" 0 env TZ="$pinned" "$tz" --exec "$tmp/prog"
    check_line "launch pinned $pinned" "0|$want" "$got|$(cat "$tmp/log" 2>/dev/null)"
  done
  launch "pinned Europe/Nowhere" 0 "" 0 env TZ=Europe/Nowhere "$tz" --exec "$tmp/prog"
  [ "$got" == 2 ] && [ ! -e "$tmp/log" ] || failed "launch pinned Europe/Nowhere: status $got"
  # A name that is no zone of the database is not sent to corvel-tz.
  launch "pinned garbage" 0 "" 0 env TZ=garbage TZDIR="$tmp" "$tz" --exec "$tmp/prog"
  [ "$got" == 2 ] && [ ! -e "$tmp/log" ] || failed "launch pinned garbage: status $got"
  check_line "launch pinned garbage" \
    "corvel-tz: TZ=garbage: no zone named garbage in $tmp; the time zone was not set; leave TZ out to follow the system zone, or write a TZ value (corvel-tz ZONE prints a zone's)" \
    "$(cat "$tmp/err")"
  # Any other value in error goes to the program, whose status 2 is
  # followed by the way to see why: corvel's form cut short says how many
  # of its numbers it has (never read as POSIX day numbers); a POSIX value
  # in error is sent to corvel-tz --posix.
  launch "pinned in error" 0 "" 2 env TZ=EST5EDT,13 "$tz" --exec "$tmp/prog"
  [ "$got" == 2 ] && [ "$(cat "$tmp/log")" == "EST5EDT,13" ] || failed "launch pinned in error: status $got"
  check_line "launch pinned in error" \
    "corvel-tz: TZ=EST5EDT,13 has 1 of the 9 numbers of corvel's rule part (two rules of month, week, day and seconds, then the shift); see why with TZ='EST5EDT,13' CORVEL_SIM_CLOCK='2027-07-01 12:00' corvel-sim" \
    "$(cat "$tmp/err")"
  launch "pinned short" 0 "" 2 env TZ=EST5EDT,3,2 "$tz" --exec "$tmp/prog"
  [ "$got" == 2 ] && [ "$(cat "$tmp/log")" == "EST5EDT,3,2" ] || failed "launch pinned short: status $got"
  launch "pinned posix in error" 0 "" 2 env TZ=CET-1CEST,M13.5.0,M10.5.0/3 "$tz" --exec "$tmp/prog"
  check_line "launch pinned posix in error" \
    "corvel-tz: TZ=CET-1CEST,M13.5.0,M10.5.0/3 is not a valid POSIX TZ value; see why with corvel-tz --posix 'CET-1CEST,M13.5.0,M10.5.0/3'" \
    "$(tail -n 1 "$tmp/err")"
  "$tz" --posix 'CET-1CEST,M13.5.0,M10.5.0/3' 2>&1 | grep -q 'month 13' ||
    failed "the advised corvel-tz --posix does not say why"
  # The field is no evidence before Corvel has recorded a zone this boot
  # (a new runtime directory): the launcher sets the zone of the moment
  # first, with the seal of 0, and the program finds it right. One line.
  mkdir -p "$tmp/run"
  rm -f "$tmp/run/zone" "$tmp/klog"
  launch prime 0 "" 0 env -u TZ RUNTIME_DIRECTORY="$tmp/run" FAKE_KERNEL_LOG="$tmp/klog" \
    "$tz" America/New_York --exec "$tmp/prog"
  check_line "prime: the writes" "zone 0 zone 240" "$(grep -o '^zone -\?[0-9]*' "$tmp/klog" | paste -sd' ')"
  check_line "prime: the record and the flag" "240 yes" "$(cat "$tmp/run/zone") $([ -e "$tmp/run/changed" ] && echo yes)"
  check_line "prime: the line" "corvel-tz: the kernel time zone changed from -0000 to -0400 (America/New_York)" \
    "$(cat "$tmp/err")"
  # With a zone recorded, one of the value's two zones is evidence: the
  # program decides, and the record follows what it set.
  rm -f "$tmp/klog"
  launch evidence 300 240 0 env -u TZ RUNTIME_DIRECTORY="$tmp/run" FAKE_KERNEL_LOG="$tmp/klog" \
    "$tz" America/New_York --exec "$tmp/prog"
  check_line "evidence: no write of the launcher's" "" "$(grep -o '^zone -\?[0-9]*' "$tmp/klog" | paste -sd' ')"
  check_line "evidence: the record" "240" "$(cat "$tmp/run/zone")"
  # Any other zone is no evidence even with a record (a zone changed by hand).
  rm -f "$tmp/klog"
  launch other-zone -60 "" 0 env -u TZ RUNTIME_DIRECTORY="$tmp/run" FAKE_KERNEL_LOG="$tmp/klog" \
    "$tz" America/New_York --exec "$tmp/prog"
  check_line "other zone: the launcher's write" "zone 240" "$(grep -o '^zone -\?[0-9]*' "$tmp/klog" | paste -sd' ')"
  # A run that finds the zone last told writes no record, raises no flag.
  echo 240 >"$tmp/run/zone"
  touch -d @1000000000 "$tmp/run/zone"
  rm -f "$tmp/run/changed"
  launch no-change 240 "" 0 env -u TZ RUNTIME_DIRECTORY="$tmp/run" "$tz" America/New_York --exec "$tmp/prog"
  check_line "no change: record untouched, no flag, nothing said" "1000000000|no|" \
    "$(stat -c %Y "$tmp/run/zone")|$([ -e "$tmp/run/changed" ] && echo yes || echo no)|$(cat "$tmp/err")"
  # The field written by another program since the zone last told (OpenWrt's
  # hwclock --systz): told once, from that zone, recorded, the flag raised.
  echo -60 >"$tmp/run/zone"
  launch written-by-another 240 "" 0 env -u TZ RUNTIME_DIRECTORY="$tmp/run" "$tz" America/New_York --exec "$tmp/prog"
  check_line "written by another: told, recorded, flag" \
    "240|yes|corvel-tz: the kernel time zone changed from +0100 to -0400 (America/New_York)" \
    "$(cat "$tmp/run/zone")|$([ -e "$tmp/run/changed" ] && echo yes || echo no)|$(cat "$tmp/err")"
  rm -f "$tmp/run/changed"
  launch told-already 240 "" 0 env -u TZ RUNTIME_DIRECTORY="$tmp/run" "$tz" America/New_York --exec "$tmp/prog"
  check_line "told already: nothing anew" "no|" \
    "$([ -e "$tmp/run/changed" ] && echo yes || echo no)|$(cat "$tmp/err")"

  # Without systemd, a change runs the admin's hooks in this test's own
  # /etc: each executable of changed.d in byte order, with the zones before
  # and after; a failing hook is named and the rest still run. Names
  # run-parts would skip are skipped. With systemd (corvel-changed.target),
  # or without a change, nothing runs. (OpenWrt's hotplug-call, before
  # them: the launcher's table on the simulated host.)
  hooks=/etc/corvel/changed.d
  mkdir -p "$hooks"
  hook() {  # hook PATH EXIT: records its name, arguments and environment
    printf '#!/bin/sh\necho "%s $* ${ACTION:-} $CORVEL_OLD_ZONE $CORVEL_NEW_ZONE" >>"$HOOK_LOG"\nexit %s\n' \
      "${1##*/}" "$2" >"$1"
    chmod +x "$1"
  }
  hook "$hooks/20-second" 3
  hook "$hooks/10-first" 0
  hook "$hooks/30-old.dpkg-old" 0
  hook "$hooks/40-editor~" 0
  hook "$hooks/50-not-executable" 0
  chmod -x "$hooks/50-not-executable"
  mkdir "$hooks/60-directory"
  rm -f "$tmp/hooks"
  # Variables of those names in the environment are replaced, not doubled.
  launch hooks 0 240 0 env -u TZ HOOK_LOG="$tmp/hooks" ACTION=add CORVEL_NEW_ZONE=stale \
    "$tz" America/New_York --exec "$tmp/prog"
  check_line "hooks: status" 0 "$got"
  check_line "hooks: run in order, with the zones" \
    "10-first  changed 0 240|20-second  changed 0 240" \
    "$(paste -sd'|' "$tmp/hooks")"
  check_line "hooks: the failing one named" \
    "corvel-tz: the kernel time zone changed from -0000 to -0400 (America/New_York)|corvel-tz: $hooks/20-second: exited with status 3" \
    "$(paste -sd'|' "$tmp/err")"
  rm -f "$tmp/hooks"
  launch hooks-set 0 "" 0 env -u TZ HOOK_LOG="$tmp/hooks" "$tz" --set America/New_York
  check_line "hooks after --set" "2|0 240" "$(wc -l <"$tmp/hooks")|$(head -n 1 "$tmp/hooks" | cut -d' ' -f4-)"
  rm -f "$tmp/hooks"
  launch hooks-no-change 240 "" 0 env -u TZ HOOK_LOG="$tmp/hooks" "$tz" America/New_York --exec "$tmp/prog"
  [ -e "$tmp/hooks" ] && failed "hooks ran without a change: $(cat "$tmp/hooks")"
  mkdir -p /run/systemd/system
  launch hooks-systemd 0 240 0 env -u TZ HOOK_LOG="$tmp/hooks" "$tz" America/New_York --exec "$tmp/prog"
  [ -e "$tmp/hooks" ] && failed "hooks ran under systemd: $(cat "$tmp/hooks")"
  rm -rf /run/systemd

  # A hook that cannot be run is named with the reason; past 32 hooks the
  # rest are left, and that is said.
  printf 'not a program\n' >"$hooks/15-garbage"
  chmod +x "$hooks/15-garbage"
  rm -f "$tmp/hooks"
  launch hooks-garbage 0 240 0 env -u TZ HOOK_LOG="$tmp/hooks" "$tz" America/New_York --exec "$tmp/prog"
  grep -qx "corvel-tz: $hooks/15-garbage: cannot be run: Exec format error" "$tmp/err" &&
    [ "$(wc -l <"$tmp/hooks")" == 2 ] || failed "hooks: one that cannot be run: $(cat "$tmp/err")"
  rm -rf "$hooks" && mkdir -p "$hooks"
  for i in $(seq 10 42); do hook "$hooks/$i-many" 0; done
  rm -f "$tmp/hooks"
  launch hooks-many 0 240 0 env -u TZ HOOK_LOG="$tmp/hooks" "$tz" America/New_York --exec "$tmp/prog"
  check_line "hooks: the first 32" "32|10-many|41-many" \
    "$(wc -l <"$tmp/hooks")|$(head -n 1 "$tmp/hooks" | cut -d' ' -f1)|$(tail -n 1 "$tmp/hooks" | cut -d' ' -f1)"
  grep -qx "corvel-tz: $hooks: holds too many hooks: only the first 32 ran" "$tmp/err" ||
    failed "hooks: too many: $(cat "$tmp/err")"
  rm -rf "$hooks"

  # --set: the zone of the moment, nothing run; a pinned value too.
  rm -f "$tmp/run/zone"
  launch set 0 "" 0 env -u TZ RUNTIME_DIRECTORY="$tmp/run" "$tz" --set America/New_York
  check_line "set" "0|240|240" "$got|$(cat "$state")|$(cat "$tmp/run/zone")"
  launch set-again 240 "" 0 env -u TZ RUNTIME_DIRECTORY="$tmp/run" "$tz" --set America/New_York
  check_line "set again: nothing to do, nothing said" "0|240|" "$got|$(cat "$state")|$(cat "$tmp/err")"
  launch set-pinned 0 "" 0 env TZ=CET-1CEST,3,-1,0,7200,10,-1,0,10800,3600 RUNTIME_DIRECTORY="$tmp/run" "$tz" --set
  check_line "set pinned" "0|-120" "$got|$(cat "$state")"
  launch set-refused 0 "" 0 env -u TZ FAKE_KERNEL_REFUSE=EPERM RUNTIME_DIRECTORY="$tmp/run" "$tz" --set America/New_York
  # Without the right, the line says which right it needs.
  [ "$got" == 1 ] && grep -qxF 'corvel-tz: the time zone could not be set: Operation not permitted (setting the kernel zone needs root or CAP_SYS_TIME)' "$tmp/err" ||
    failed "set refused: status $got, $(cat "$tmp/err")"
  launch set-invalid 0 "" 0 env -u TZ FAKE_KERNEL_REFUSE=EINVAL RUNTIME_DIRECTORY="$tmp/run" "$tz" --set America/New_York
  [ "$got" == 1 ] && grep -qxF 'corvel-tz: the time zone could not be set: Invalid argument' "$tmp/err" ||
    failed "set refused with EINVAL: status $got, $(cat "$tmp/err")"
  # A kernel zone that cannot be read is said, never taken for UTC: nothing
  # is written, no change told, and --status cannot tell.
  launch set-unreadable 0 "" 0 env -u TZ FAKE_KERNEL_UNREADABLE=1 RUNTIME_DIRECTORY="$tmp/run" "$tz" --set America/New_York
  check_line "set, the field unreadable" "1|0|corvel-tz: the time zone could not be set: Bad address|corvel-tz: cannot read the kernel time zone: Bad address" \
    "$got|$(cat "$state")|$(paste -sd'|' "$tmp/err")"
  launch status-unreadable 0 "" 0 env -u TZ FAKE_KERNEL_UNREADABLE=1 "$tz" --status America/New_York
  check_line "--status, the field unreadable" "2|kernel zone:      cannot be read: Bad address|state:            cannot tell: the kernel zone cannot be read" \
    "$got|$(grep '^kernel zone:' "$tmp/out")|$(grep '^state:' "$tmp/out")"
  # Etc/GMT+5 pinned is UTC-5 all year: 300, not 5 hours with summer rules.
  launch set-zone-name 0 "" 0 env TZ=Etc/GMT+5 RUNTIME_DIRECTORY="$tmp/run" "$tz" --set
  [ "$got" == 0 ] && [ "$(cat "$state")" == 300 ] ||
    failed "set zone name: status $got, zone $(cat "$state"), $(cat "$tmp/err")"

  # A file holding one POSIX line is followed as a zone file is.
  printf 'CET-1CEST,M3.5.0,M10.5.0/3\n' >"$tmp/TZ"
  launch posix-file 0 "" 0 env -u TZ "$tz" "$tmp/TZ" --exec "$tmp/prog"
  check_line "launch posix file" "0|CET-1CEST,3,-1,0,7200,10,-1,0,10800,3600" "$got|$(cat "$tmp/log")"
  # A router's /etc/TZ that is empty or wrong: one line naming the file and
  # the fault, nothing run or set.
  for c in "|empty" "CET-1CEST,M13.5.0,M10.5.0/3|not a valid POSIX TZ value: month 13"; do
    printf '%s\n' "${c%%|*}" >"$tmp/TZ"
    for mode in --exec --set; do
      if [ $mode = --exec ]; then args=("$tmp/TZ" --exec "$tmp/prog"); else args=(--set "$tmp/TZ"); fi
      launch "posix file ${c#*|} $mode" 0 "" 0 env -u TZ "$tz" "${args[@]}"
      [ "$got" == 2 ] && [ ! -e "$tmp/log" ] && [ "$(cat "$state")" == 0 ] ||
        failed "launch posix file ${c#*|} $mode: status $got"
      check_line "launch posix file ${c#*|} $mode" \
        "corvel-tz: $tmp/TZ: ${c#*|}; the time zone was not set" "$(cat "$tmp/err")"
    done
  done
  # No zone file: UTC, and the program runs.
  mv /etc/localtime "$tmp/etc-localtime" 2>/dev/null
  launch no-zone-file 0 "" 0 env -u TZ -u CORVEL_LOCALTIME "$tz" --exec "$tmp/prog"
  [ -e "$tmp/etc-localtime" ] || [ -L "$tmp/etc-localtime" ] && mv "$tmp/etc-localtime" /etc/localtime
  [ "$got" == 0 ] && [ "$(cat "$tmp/log")" == "UTC0UTC,1,0,1,0,1,0,1,60,0" ] ||
    failed "launch no zone file: status $got, TZ $(cat "$tmp/log" 2>/dev/null), $(cat "$tmp/err")"
  launch named-zone-file-missing 0 "" 0 env -u TZ CORVEL_LOCALTIME="$tmp/absent" "$tz" --exec "$tmp/prog"
  [ "$got" == 2 ] && [ ! -e "$tmp/log" ] || failed "launch named zone file missing: status $got"
  launch dangling 0 "" 0 env -u TZ CORVEL_LOCALTIME="$tmp/dangling" "$tz" --exec "$tmp/prog"
  [ "$got" == 2 ] && [ ! -e "$tmp/log" ] || failed "launch dangling: status $got"
  check_line "launch dangling" \
    "corvel-tz: $tmp/dangling: a link to $tmp/nowhere, which does not exist; the time zone was not set" \
    "$(cat "$tmp/err")"
  # Arguments after the program are the program's.
  launch arguments 0 "" 0 env -u TZ "$tz" America/New_York --exec "$tmp/prog" --help
  [ "$got" == 0 ] && [ "$(cat "$tmp/log")" == "$us" ] || failed "launch arguments"
  # No value: one line naming the zone, status 2, nothing run.
  launch missing 0 "" 0 env -u TZ "$tz" No/Such_Zone --exec "$tmp/prog"
  [ "$got" == 2 ] && [ ! -e "$tmp/log" ] && [ "$(wc -l <"$tmp/err")" == 1 ] &&
    grep -q 'No/Such_Zone: No such file.*the time zone was not set' "$tmp/err" ||
    failed "launch missing: status $got, stderr $(cat "$tmp/err")"
  launch not-tzif 0 "" 0 env -u TZ "$tz" /etc/passwd --exec "$tmp/prog"
  [ "$got" == 2 ] && [ ! -e "$tmp/log" ] && grep -q '^corvel-tz: /etc/passwd: not a TZif file; the time zone was not set$' "$tmp/err" ||
    failed "launch not-tzif: status $got, stderr $(cat "$tmp/err")"
  # A program that cannot be run.
  launch absent 0 "" 0 env -u TZ "$tz" America/New_York --exec "$tmp/no-such-program"
  [ "$got" == 127 ] && grep -q 'no-such-program: No such file' "$tmp/err" || failed "launch absent: status $got"
else
  failed "FAKE_KERNEL is not set: the launcher is not tested"
fi

# Output that cannot be written is a failure.
"$tz" America/New_York >/dev/full 2>/dev/null && failed "a failed write reported success"

[ $fail == 0 ] && echo "corvel-tz: all passed"
exit $fail

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# corvel-tz --status on a machine of the test's own, what only real
# processes and files show (the verdicts on every kind of machine are the
# status table on the simulated host): it finds a real resident process in
# /proc by its arguments, reads the record that process wrote and its time,
# runs the programs it finds on PATH, reads the generator's drop-in under
# systemd, and shows control characters from outside made visible.
#   status_e2e.sh CORVEL-TZ FAKE-KERNEL
set -u
tz=$(realpath "$1") fake=$(realpath "$2")
# shellcheck source=tests/test_lib.sh
. "$(dirname "$0")/test_lib.sh"
own_machine "$@"
# shellcheck source=tests/e2e_lib.sh
. "$(dirname "$0")/e2e_lib.sh"

mkdir -p "$tmp/bin" /run/corvel
echo 'EST5EDT,M3.2.0,M11.1.0' >"$tmp/localtime"
echo 0 >"$tmp/state"
cat >"$tmp/bin/systemctl" <<'END'
#!/bin/sh
[ "$1 $2" = "is-active corvel.timer" ] && echo active
END
chmod +x "$tmp/bin/systemctl"
now=1800000000 # 2027-01-15 08:00 UTC
# status EXIT ARGUMENTS...: --status on the same fake kernel and zone file.
status() {
  local want=$1
  shift
  env -i PATH="$tmp/bin:/usr/bin:/bin" LD_PRELOAD="$fake" FAKE_KERNEL_UTC=$now \
    FAKE_KERNEL_STATE="$tmp/state" CORVEL_LOCALTIME="$tmp/localtime" \
    ${ASAN_OPTIONS+ASAN_OPTIONS="$ASAN_OPTIONS"} ${UBSAN_OPTIONS+UBSAN_OPTIONS="$UBSAN_OPTIONS"} \
    "$tz" --status "$@" >"$tmp/out" 2>"$tmp/err"
  local got=$?
  [ "$got" == "$want" ] || failed "--status $*: exit $got, not $want: $(cat "$tmp/out" "$tmp/err")"
}
# has LINE...: each a whole line of the last report.
has() {
  for line in "$@"; do
    grep -qxF -- "$line" "$tmp/out" || failed "no line '$line' in: $(cat "$tmp/out")"
  done
}

# The resident process sets the zone and records it in /run/corvel.
env -u TZ LD_PRELOAD="$fake" FAKE_KERNEL_UTC=$now FAKE_KERNEL_STATE="$tmp/state" \
  CORVEL_LOCALTIME="$tmp/localtime" "$tz" --watch /bin/true >/dev/null 2>&1 &
pid=$!
wait_until grep -sqx 300 /run/corvel/zone || failed "the resident process recorded no zone"
wait_idle "$pid" || failed "the resident process does not wait"

# Without systemd: kept by that process, found by its arguments.
status 0
has "kernel zone:      UTC-05:00 (300 minutes west)" \
  "kept by:          corvel-tz --watch, process $pid"
# The file's own time, which a faked clock (CI's runs at other dates) does
# not move.
grep -qx 'last set:         UTC-05:00 (300 minutes west) at [0-9-]* [0-9:]* UTC (/run/corvel/zone)' "$tmp/out" ||
  failed "no record's line: $(grep '^last set' "$tmp/out")"
# This machine's own mounts and clock, whatever they hold: the report whole.
grep -q '^verdict: .*; the zone is right$' "$tmp/out" || failed "no verdict: $(cat "$tmp/out")"

# Wrong all the same: where to look, with no logread here.
echo 0 >"$tmp/state"
status 1
has "kept by:          corvel-tz --watch, process $pid; the zone is wrong all the same: see the system log"
echo 300 >"$tmp/state"

# Under systemd: the timer as systemctl tells it, and whether the
# generator's drop-in holds the next change.
mkdir -p /run/systemd/system /run/systemd/generator/corvel.timer.d
printf '[Timer]\nOnCalendar=2027-03-14 07:00:00 UTC\n' \
  >/run/systemd/generator/corvel.timer.d/corvel-generator.conf
status 0
has "kept by:          corvel.timer, active, the next change scheduled; corvel-tz --watch, process $pid"
rm -rf /run/systemd

# A path with an escape sequence in its name is shown with it made visible,
# and no control character reaches the terminal.
esc=$(printf '\033')
cp "$tmp/localtime" "$tmp/zone${esc}[2J"
status 0 "$tmp/zone${esc}[2J"
has "should be:        UTC-05:00 (300 minutes west), from $tmp/zone\\033[2J"
if grep -q "$esc" "$tmp/out"; then failed "an ESC reached standard output"; fi

[ $fail = 0 ] && echo "status_e2e: every case passed"
exit $fail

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
# tz ARGUMENTS...: corvel-tz on the same fake kernel and zone file.
tz() {
  env -i PATH="$tmp/bin:/usr/bin:/bin" LD_PRELOAD="$fake" FAKE_KERNEL_UTC=$now \
    FAKE_KERNEL_STATE="$tmp/state" CORVEL_LOCALTIME="$tmp/localtime" \
    ${ASAN_OPTIONS+ASAN_OPTIONS="$ASAN_OPTIONS"} ${UBSAN_OPTIONS+UBSAN_OPTIONS="$UBSAN_OPTIONS"} \
    "$tz" "$@"
}
# status EXIT ARGUMENTS...: --status.
status() {
  local want=$1
  shift
  tz --status "$@" >"$tmp/out" 2>"$tmp/err"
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

# The same machine for programs: an object Python's parser reads, with
# the resident process and the record this report names; the check's OK
# line. Each form whose output is closed says so and exits 74.
tz --status --json >"$tmp/json" || failed "--status --json: exit $?"
/usr/bin/python3 -c '
import json, sys
doc = json.load(open(sys.argv[1]))
assert doc["state"] == "right" and doc["kernel_zone"]["minutes_west"] == 300, doc
assert doc["kept_by"]["watch_pid"] == int(sys.argv[2]), doc["kept_by"]
assert doc["last_set"]["path"] == "/run/corvel/zone", doc["last_set"]
' "$tmp/json" "$pid" || failed "--status --json: $(cat "$tmp/json")"
tz --check >"$tmp/check" || failed "--check: exit $?: $(cat "$tmp/check")"
grep -q " | 'kernel_zone_offset'=-18000s;;;-54000;54000 'expected_offset'=-18000s;;;-54000;54000 'next_change_in'=[0-9]*s;;;0$" \
  "$tmp/check" || failed "--check's perfdata: $(cat "$tmp/check")"
grep -qF "CORVEL OK - the kernel zone is UTC-05:00 (from the system zone $tmp/localtime ($tmp/localtime)); " \
  "$tmp/check" || failed "--check: $(cat "$tmp/check")"
for form in --status "--status --json" "--status --prometheus" --check; do
  # shellcheck disable=SC2086 # the form's words
  tz $form >&- 2>"$tmp/err"
  got=$?
  if [ "$got" != 74 ] || ! grep -qx 'corvel-tz: standard output: write error: Bad file descriptor' "$tmp/err"; then
    failed "$form, its output closed: exit $got, $(cat "$tmp/err")"
  fi
done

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

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# corvel-tz --watch on the fake kernel: it runs the program and sets the
# zone at once, then again at each change of the zone's file (written in
# place, replaced, removed and created, through a link), at SIGHUP, and at
# nothing else; SIGTERM ends it with status 0. Its clock is the fake
# kernel's, a future date, so its timer (the real clock's) never fires here.
#   watch_e2e.sh CORVEL-TZ FAKE-KERNEL
set -u
tz=$1 fake=$2
# shellcheck source=tests/test_lib.sh
. "$(dirname "$0")/test_lib.sh"
own_machine "$@"
# shellcheck source=tests/e2e_lib.sh
. "$(dirname "$0")/e2e_lib.sh"

cat >"$tmp/prog" <<'END'
#!/bin/sh
printf '%s\n' "${TZ-unset}" >>"$PROG_LOG"
END
chmod +x "$tmp/prog"
mkdir -p "$tmp/etc" "$tmp/var" "$tmp/run"
# OpenWrt's layout: /etc/TZ a link to /tmp/TZ, written in place.
ln -s ../var/TZ "$tmp/etc/TZ"
echo 'CET-1CEST,M3.5.0,M10.5.0/3' >"$tmp/var/TZ"
echo 0 >"$tmp/state"

runs() { [ -f "$tmp/log" ] && wc -l <"$tmp/log" || echo 0; }
# Waits up to 5 s for the program's nth run.
runs_reached() { [ "$(runs)" -ge "$1" ]; }
wait_runs() { wait_until runs_reached "$1"; }
# step NAME RUNS ZONE TZ-SEEN: after an event, the runs so far, the fake
# kernel's zone and the TZ the last run got.
step() {
  local name=$1 n=$2 zone=$3 value=$4
  wait_runs "$n" || { failed "$name: $(runs) runs, not $n"; return; }
  wait_idle "$pid" || failed "$name: not waiting again"
  [ "$(runs)" == "$n" ] || failed "$name: $(runs) runs, not $n"
  [ "$(cat "$tmp/state")" == "$zone" ] || failed "$name: zone $(cat "$tmp/state"), not $zone"
  [ "$(tail -n 1 "$tmp/log")" == "$value" ] || failed "$name: TZ $(tail -n 1 "$tmp/log"), not $value"
}

env -u TZ FAKE_KERNEL_STATE="$tmp/state" LD_PRELOAD="$fake" \
  FAKE_KERNEL_UTC="$(date -u -d '2027-07-01 12:00' +%s)" PROG_LOG="$tmp/log" \
  RUNTIME_DIRECTORY="$tmp/run" \
  "$tz" "$tmp/etc/TZ" --watch "$tmp/prog" >"$tmp/out" 2>"$tmp/err" &
pid=$!

step start 1 -120 'CET-1CEST,3,-1,0,7200,10,-1,0,10800,3600'
grep -qxF "corvel-tz: the kernel time zone changed from -0000 to +0200 ($tmp/etc/TZ)" "$tmp/err" ||
  failed "start: no change line: $(cat "$tmp/err")"
[ "$(cat "$tmp/run/zone" 2>/dev/null)" == -120 ] || failed "start: the zone is not recorded"

# Another file in a watched directory is nothing: it wakes the process,
# which goes back to its wait without a run.
echo x >"$tmp/var/other"
echo x >"$tmp/etc/other"
wait_idle "$pid" || failed "another file: not waiting again"
step "another file" 1 -120 'CET-1CEST,3,-1,0,7200,10,-1,0,10800,3600'

# Written in place through the link, as /etc/init.d/system writes /tmp/TZ.
echo 'EST5EDT,M3.2.0,M11.1.0' >"$tmp/var/TZ"
step "written in place" 2 240 'EST5EDT,3,2,0,7200,11,1,0,7200,3600'

# Replaced by a rename.
echo 'JST-9' >"$tmp/var/TZ.new" && mv "$tmp/var/TZ.new" "$tmp/var/TZ"
step replaced 3 -540 'JST-9JST,1,0,1,0,1,0,1,60,0'

# Removed: no value, nothing run, one line; created again: followed.
rm "$tmp/var/TZ"
removed="etc/TZ: a link to ../var/TZ, which does not exist; the time zone was not set"
wait_until grep -qF "$removed" "$tmp/err" || failed "removed: no line: $(cat "$tmp/err")"
wait_idle "$pid" || failed "removed: not waiting again"
[ "$(runs)" == 3 ] || failed "removed: the program ran"
echo 'UTC0' >"$tmp/var/TZ"
step created 4 0 'UTC0UTC,1,0,1,0,1,0,1,60,0'

# The link itself replaced.
echo '<+04>-4' >"$tmp/var/TZ2"
ln -sfn ../var/TZ2 "$tmp/etc/TZ"
step relinked 5 -240 'STD-4STD,1,0,1,0,1,0,1,60,0'

# SIGHUP looks again, at once.
kill -HUP "$pid"
step SIGHUP 6 -240 'STD-4STD,1,0,1,0,1,0,1,60,0'

# One keeper a machine: a second, with the same runtime directory, refuses
# with status 3 and names the first, and sets nothing.
env -u TZ FAKE_KERNEL_STATE="$tmp/state2" LD_PRELOAD="$fake" \
  FAKE_KERNEL_UTC="$(date -u -d '2027-07-01 12:00' +%s)" RUNTIME_DIRECTORY="$tmp/run" \
  PROG_LOG="$tmp/log2" timeout 10 "$tz" "$tmp/etc/TZ" --watch "$tmp/prog" >/dev/null 2>"$tmp/err2"
status=$?
[ $status == 3 ] || failed "a second keeper: status $status, not 3"
grep -qxF "corvel-tz: corvel-tz --watch, process $pid, keeps the kernel zone already; not started" "$tmp/err2" ||
  failed "a second keeper: $(cat "$tmp/err2")"
[ ! -e "$tmp/state2" ] || failed "a second keeper set the zone"

# No heap: the resident set stays small.
rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")
echo "watch_e2e: VmRSS ${rss} kB"

# SIGTERM: ends at once, status 0.
kill -TERM "$pid"
status=
for i in $(seq 1 20); do
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"
    status=$?
    break
  fi
  sleep 0.1
done
pid_done=$pid
pid=
[ "$status" == 0 ] || failed "SIGTERM: status ${status:-none (still running)}"
# Ended, it lets the lock go: a keeper after it starts (and is stopped).
env -u TZ FAKE_KERNEL_STATE="$tmp/state2" LD_PRELOAD="$fake" \
  FAKE_KERNEL_UTC="$(date -u -d '2027-07-01 12:00' +%s)" RUNTIME_DIRECTORY="$tmp/run" \
  PROG_LOG="$tmp/log2" timeout --preserve-status -s TERM 2 "$tz" "$tmp/etc/TZ" --watch "$tmp/prog" \
  >/dev/null 2>"$tmp/err2"
status=$?
# It started and set the zone; timeout's SIGTERM then ends it: at once in
# its wait (0), or, where a loaded machine has it still running its first
# program then, by the signal passed on and raised again (143).
{ [ $status == 0 ] || [ $status == 143 ]; } && grep -q 'the kernel time zone changed' "$tmp/err2" ||
  failed "the keeper after it: status $status: $(cat "$tmp/err2")"
[ -z "$(cat "$tmp/out")" ] || failed "standard output: $(cat "$tmp/out")"

# Usage.
"$tz" --watch >/dev/null 2>&1
[ $? == 64 ] || failed "--watch without a program is not usage"
"$tz" --watch prog >/dev/null 2>&1
[ $? == 64 ] || failed "--watch with a relative program is not usage"
"$tz" --posix UTC0 --watch /bin/true >/dev/null 2>&1
[ $? == 64 ] || failed "--watch with --posix is not usage"

[ $fail == 0 ] && echo "watch_e2e: all passed (pid $pid_done)"
exit $fail

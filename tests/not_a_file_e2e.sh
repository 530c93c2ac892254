#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A FIFO, a device or a looping link where a zone file, /etc/TZ or
# the defaults file belongs: each program refuses it at once, names what it
# is, and exits within a second; nothing is ever opened that could block.
# The resident mode says so of a broken /etc/TZ and follows the system's
# zone file meanwhile. (A socket is refused the same way: host_test.)
#   not_a_file_e2e.sh CORVEL-TZ CORVEL-GENERATOR FAKE-KERNEL
set -u
tz=$1 generator=$2 fake=$3
# shellcheck source=tests/test_lib.sh
. "$(dirname "$0")/test_lib.sh"
own_machine "$@"
# shellcheck source=tests/e2e_lib.sh
. "$(dirname "$0")/e2e_lib.sh"

mkfifo "$tmp/fifo"
ln -s loop "$tmp/loop"
mkdir -p "$tmp/zoneinfo/Europe" "$tmp/run"
mkfifo "$tmp/zoneinfo/Europe/Fifo"
echo 'EST5EDT,M3.2.0,M11.1.0' >"$tmp/localtime"
now=$(date -u -d '2027-01-15 12:00' +%s)

# run NAME EXPECTED-STATUS EXPECTED-LINE ENV... -- PROGRAM ARGUMENTS...: at
# most a second, that status, that line on standard error (if not empty).
run() {
  local name=$1 want=$2 line=$3
  shift 3
  local envs=()
  while [ "$1" != -- ]; do envs+=("$1"); shift; done
  shift
  timeout 1 env -u TZ LD_PRELOAD="$fake" FAKE_KERNEL_UTC="$now" FAKE_KERNEL_STATE="$tmp/state" \
    RUNTIME_DIRECTORY="$tmp/run" "${envs[@]}" "$@" \
    >"$tmp/out" 2>"$tmp/err" </dev/null
  local status=$?
  [ $status != 124 ] || { failed "$name: still running after a second"; return; }
  [ $status == "$want" ] || failed "$name: status $status, not $want: $(cat "$tmp/err")"
  [ -z "$line" ] || grep -qxF -- "$line" "$tmp/err" || failed "$name: no line '$line' in: $(cat "$tmp/err")"
}

echo 0 >"$tmp/state"
cases=(
  "argument|2|corvel-tz: $tmp/fifo: is a FIFO, not a zone file|--|$tz $tmp/fifo"
  "argument --exec|2|corvel-tz: $tmp/fifo: is a FIFO, not a zone file; the time zone was not set|--|$tz $tmp/fifo --exec /bin/true"
  "device|2|corvel-tz: /dev/null: is a device, not a zone file|--|$tz /dev/null"
  "TZDIR|2|corvel-tz: $tmp/zoneinfo/Europe/Fifo: is a FIFO, not a zone file|TZDIR=$tmp/zoneinfo|--|$tz Europe/Fifo"
  "CORVEL_LOCALTIME|2|corvel-tz: $tmp/fifo: is a FIFO, not a zone file|CORVEL_LOCALTIME=$tmp/fifo|--|$tz"
  "CORVEL_LOCALTIME --set|2|corvel-tz: $tmp/fifo: is a FIFO, not a zone file; the time zone was not set|CORVEL_LOCALTIME=$tmp/fifo|--|$tz --set"
)
mkdir -p "$tmp/gen"
for c in "${cases[@]}"; do
  IFS='|' read -r -a f <<<"$c"
  last=$((${#f[@]} - 1))
  # shellcheck disable=SC2086 # the program and its arguments, split on spaces
  run "${f[0]}" "${f[1]}" "${f[2]}" "${f[@]:3:$((last - 3))}" ${f[$last]}
done

# The generator's defaults file a FIFO, then its zone file.
mkfifo /etc/default/corvel
run "generator's defaults" 0 "corvel-generator: /etc/default/corvel: nothing scheduled: is a FIFO, not a regular file" \
  CORVEL_LOCALTIME="$tmp/localtime" -- "$generator" "$tmp/gen" "$tmp/gen" "$tmp/gen"
rm /etc/default/corvel
run "generator's zone file" 0 "corvel-generator: $tmp/fifo: cannot follow the system zone; nothing scheduled: is a FIFO, not a regular file" \
  CORVEL_LOCALTIME="$tmp/fifo" -- "$generator" "$tmp/gen" "$tmp/gen" "$tmp/gen"

# --status names a broken /etc/TZ rather than looking past it.
for broken in fifo loop; do
  rm -f /etc/TZ
  if [ $broken == fifo ]; then mkfifo /etc/TZ; else ln -s TZ /etc/TZ; fi
  run "--status, /etc/TZ a $broken" 2 "" CORVEL_LOCALTIME="$tmp/localtime" -- "$tz" --status
  grep -q "^state: *cannot tell: /etc/TZ: " "$tmp/out" ||
    failed "--status, /etc/TZ a $broken: $(grep '^state' "$tmp/out")"
done

# --watch with /etc/TZ a FIFO: said, and the system's zone file followed.
rm -f /etc/TZ
mkfifo /etc/TZ
env -u TZ LD_PRELOAD="$fake" FAKE_KERNEL_UTC="$now" FAKE_KERNEL_STATE="$tmp/state" \
  RUNTIME_DIRECTORY="$tmp/run" CORVEL_LOCALTIME="$tmp/localtime" \
  "$tz" --watch /bin/true >"$tmp/out" 2>"$tmp/err" &
pid=$!
for _ in $(seq 1 20); do
  [ "$(cat "$tmp/state")" == 300 ] && break
  sleep 0.05
done
[ "$(cat "$tmp/state")" == 300 ] || failed "--watch: zone $(cat "$tmp/state"), not 300 from the zone file"
grep -qxF "corvel-tz: /etc/TZ: is a FIFO, not a zone file; following the system zone file" "$tmp/err" ||
  failed "--watch: no line for the FIFO: $(cat "$tmp/err")"
kill -0 "$pid" 2>/dev/null || failed "--watch ended"
kill -TERM "$pid"
wait "$pid"
pid=

# RUNTIME_DIRECTORY: made when it is not there (a router's crontab line
# names one nothing made); relative or not a directory, said, and the zone
# set all the same.
echo x >"$tmp/plain"
mkdir -p "$tmp/var/run"
while IFS='|' read -r name dir line recorded; do
  echo 0 >"$tmp/state"
  run "RUNTIME_DIRECTORY $name" 0 "$line" RUNTIME_DIRECTORY="$dir" CORVEL_LOCALTIME="$tmp/localtime" \
    -- "$tz" --set
  [ "$(cat "$tmp/state")" == 300 ] || failed "RUNTIME_DIRECTORY $name: zone $(cat "$tmp/state"), not 300"
  if [ -n "$recorded" ]; then
    [ "$(cat "$recorded" 2>/dev/null)" == 300 ] || failed "RUNTIME_DIRECTORY $name: not recorded in $recorded"
  fi
done <<END
missing|$tmp/var/run/corvel||$tmp/var/run/corvel/zone
relative|run/corvel|corvel-tz: RUNTIME_DIRECTORY: not an absolute path: the zone is set, but its changes are not recorded|
a file|$tmp/plain|corvel-tz: $tmp/plain: not a directory: the zone is set, but its changes are not recorded|
no parent|$tmp/none/corvel|corvel-tz: $tmp/none/corvel: cannot be made: No such file or directory; the zone is set, but its changes are not recorded|
END

[ $fail == 0 ] && echo "not_a_file_e2e: all passed"
exit $fail

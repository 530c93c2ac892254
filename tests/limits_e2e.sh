#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Programs that never end are cut at their limits, with a line each, and
# what follows them still runs: a hook after a change of zone (30 s; the
# next hook runs), and nft under --status as root (10 s; the report is
# whole). The two run side by side. Each has started a sleeper of its own,
# which must not outlive it.
#   limits_e2e.sh CORVEL-TZ FAKE-KERNEL
set -u
tz=$(realpath "$1") fake=$(realpath "$2")
# shellcheck source=tests/test_lib.sh
. "$(dirname "$0")/test_lib.sh"
own_machine "$@"
# shellcheck source=tests/e2e_lib.sh
. "$(dirname "$0")/e2e_lib.sh"

# A hook that hangs, and one after it.
hooks=/etc/corvel/changed.d
mkdir -p "$hooks" "$tmp/run" "$tmp/bin"
printf '#!/bin/sh\nsleep 1000 &\necho $! >%s/hook-sleeper\nexec sleep 1000\n' "$tmp" >"$hooks/10-hangs"
printf '#!/bin/sh\necho "$CORVEL_NEW_ZONE" >%s/after\n' "$tmp" >"$hooks/20-after"
chmod +x "$hooks"/*
echo 'EST5EDT,M3.2.0,M11.1.0' >"$tmp/TZ"
echo 0 >"$tmp/state"
(
  start=$(date +%s)
  env -u TZ LD_PRELOAD="$fake" FAKE_KERNEL_UTC="$(date -u -d '2027-01-15 12:00' +%s)" \
    FAKE_KERNEL_STATE="$tmp/state" RUNTIME_DIRECTORY="$tmp/run" \
    "$tz" "$tmp/TZ" --exec /bin/true >/dev/null 2>"$tmp/exec-err"
  echo "$? $(($(date +%s) - start))" >"$tmp/exec-done"
) &
exec_job=$!

# Root in its own machine, so --status lists the rules.
printf '#!/bin/sh\n/bin/sleep 1000 &\necho $! >%s/nft-sleeper\nexec /bin/sleep 1000\n' "$tmp" >"$tmp/bin/nft"
printf '#!/bin/sh\necho "*filter"\necho COMMIT\n' >"$tmp/bin/iptables-save"
chmod +x "$tmp/bin"/*
(
  start=$(date +%s)
  env -i PATH="$tmp/bin" LD_PRELOAD="$fake" FAKE_KERNEL_UTC=1800000000 FAKE_KERNEL_ZONE=300 \
    ${ASAN_OPTIONS+ASAN_OPTIONS="$ASAN_OPTIONS"} ${UBSAN_OPTIONS+UBSAN_OPTIONS="$UBSAN_OPTIONS"} \
    CORVEL_LOCALTIME="$tmp/TZ" \
    "$tz" --status >"$tmp/status-out" 2>"$tmp/status-err"
  echo "$? $(($(date +%s) - start))" >"$tmp/status-done"
) &
nft_job=$!

wait "$exec_job"
read -r status took <"$tmp/exec-done"
[ "$status" == 0 ] || failed "--exec: status $status: $(cat "$tmp/exec-err")"
[ "$took" -ge 29 ] && [ "$took" -le 33 ] || failed "--exec took $took s, not 30"
grep -qxF "corvel-tz: $hooks/10-hangs: still running after 30 s: killed with its process group" "$tmp/exec-err" ||
  failed "no line for the hook: $(cat "$tmp/exec-err")"
[ "$(cat "$tmp/after" 2>/dev/null)" == 300 ] || failed "the hook after it did not run"

wait "$nft_job"
read -r status took <"$tmp/status-done"
[ "$took" -ge 9 ] && [ "$took" -le 12 ] || failed "--status took $took s, not 10"
grep -qxF "corvel-tz: $tmp/bin/nft: still running after 10 s: killed with its process group" "$tmp/status-err" ||
  failed "no line for nft: $(cat "$tmp/status-err")"
grep -q '^verdict:' "$tmp/status-out" || failed "--status did not finish its report: $(cat "$tmp/status-out")"
grep -q '^  firewall: .*nft failed' "$tmp/status-out" ||
  failed "--status does not say nft failed: $(grep firewall "$tmp/status-out")"

# Nothing the two started is left: gone, or a zombie for init to reap.
for sleeper in hook-sleeper nft-sleeper; do
  pid=$(cat "$tmp/$sleeper" 2>/dev/null)
  [ -n "$pid" ] || { failed "$sleeper: no process ID written"; continue; }
  for _ in $(seq 100); do
    state=$(sed -n 's/.*) \(.\).*/\1/p' "/proc/$pid/stat" 2>/dev/null)
    [ -z "$state" ] || [ "$state" = Z ] && break
    sleep 0.05
  done
  [ -z "$state" ] || [ "$state" = Z ] || failed "$sleeper (process $pid) outlived the limit: state $state"
done

[ $fail == 0 ] && echo "limits_e2e: all passed"
exit $fail

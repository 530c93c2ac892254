#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What a whole run of corvel costs against /bin/true, measured in the same
# invocation: instructions (callgrind), heap allocations (memcheck) and wall
# time over a loop of runs. The right to set the zone is dropped first, so
# nothing is ever set: each run goes all the way to the refused write.
#
#   bash bench/run.sh [path/to/corvel] [runs]
set -euo pipefail
corvel=$(realpath "${1:-build/corvel}")
runs=${2:-500}
generator=$(dirname "$corvel")/corvel-generator
# The pseudo-terminal helper of the test build, also for a package build.
with_tty=$(dirname "$corvel")/tests/with_tty
[ -x "$with_tty" ] || with_tty=$(dirname "$0")/../build/tests/with_tty

if [ "$(id -u)" == 0 ] && [ -z "${CORVEL_BENCH_DROPPED:-}" ]; then
  exec env CORVEL_BENCH_DROPPED=1 setpriv --bounding-set=-sys_time bash "$0" "$corvel" "$runs"
fi
caps=$(awk '/CapEff/ {print $2}' /proc/self/status)
if (( (16#$caps >> 25) & 1 )); then
  echo "CAP_SYS_TIME is still effective; refusing to run" >&2
  exit 1
fi

# A machine of its own, whose /etc/default/corvel the generator reads.
# shellcheck source=tests/test_lib.sh
. "$(dirname "$0")/../tests/test_lib.sh"
own_machine "$corvel" "$runs"

export TZ=EST5EDT
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# instructions [PREFIX...] -- COMMAND: the instruction count of one run;
# PREFIX (setsid, or the pseudo-terminal helper) sets the process's setting.
instructions() {
  local prefix=()
  while [ "$1" != "--" ]; do prefix+=("$1"); shift; done
  shift
  "${prefix[@]}" valgrind --tool=callgrind --callgrind-out-file=/dev/null --log-file="$tmp/vg" \
    "$@" >/dev/null 2>&1 </dev/null || true
  sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$tmp/vg"
}
# allocations COMMAND: heap allocations of one run.
allocations() {
  valgrind --tool=memcheck --log-file="$tmp/vg" "$@" >/dev/null 2>&1 </dev/null || true
  sed -n 's/.*total heap usage: \([0-9,]*\) allocs.*/\1/p' "$tmp/vg" | tr -d ,
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

echo "corvel: $corvel"
echo "runs:   $runs"
echo

printf '%-34s %12s %12s %8s\n' "instructions (callgrind)" "/bin/true" "corvel" "ratio"
t=$(instructions setsid -w -- /bin/true)
c=$(instructions setsid -w -- "$corvel")
printf '%-34s %12s %12s %8s\n' "  detached (as from the timer)" "$t" "$c" "$(ratio "$c" "$t")"
if [ -x "$with_tty" ]; then
  t=$(instructions "$with_tty" -- /bin/true)
  c=$(instructions "$with_tty" -- "$corvel")
  printf '%-34s %12s %12s %8s\n' "  interactive (full report)" "$t" "$c" "$(ratio "$c" "$t")"
fi
echo

printf '%-34s %12s %12s\n' "heap allocations (memcheck)" "$(allocations /bin/true)" "$(allocations "$corvel")"
echo

# The generator, as systemd runs it at boot and at every daemon-reload: a
# defaults file with TZ, ten years of transitions into a drop-in.
if [ -x "$generator" ]; then
  printf 'TZ=EST5EDT\n' >/etc/default/corvel
  mkdir -p "$tmp/gen"
  gen=("$generator" "$tmp/gen" "$tmp/gen" "$tmp/gen")
  printf '%-34s %12s %12s %8s\n' "corvel-generator" "/bin/true" "generator" "ratio"
  t=$(instructions -- /bin/true)
  g=$(instructions -- "${gen[@]}")
  [ -s "$tmp/gen/corvel.timer.d/corvel-generator.conf" ] || { echo "no drop-in written" >&2; exit 1; }
  printf '%-34s %12s %12s %8s\n' "  instructions (callgrind)" "$t" "$g" "$(ratio "$g" "$t")"
  printf '%-34s %12s %12s\n' "  heap allocations (memcheck)" "$(allocations /bin/true)" \
    "$(allocations "${gen[@]}")"
  per_run() {  # COMMAND...: milliseconds a run, over $runs runs
    local start end
    start=$EPOCHREALTIME
    for ((i = 0; i < runs; i++)); do "$@"; done
    end=$EPOCHREALTIME
    awk -v s="$start" -v e="$end" -v n="$runs" 'BEGIN { printf "%.3f", (e - s) * 1000 / n }'
  }
  t=$(per_run /bin/true)
  g=$(per_run "${gen[@]}")
  printf '%-34s %12s %12s %8s\n' "  wall time a run (ms)" "$t" "$g" "$(ratio "$g" "$t")"
  echo
fi

# Wall time: the two loops alternate, in rounds, so that drift in the
# machine's load falls on both alike.
loop() {
  local start end
  start=$EPOCHREALTIME
  for ((i = 0; i < $2; i++)); do "$1" >/dev/null 2>&1; done
  end=$EPOCHREALTIME
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.6f", e - s }'
}
rounds=5
per=$((runs / rounds))
tt=0 ct=0
for ((r = 0; r < rounds; r++)); do
  tt=$(awk -v a="$tt" -v b="$(loop /bin/true "$per")" 'BEGIN { print a + b }')
  ct=$(awk -v a="$ct" -v b="$(loop "$corvel" "$per")" 'BEGIN { print a + b }')
done
printf '%-34s %12s %12s %8s\n' "wall time, $((per * rounds)) runs (s)" "$(printf %.3f "$tt")" \
  "$(printf %.3f "$ct")" "$(ratio "$ct" "$tt")"

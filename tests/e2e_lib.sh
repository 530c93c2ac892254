# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Sourced by the end-to-end scripts: test_lib.sh's failed, a temporary
# directory, and at exit its removal with any resident process the script
# started ($pid).
# shellcheck source=tests/test_lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/test_lib.sh"
tmp=$(mktemp -d)
pid=
cleanup() {
  [ -z "$pid" ] || kill -9 "$pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

# True while process $1 waits for its next wake with nothing pending: asleep
# in the poll over its three sources (not the settling poll over one, nor
# the wait for a child). An event queued by a write that has returned, or a
# signal sent, wakes it at once; so once this holds after them, all they
# caused is done.
idle() {
  local state call
  state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)
  read -r -a call <"/proc/$1/syscall" 2>/dev/null || return 1
  # poll (7) or ppoll (271) on x86-64, with three descriptors.
  [ "$state" == S ] && [[ ${call[0]} == 7 || ${call[0]} == 271 ]] && [ "${call[2]}" == 0x3 ]
}
# Up to 5 s for the command to succeed, looked at every 0.1 s.
wait_until() {
  for _ in $(seq 1 50); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
# Up to 5 s for idle.
wait_idle() { wait_until idle "$1"; }

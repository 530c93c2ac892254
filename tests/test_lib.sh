# SPDX-License-Identifier: MIT
# shellcheck shell=bash disable=SC2034  # fail and tmp are for the script that sources this
# Sourced by the test scripts: failed notes a failure and goes on; the
# script ends with exit "$fail". with_tmp makes a temporary directory, $tmp,
# removed at exit (a script with more to undo sets its own trap instead).
fail=0
failed() { printf 'FAIL %s\n' "$*"; fail=1; }
with_tmp() {
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
}
# own_machine "$@", before anything else: the script runs again in mount
# and PID namespaces of its own (as root, or as a user mapped to root
# there), where the paths and processes that the programs take for the
# machine's are the test's: /etc takes writes that this machine never sees
# (hooks, /etc/TZ, /etc/default/corvel), /run starts empty (no systemd),
# /proc shows this test's processes alone (not another test's resident
# corvel-tz), and /dev/log reaches no log, so that a resident process's
# lines go to standard error. Whatever the test leaves running ends with it.
# Where no namespaces can be had (a user without user namespaces, a build
# chroot whose root is no mount point) the script is skipped: exit 77,
# which CTest takes for a skip.
own_machine() {
  if [ -z "${CORVEL_OWN_MACHINE-}" ]; then
    local flags=(--mount --pid --fork --kill-child --mount-proc)
    [ "$(id -u)" == 0 ] || flags+=(--map-root-user)
    if ! unshare "${flags[@]}" true 2>/dev/null; then
      echo "own_machine: no namespaces here for $(id -un): skipped"
      exit 77
    fi
    CORVEL_OWN_MACHINE=1 exec unshare "${flags[@]}" bash "$0" "$@"
  fi
  mount -t tmpfs corvel-run /run &&
    mkdir -p /run/.etc/upper /run/.etc/work &&
    mount -t overlay corvel-etc -o lowerdir=/etc,upperdir=/run/.etc/upper,workdir=/run/.etc/work /etc ||
    { echo "own_machine: cannot give the test a machine of its own"; exit 1; }
  if [ -S /dev/log ]; then
    mount --bind /dev/null /dev/log || { echo "own_machine: cannot hide /dev/log"; exit 1; }
  fi
}

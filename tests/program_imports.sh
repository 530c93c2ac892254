#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# corvel links only what its run calls: built as a package builds it (a
# dynamic program, every import bound at start under -z now), it imports
# none of the calls that only corvel-tz's modes make: processes, waits,
# watches, sockets, links. Each such import costs every run of corvel.
#   program_imports.sh CORVEL
set -u
corvel=$1
# shellcheck source=tests/test_lib.sh
. "$(dirname "$0")/test_lib.sh"
imports=$(nm -D --undefined-only "$corvel" | awk '{ sub(/@.*/, "", $2); print $2 }') ||
  failed "nm cannot read $corvel"
[ -n "$imports" ] || failed "$corvel imports nothing: not a dynamic program?"
for call in fork execve waitpid waitid kill setpgid pipe2 poll inotify_init1 inotify_add_watch \
  timerfd_create timerfd_settime signalfd sigtimedwait socket sendto flock symlink rename \
  getdents64 mkdir unlink; do
  grep -qx "$call" <<<"$imports" && failed "corvel imports $call, which its run never calls"
done
[ $fail == 0 ] && echo "program_imports: corvel imports $(wc -l <<<"$imports") calls, none of corvel-tz's alone"
exit $fail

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

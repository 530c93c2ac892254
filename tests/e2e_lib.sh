# SPDX-License-Identifier: MIT
# Sourced by the end-to-end scripts: failed to note a failure and go on, a
# temporary directory, and at exit its removal with any resident process
# the script started ($pid).
fail=0
failed() { printf 'FAIL %s\n' "$*"; fail=1; }
tmp=$(mktemp -d)
pid=
cleanup() {
  [ -z "$pid" ] || kill -9 "$pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

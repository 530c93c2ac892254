#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The OpenWrt package's rpcd plugin (/usr/libexec/rpcd/corvel) as rpcd
# runs it, under BusyBox's shell in a root of its own with stand-ins for
# corvel-tz: "list" names the one method; "call status" passes the report
# through whatever its verdict; where there is no report (a failure, no
# program, something else on standard output, no answer within the bound)
# it answers an object with an error field, and says nothing on standard
# error; an unknown method writes nothing on standard output and exits 64.
# Every answer is one JSON object (Python's parser), and comes when the
# plugin's pipes close, as rpcd waits for both: nothing of the plugin, nor
# a process corvel-tz leaves behind, holds them.
#   openwrt_rpcd_test.sh SOURCE-DIR
set -u
src=$1
# shellcheck source=tests/e2e_lib.sh
. "$(dirname "$0")/e2e_lib.sh"
busybox=$(command -v busybox) || {
  failed "busybox is needed (apt-get install busybox-static)"
  exit 1
}
root=$tmp/root
mkdir -p "$root/bin" "$root/usr/bin" "$root/usr/libexec/rpcd" "$root/tmp"
cp "$busybox" "$root/bin/busybox"
for applet in sh cat tr sed wc head mktemp sleep rm; do ln -s busybox "$root/bin/$applet"; done
install -m 0755 "$src/openwrt/corvel/files/corvel.rpcd" "$root/usr/libexec/rpcd/corvel"
# chroot in a mount namespace of its own, with the machine's /dev/null
# bound in: as root, or as a user mapped to root.
mkdir -p "$root/dev" && : >"$root/dev/null"
run=(unshare --mount)
[ "$(id -u)" == 0 ] || run+=(--map-root-user)
# shellcheck disable=SC2016 # expanded by that shell
run+=(sh -c 'mount --bind /dev/null "$0/dev/null" && exec chroot "$0" "$@"' "$root")
if ! "${run[@]}" /bin/sh -c ': </dev/null' 2>/dev/null; then
  echo "openwrt_rpcd_test: no namespaces and chroot here for $(id -un): skipped"
  exit 77
fi

# The processes running in the root: none once a case is done, but the
# one a stand-in leaves on purpose, which is ended here.
in_root() {
  local p
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/root" 2>/dev/null)" == "$root" ] && echo "${p#/proc/}"
  done
}
# answer ARGS...: the plugin's standard output in $out, its status in $rc,
# its standard error in $tmp/err, the seconds until both pipes closed in
# $seconds. Standard input holds the call's arguments, as rpcd writes them.
answer() {
  rm -f "$tmp/stderr"
  mkfifo "$tmp/stderr"
  cat "$tmp/stderr" >"$tmp/err" &
  local reader=$! start
  start=$(date +%s%N)
  out=$("${run[@]}" /usr/libexec/rpcd/corvel "$@" <<<'{}' 2>"$tmp/stderr")
  rc=$?
  wait "$reader"
  seconds=$((($(date +%s%N) - start) / 1000000000))
}
# A JSON object, as rpcd's parser wants it.
is_object() {
  /usr/bin/python3 -c 'import json, sys; sys.exit(not isinstance(json.loads(sys.argv[1]), dict))' "$1" 2>/dev/null
}

answer list
[ "$out/$rc" == '{"status":{}}/0' ] || failed "list: $out (exit $rc)"
for call in "call restart" "call" "" "status"; do
  # shellcheck disable=SC2086 # the words as rpcd would pass them
  answer $call
  if [ -n "$out" ] || [ "$rc" != 64 ] || ! grep -q 'unknown method' "$tmp/err"; then
    failed "\"$call\": \"$out\", exit $rc, said: $(cat "$tmp/err")"
  fi
done

no_report='{"error":"corvel-tz --status --json gave no report'
tab=$(printf '\t')
# case | corvel-tz's stand-in (a shell script; none: not installed) |
# the answer (~: a pattern) | the plugin's exit | at most seconds (below
# rpcd's 30), at least
while IFS='|' read -r name stub expected status most least; do
  rm -f "$root/usr/bin/corvel-tz"
  if [ "$stub" != none ]; then
    printf '#!/bin/sh\n[ "$*" = "--status --json" ] || exit 64\n%s\n' "$stub" >"$root/usr/bin/corvel-tz"
    chmod +x "$root/usr/bin/corvel-tz"
  fi
  answer call status
  if [ "${expected#\~}" != "$expected" ]; then
    # shellcheck disable=SC2053 # a pattern
    [[ $out == ${expected#\~} ]] || failed "$name: $out"
  else
    [ "$out" == "$expected" ] || failed "$name: $out, not $expected"
  fi
  [ "$rc" == "$status" ] || failed "$name: exit $rc, not $status"
  [ ! -s "$tmp/err" ] || failed "$name: said on standard error: $(cat "$tmp/err")"
  is_object "$out" || failed "$name: not one JSON object: $out"
  if [ "$seconds" -gt "$most" ] || [ "$seconds" -lt "$least" ]; then
    failed "$name: answered in $seconds s, not $least to $most"
  fi
  left=$(in_root)
  # shellcheck disable=SC2086 # process ids
  [ "$name" == "a process left by corvel-tz" ] && [ -n "$left" ] && kill $left && left=
  [ -z "$left" ] || {
    failed "$name: left running: $(for p in $left; do tr '\0' ' ' <"/proc/$p/cmdline"; done)"
    # shellcheck disable=SC2086 # process ids
    kill $left
  }
  [ -z "$(ls "$root/tmp")" ] || failed "$name: left in /tmp: $(ls "$root/tmp")"
done <<END
right|echo '{"version":1,"exit_status":0,"state":"right"}'|{"version":1,"exit_status":0,"state":"right"}|0|5|0
wrong, status 1|echo '{"version":1,"exit_status":1,"state":"wrong"}'; exit 1|{"version":1,"exit_status":1,"state":"wrong"}|0|5|0
cannot tell, status 2|echo '{"version":1,"exit_status":2,"state":"cannot_tell"}'; exit 2|{"version":1,"exit_status":2,"state":"cannot_tell"}|0|5|0
no report written|echo 'corvel-tz: standard output: No space left on device' >&2; exit 74|$no_report (exit 74): corvel-tz: standard output: No space left on device"}|1|5|0
a corvel-tz without --json|echo "corvel-tz: unknown option --json" >&2; exit 64|$no_report (exit 64): corvel-tz: unknown option --json"}|1|5|0
the text report|echo 'kernel zone:      UTC-05:00 (300 minutes west)'; echo 'state: right'|$no_report (exit 0)"}|1|5|0
a report cut short|printf '{"version":1,"exit_status":0,'; exit 0|$no_report (exit 0)"}|1|5|0
killed|echo '{"version":1,' ; kill -SEGV \$\$|$no_report (exit 139)"}|1|5|0
quotes, backslashes, control characters|printf 'a "zone" \\\\ here${tab}and\\033[2Jthere\\nsecond line\\n' >&2; exit 70|$no_report (exit 70): a \\"zone\\" \\\\ hereand[2Jthere"}|1|5|0
not installed|none|~$no_report (exit 127): *corvel-tz*not found"}|1|5|0
a process left by corvel-tz|sleep 60 & echo '{"version":1,"exit_status":0,"state":"right"}'|{"version":1,"exit_status":0,"state":"right"}|0|5|0
no answer|exec sleep 60|{"error":"corvel-tz --status --json gave no report within 25 seconds"}|1|29|25
END

[ $fail == 0 ] && echo "openwrt_rpcd_test: all passed"
exit $fail

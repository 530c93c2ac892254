#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Prometheus example's program (packaging/examples/
# corvel-prometheus-textfile) with a corvel-tz of the test's own: the node
# exporter's directory only ever holds the last whole report as a *.prom
# file, written while it is being made too; each exit status of corvel-tz
# either replaces it or leaves it as it was, with no temporary file left,
# and so does a stop (SIGTERM to the run, as systemd sends it); a missing
# directory is said and not made. Then the real corvel-tz, on the fake
# kernel, through it.
#   prometheus_textfile_e2e.sh SOURCE-DIR CORVEL-TZ FAKE-KERNEL
set -u
script=$1/packaging/examples/corvel-prometheus-textfile
tz=$(realpath "$2") fake=$(realpath "$3")
# shellcheck source=tests/test_lib.sh
. "$(dirname "$0")/test_lib.sh"
# The real corvel-tz's report reads /run, /proc and the mounts: the test's own.
own_machine "$@"
with_tmp

for tool in shellcheck shfmt; do
  command -v $tool >/dev/null || failed "$tool is needed (apt-get install $tool)"
done
shellcheck -s sh "$script" >/dev/null || failed "shellcheck: $(shellcheck -s sh "$script")"
[ -z "$(shfmt -d "$script")" ] || failed "shfmt: $(shfmt -d "$script")"

# corvel-tz as the test wants it: its arguments recorded, the first part of
# its report written, then (with $tmp/hold) a mark made and a wait for the
# test, the rest written, and FAKE_STATUS as its exit status.
mkdir -p "$tmp/bin"
cat >"$tmp/bin/corvel-tz" <<'END'
#!/bin/sh
echo "$*" >"$FAKE_DIR/args"
printf '# HELP corvel_zone_right 1 when the kernel time zone is right, else 0.\n'
if [ -e "$FAKE_DIR/hold" ]; then
  : >"$FAKE_DIR/writing"
  while [ -e "$FAKE_DIR/hold" ]; do sleep 0.05; done
fi
printf '# TYPE corvel_zone_right gauge\ncorvel_zone_right %s\n' "$FAKE_RIGHT"
exit "$FAKE_STATUS"
END
chmod +x "$tmp/bin/corvel-tz"
old='corvel_zone_right 1
'
dir=$tmp/node-exporter
# fresh: the directory, holding an old report.
fresh() { rm -rf "$dir" && mkdir "$dir" && printf '%s' "$old" >"$dir/corvel.prom"; }
# program STATUS RIGHT [ARGUMENT]: the program, with corvel-tz reporting
# RIGHT and exiting STATUS; its errors in $tmp/err.
program() {
  FAKE_DIR=$tmp FAKE_STATUS=$1 FAKE_RIGHT=$2 PATH="$tmp/bin:$PATH" sh "$script" "${@:3}" 2>"$tmp/err"
}
# run STATUS: program over a fresh directory; its exit status in $got.
run() {
  fresh
  program "$1" 0 "$dir"
  got=$?
}
# only NAME...: the directory holds these names and no other (dot files too).
only() {
  local names
  names=$(find "$dir" -mindepth 1 -printf '%f\n' | sort | paste -sd' ')
  [ "$names" == "$*" ] || failed "$case: the directory holds '$names', not '$*'"
}
# Up to 5 s for the held corvel-tz to have written its first part.
until_writing() {
  for _ in $(seq 1 100); do
    [ -e "$tmp/writing" ] && return 0
    sleep 0.05
  done
  failed "$case: corvel-tz never started writing"
}
report() { printf '# HELP corvel_zone_right 1 when the kernel time zone is right, else 0.\n# TYPE corvel_zone_right gauge\ncorvel_zone_right %s\n' "$1"; }

# Each status of corvel-tz: 0 (right), 1 (wrong) and 2 (cannot tell) are
# reports to publish; the rest (a usage error, a write error, no such
# program, a signal) leave the last one. Columns: corvel-tz's status, the
# program's, whether the file is replaced.
while read -r status want replaced; do
  case="corvel-tz exit $status"
  umask 0077
  run "$status"
  umask 0022
  [ "$got" == "$want" ] || failed "$case: exit $got, not $want: $(cat "$tmp/err")"
  [ "$(cat "$tmp/args")" == "--status --prometheus" ] || failed "$case: corvel-tz ran with '$(cat "$tmp/args")'"
  only corvel.prom
  if [ "$replaced" == yes ]; then
    [ "$(cat "$dir/corvel.prom")" == "$(report 0)" ] || failed "$case: the file holds $(cat "$dir/corvel.prom")"
    # Readable by the exporter's own user whatever the umask.
    [ "$(stat -c %a "$dir/corvel.prom")" == 644 ] || failed "$case: mode $(stat -c %a "$dir/corvel.prom")"
    [ ! -s "$tmp/err" ] || failed "$case: said $(cat "$tmp/err")"
  else
    [ "$(cat "$dir/corvel.prom")" == "${old%$'\n'}" ] || failed "$case: the old report replaced by $(cat "$dir/corvel.prom")"
    grep -qxF "corvel-prometheus-textfile: corvel-tz --status --prometheus failed (exit status $status): $dir/corvel.prom is left as it was" "$tmp/err" ||
      failed "$case: said $(cat "$tmp/err")"
  fi
done <<'END'
0 0 yes
1 0 yes
2 0 yes
64 1 no
74 1 no
139 1 no
END

# No corvel-tz at all (127, the shell's).
case="no corvel-tz"
fresh
PATH=/usr/bin:/bin sh "$script" "$dir" 2>"$tmp/err"
got=$?
[ "$got" == 1 ] || failed "$case: exit $got"
grep -qF 'failed (exit status 127)' "$tmp/err" || failed "$case: said $(cat "$tmp/err")"
only corvel.prom

# While corvel-tz writes, the exporter can read only the last whole report:
# the one *.prom file is the old one, the new one is under another name.
case="a report being written"
touch "$tmp/hold" && rm -f "$tmp/writing" && fresh
program 0 0 "$dir" &
writer=$!
until_writing
[ "$(cd "$dir" && ls -- *.prom)" == corvel.prom ] || failed "$case: *.prom is $(cd "$dir" && ls -- *.prom)"
[ "$(cat "$dir/corvel.prom")" == "${old%$'\n'}" ] || failed "$case: corvel.prom holds $(cat "$dir/corvel.prom")"
[ "$(find "$dir" -name '.corvel.prom.??????' | wc -l)" == 1 ] || failed "$case: no temporary file: $(ls -A "$dir")"
rm "$tmp/hold"
wait "$writer"
got=$?
[ "$got" == 0 ] || failed "$case: exit status $got: $(cat "$tmp/err")"
[ "$(cat "$dir/corvel.prom")" == "$(report 0)" ] || failed "$case: then holds $(cat "$dir/corvel.prom")"
only corvel.prom

# Stopped while corvel-tz writes: systemd sends SIGTERM to every process of
# the unit (its own session here). The old report stays, the temporary file
# goes.
case="stopped while writing"
touch "$tmp/hold" && rm -f "$tmp/writing" && fresh
FAKE_DIR=$tmp FAKE_STATUS=0 FAKE_RIGHT=0 PATH="$tmp/bin:$PATH" setsid sh "$script" "$dir" 2>"$tmp/err" &
writer=$!
until_writing
kill -TERM -- "-$writer"
wait "$writer"
got=$?
rm -f "$tmp/hold"
[ "$got" == 143 ] || failed "$case: exit status $got, not 143"
[ "$(cat "$dir/corvel.prom")" == "${old%$'\n'}" ] || failed "$case: corvel.prom holds $(cat "$dir/corvel.prom")"
only corvel.prom

# What a run killed outright left goes at the next run; other files stay.
case="a killed run's temporary file"
rm -rf "$dir" && mkdir "$dir"
printf 'half' >"$dir/.corvel.prom.Ab3dE9"
printf 'other_metric 1\n' >"$dir/other.prom"
program 0 1 "$dir" || failed "$case: exit $?: $(cat "$tmp/err")"
only corvel.prom other.prom
[ "$(cat "$dir/corvel.prom")" == "$(report 1)" ] || failed "$case: the file holds $(cat "$dir/corvel.prom")"

# No directory: the node exporter is not installed. Said, and not made.
case="no directory"
rm -rf "$dir"
program 0 1 "$dir"
got=$?
[ "$got" == 1 ] || failed "$case: exit $got"
[ ! -e "$dir" ] || failed "$case: the directory was made"
[ "$(cat "$tmp/err")" == "corvel-prometheus-textfile: $dir: no such directory: it is the node exporter's textfile directory (apt install prometheus-node-exporter), or give another" ] ||
  failed "$case: said $(cat "$tmp/err")"
# The unit names no directory: the package's, here on a /var/lib of the
# test's own (own_machine's mount namespace), never this machine's.
case="the default directory"
if mount -t tmpfs corvel-var-lib /var/lib; then
  program 0 1
  got=$?
  [ "$got" == 1 ] || failed "$case, absent: exit $got"
  [ "$(cat "$tmp/err")" == "corvel-prometheus-textfile: /var/lib/prometheus/node-exporter: no such directory: it is the node exporter's textfile directory (apt install prometheus-node-exporter), or give another" ] ||
    failed "$case, absent: said $(cat "$tmp/err")"
  [ ! -e /var/lib/prometheus ] || failed "$case, absent: made"
  mkdir -p /var/lib/prometheus/node-exporter
  program 0 1 || failed "$case: exit $?: $(cat "$tmp/err")"
  [ "$(cat /var/lib/prometheus/node-exporter/corvel.prom)" == "$(report 1)" ] ||
    failed "$case: holds $(cat /var/lib/prometheus/node-exporter/corvel.prom)"
  umount /var/lib
else
  failed "$case: no /var/lib of the test's own"
fi

# The real corvel-tz through it, on the fake kernel in New York's winter,
# its zone right: the file is its report.
case="the real corvel-tz"
mkdir -p "$tmp/real" && fresh
echo 'EST5EDT,M3.2.0,M11.1.0' >"$tmp/localtime"
cat >"$tmp/real/corvel-tz" <<END
#!/bin/sh
exec env LD_PRELOAD="$fake" FAKE_KERNEL_UTC=1800000000 FAKE_KERNEL_ZONE=300 CORVEL_LOCALTIME="$tmp/localtime" "$tz" "\$@"
END
chmod +x "$tmp/real/corvel-tz"
PATH="$tmp/real:/usr/bin:/bin" sh "$script" "$dir" 2>"$tmp/err" || failed "$case: exit $?: $(cat "$tmp/err")"
for line in 'corvel_kernel_zone_offset_seconds -18000' 'corvel_expected_offset_seconds -18000' 'corvel_zone_right 1'; do
  grep -qxF "$line" "$dir/corvel.prom" || failed "$case: no line '$line' in $(cat "$dir/corvel.prom")"
done
only corvel.prom

[ $fail == 0 ] && echo "prometheus textfile: all passed"
exit $fail

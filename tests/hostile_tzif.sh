#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The zone files of the fuzzers' seeds, damaged and extreme ones among them,
# through a corvel-tz built with UndefinedBehaviorSanitizer (clang's integer
# checks too: the integer preset) in each mode that reads a file: no report
# from the sanitizer, and a status the page lists.
#   hostile_tzif.sh CORVEL-TZ [CORPUS-DIR]
set -u
tz=$1 corpus=${2:-$(dirname "$0")/fuzz/tzif-corpus}
# shellcheck source=tests/test_lib.sh
. "$(dirname "$0")/test_lib.sh"
with_tmp
count=0
for file in "$corpus"/*; do
  file=$(realpath "$file")
  for mode in "" --at=2027-01-15 --at=@0 --year=2027 --year=1970 --at=9999-12-31T23:59; do
    count=$((count + 1))
    # No right to set the clock or zone: a printing mode sets nothing anyway.
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 setpriv --bounding-set=-sys_time \
      "$tz" $mode "$file" >"$tmp/out" 2>"$tmp/err"
    status=$?
    if grep -q 'runtime error' "$tmp/err"; then
      failed "$(basename "$file") $mode: $(grep -m1 'runtime error' "$tmp/err")"
    elif [ $status != 0 ] && [ $status != 1 ] && [ $status != 2 ]; then
      failed "$(basename "$file") $mode: status $status: $(head -c 300 "$tmp/err")"
    fi
  done
done
[ $fail = 0 ] && echo "hostile_tzif: $count runs, no finding"
exit $fail

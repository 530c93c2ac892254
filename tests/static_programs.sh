#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The programs of a static build as a router takes them: each one static and
# at most 100 KB (102,400 bytes) stripped, for 8 MB of flash; built for a
# CPU without an FPU (ARCH-FLAGS holding -msoft-float or
# -mfloat-abi=soft), each one says so in its attributes and holds not one
# FPU instruction, which such a router's kernel would kill with SIGILL.
# The README's table of sizes holds the sizes this build has.
#   static_programs.sh TRIPLET BUILD "ARCH-FLAGS" [README]
set -u
triplet=$1 build=$2 flags=${3:-} readme=${4:-}
limit=102400
# shellcheck source=tests/test_lib.sh
. "$(dirname "$0")/test_lib.sh"
soft=0
case " $flags " in *" -msoft-float "* | *" -mfloat-abi=soft "*) soft=1 ;; esac
for tool in readelf objdump; do
  command -v "$triplet-$tool" >/dev/null ||
    { echo "$triplet-$tool is needed (apt-get install binutils-$triplet)"; exit 1; }
done
for program in corvel corvel-sim corvel-tz corvel-generator; do
  file=$build/$program
  [ -f "$file" ] || { failed "$program: not built"; continue; }
  size=$(stat -c %s "$file")
  [ "$size" -le $limit ] || failed "$program: $size bytes, over $limit"
  "$triplet-readelf" -l "$file" | grep -q 'Requesting program interpreter' &&
    failed "$program: not static"
  "$triplet-readelf" -S "$file" | grep -q '\.symtab' && failed "$program: not stripped"
  line="$program: $size bytes"
  # The copy with symbols, which the build keeps beside it: the FPU check
  # disassembles it, so that a function it flags is named.
  symbols=$file.symbols
  [ -f "$symbols" ] || { failed "$program: no $symbols"; symbols=$file; }
  if [ $soft = 1 ]; then
    case $triplet in
      mips*)
        abi=$("$triplet-readelf" -A "$file" | sed -n 's/^FP ABI: *//p' | head -1)
        [ "$abi" = "Soft float" ] || failed "$program: FP ABI '$abi', not Soft float"
        fpu=$(bash "$(dirname "$0")/fpu_instructions.sh" "$triplet" "$symbols")
        ;;
      arm*)
        abi=$("$triplet-readelf" -A "$file" | sed -n 's/^ *Tag_ABI_VFP_args: *//p' | head -1)
        [ -z "$abi" ] || failed "$program: floating-point arguments in VFP registers ($abi)"
        abi="soft-float calls"
        fpu=$(bash "$(dirname "$0")/fpu_instructions.sh" "$triplet" "$symbols")
        ;;
      *) fpu=0 ;;
    esac
    [ "$fpu" = 0 ] || failed "$program: $fpu FPU instructions"
    line+=", $abi, $fpu FPU instructions"
  fi
  echo "$line"
done
# The preset's row: | `static-TARGET` | ... | corvel | corvel-tz | corvel-sim | corvel-generator |
if [ -n "$readme" ]; then
  preset=$(basename "$build")
  preset=${preset#build-}
  row=$(grep -F "| \`$preset\` |" "$readme")
  if [ -z "$row" ]; then
    failed "$readme: no row for $preset in the table of sizes"
  else
    IFS='|' read -r -a cells <<<"$row"
    n=${#cells[@]}
    for i in 0 1 2 3; do
      program=$(sed -n "$((i + 1))p" <<<$'corvel\ncorvel-tz\ncorvel-sim\ncorvel-generator')
      listed=$(tr -d ' ,' <<<"${cells[$((n - 4 + i))]}")
      size=$(stat -c %s "$build/$program" 2>/dev/null)
      [ "$listed" == "$size" ] ||
        failed "$readme: $program on $preset is listed as $listed bytes, built as $size"
    done
  fi
fi
[ $fail = 0 ] && echo "static_programs $triplet: every program static, stripped and at most $limit bytes"
exit $fail

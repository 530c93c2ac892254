#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What the README promises against the tree: its first screen says how to
# install and check, and what it says the package starts at installation
# is what debian/rules has debhelper start (the sizes of the static programs
# are checked by each static build, against its own row).
#   readme_check.sh SOURCE-DIR
set -u
root=$1
# shellcheck source=tests/test_lib.sh
. "$(dirname "$0")/test_lib.sh"
readme=$root/README.md

head -n 40 "$readme" | grep -q 'apt-get install \./corvel_' ||
  failed "the first 40 lines hold no install command"
head -n 40 "$readme" | grep -q 'corvel-tz --status' || failed "the first 40 lines do not say how to check"

# The units debian/rules enables but does not start, and the README's
# sentence of what the package "enables and starts".
not_started=$(sed -n 's/.*dh_installsystemd --no-start //p' "$root/debian/rules" | tr -s ' ' '\n' | grep -v '^$')
[ -n "$not_started" ] || failed "debian/rules starts every unit: this check no longer fits"
sentence=$(tr '\n' ' ' <"$readme" | grep -o 'It enables and starts .*' | sed 's/\. .*//')
[ -n "$sentence" ] || failed "no sentence of what the package enables and starts"
started=${sentence%%, and enables *}
for unit in $not_started; do
  grep -qF "\`$unit\`" <<<"$started" && failed "the README says $unit is started; debian/rules has --no-start"
  grep -qF "and enables \`$unit\`" <<<"$sentence" || failed "the README does not say $unit is enabled"
done

[ $fail == 0 ] && echo "readme_check: all passed"
exit $fail

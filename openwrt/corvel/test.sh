#!/bin/sh
# SPDX-License-Identifier: MIT
# The feed's test of the built package, run where it is installed ($1 the
# package's name, $2 its version), without the right to set the time: the
# programs' versions, conversions and a simulated run. Nothing here sets
# the kernel zone: corvel itself, which would, is never run.

[ "$1" = corvel ] || exit 0

fail() {
	echo "corvel test: $*" >&2
	exit 1
}

# 0.10-r1 (apk) or 0.10-1 (opkg): the programs say 0.10.
version=${2%%-*}
for program in corvel-tz corvel-sim; do
	[ "$($program --version)" = "$program $version" ] ||
		fail "$program --version: $($program --version), not $version"
done
# corvel itself takes no option and would set the zone: it is not run.
[ -x /usr/sbin/corvel ] || fail "/usr/sbin/corvel is not there"

value=$(corvel-tz --posix 'CET-1CEST,M3.5.0,M10.5.0/3') || fail "corvel-tz --posix failed"
[ "$value" = 'CET-1CEST,3,-1,0,7200,10,-1,0,10800,3600' ] || fail "corvel-tz --posix gave $value"
value=$(corvel-tz --at 2027-01-10 --posix 'EST5EDT,M3.2.0,M3.2.0') || fail "corvel-tz --at failed"
[ "$value" = 'EDT4EDT,1,0,1,0,1,0,1,60,0' ] || fail "corvel-tz --at gave $value"

# A simulated clock: corvel's whole run, with nothing set.
report=$(TZ=EST5EDT CORVEL_SIM_CLOCK='2027-07-01 12:00' corvel-sim 2> /dev/null | tr -d '\r') ||
	fail "corvel-sim failed"
echo "$report" | grep -qx 'Time zone has been set to -0400' || fail "corvel-sim: $report"
echo "corvel test: $2 passed"

#!/bin/sh
# SPDX-License-Identifier: MIT
# The feed's test of a built package, run where it is installed ($1 the
# package's name, $2 its version), without the right to set the time: the
# programs' versions, conversions and a simulated run, and rpcd's plugin.
# Nothing here sets the kernel zone: corvel itself, which would, is never
# run.

fail() {
	echo "$1 test: $2" >&2
	exit 1
}

# 0.10-r1 (apk) or 0.10-1 (opkg): the programs say 0.10.
version=${2%%-*}
case "$1" in
corvel)
	[ "$(corvel-tz --version)" = "corvel-tz $version" ] ||
		fail corvel "corvel-tz --version: $(corvel-tz --version), not $version"
	# corvel itself takes no option and would set the zone: it is not run.
	[ -x /usr/sbin/corvel ] || fail corvel "/usr/sbin/corvel is not there"
	value=$(corvel-tz --posix 'CET-1CEST,M3.5.0,M10.5.0/3') || fail corvel "corvel-tz --posix failed"
	[ "$value" = 'CET-1CEST,3,-1,0,7200,10,-1,0,10800,3600' ] || fail corvel "corvel-tz --posix gave $value"
	value=$(corvel-tz --at 2027-01-10 --posix 'EST5EDT,M3.2.0,M3.2.0') || fail corvel "corvel-tz --at failed"
	[ "$value" = 'EDT4EDT,1,0,1,0,1,0,1,60,0' ] || fail corvel "corvel-tz --at gave $value"
	# rpcd's plugin: its one method, and corvel-tz's report through it.
	value=$(/usr/libexec/rpcd/corvel list)
	[ "$value" = '{"status":{}}' ] || fail corvel "the rpcd plugin's list gave $value"
	value=$(/usr/libexec/rpcd/corvel call status)
	case "$value" in
	'{"version":1,'*'}') ;;
	*) fail corvel "the rpcd plugin's call status gave $value" ;;
	esac
	;;
corvel-sim)
	[ "$(corvel-sim --version)" = "corvel-sim $version" ] ||
		fail corvel-sim "corvel-sim --version: $(corvel-sim --version), not $version"
	# A simulated clock: corvel's whole run, with nothing set.
	report=$(TZ=EST5EDT CORVEL_SIM_CLOCK='2027-07-01 12:00' corvel-sim 2> /dev/null | tr -d '\r') ||
		fail corvel-sim "corvel-sim failed"
	echo "$report" | grep -qx 'Time zone has been set to -0400' || fail corvel-sim "corvel-sim: $report"
	;;
*) exit 0 ;;
esac
echo "$1 test: $2 passed"

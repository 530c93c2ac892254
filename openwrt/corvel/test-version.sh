#!/bin/sh
# SPDX-License-Identifier: MIT
# The feed CI's version check of a package ($1 its name, $2 its version),
# in place of the generic one: that one runs every program the package
# installs with --version, --help and the like, and corvel takes no option,
# so any run of it is a full run that sets the kernel zone. The programs
# that do say their version are asked; corvel is only looked for.

case "$1" in
corvel) program=corvel-tz ;;
corvel-sim) program=corvel-sim ;;
*) exit 0 ;;
esac

# 0.10-r1 (apk) or 0.10-1 (opkg): the programs say 0.10.
version=${2%%-*}
said=$($program --version) || {
	echo "$program --version failed" >&2
	exit 1
}
[ "$said" = "$program $version" ] || {
	echo "$program --version: $said, not $version" >&2
	exit 1
}
[ "$1" != corvel ] || [ -x /usr/sbin/corvel ] || {
	echo "/usr/sbin/corvel is not there" >&2
	exit 1
}
echo "$program $version"

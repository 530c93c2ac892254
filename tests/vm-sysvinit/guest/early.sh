#!/bin/sh
# SPDX-License-Identifier: MIT
# The first entry of the guest's inittab, before rcS: the kernel zone's
# record (tzwatch, every millisecond, whoever changes it) from here to the
# end, and the zone and clocks before the boot's scripts.
mkdir -p /run/vmtest
/usr/local/lib/vmtest/readtz >/run/vmtest/early
setsid /usr/local/lib/vmtest/tzwatch /run/vmtest/tzlog 1 </dev/null >/dev/null 2>&1 &

#!/bin/sh
# SPDX-License-Identifier: MIT
# link-with.sh DRIVER COMMAND...: a link command run by DRIVER in place of
# its own first word, the driver the toolchain links everything else with.
driver=$1
shift 2
exec "$driver" "$@"

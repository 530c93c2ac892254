// SPDX-License-Identifier: MIT
// corvel-tz --status: whether the kernel zone is right now and what keeps
// it so, then which of the kernel's readers of the zone this machine has,
// and one line of verdict. Read-only, for any user; without systemd or a
// tz database too.
#pragma once

// argument: NAME or PATH, posix: a POSIX value; both nullptr: the zone the
// system follows (with systemd: TZ in /etc/default/corvel, else
// /etc/localtime; without: /etc/TZ where it exists, else /etc/localtime).
// 0 the zone is right, 1 wrong, 2 cannot tell.
int RunStatus(const char* argument, const char* posix);

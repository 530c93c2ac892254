// SPDX-License-Identifier: MIT
// corvel-tz's exit statuses, by mode, in one table: its entry points
// (tz_command, launcher, watch, the status room) return them, its --help,
// its manual page and the README list them.
#pragma once

#include "host/exit_status.h"

// corvel-tz's exit statuses. Printing a value: it cannot be written in the
// grammar; a bad argument or file (also --exec's and --set's: no value).
inline constexpr int kExitNotExpressible = 1;
inline constexpr int kExitBadInput = 2;
// --set: the zone could not be set. --watch: it cannot wait for the next
// change; another resident keeper runs.
inline constexpr int kExitZoneNotSet = 1;
inline constexpr int kExitCannotWait = 1;
inline constexpr int kExitKeeperRuns = 3;
// --status: the kernel zone is wrong; it cannot tell.
inline constexpr int kExitZoneWrong = 1;
inline constexpr int kExitCannotTell = 2;
// --check: a monitoring plugin's OK, WARNING, CRITICAL, UNKNOWN.
inline constexpr int kExitCheckOk = 0;
inline constexpr int kExitCheckWarning = 1;
inline constexpr int kExitCheckCritical = 2;
inline constexpr int kExitCheckUnknown = 3;

// Terse: every byte of corvel-tz counts on a router's flash.
inline constexpr ExitStatus kTzExitRows[] = {
    {"", kExitOk, "the value printed"},
    {"", kExitNotExpressible, "not expressible, or beyond the kernel's 15 hours"},
    {"", kExitBadInput, "bad argument, WHEN or file"},
    {"", kExitUsage, "usage"},
    {"", kExitOutputFailed, "output failed"},
    {"--exec", -1, "the program's"},
    {"--exec", kExitBadInput, "no value, nothing run"},
    {"--exec", kExitCannotRun, "cannot run it"},
    {"--exec", kExitNotFound, "no such program"},
    {"--watch", kExitOk, "stopped"},
    {"--watch", kExitCannotWait, "cannot wait"},
    {"--watch", kExitKeeperRuns, "another keeper runs"},
    {"--set", kExitOk, "set, or right"},
    {"--set", kExitZoneNotSet, "not set"},
    {"--set", kExitBadInput, "no value"},
    {"--status", kExitOk, "right"},
    {"--status", kExitZoneWrong, "wrong"},
    {"--status", kExitCannotTell, "cannot tell"},
    {"--check", kExitCheckOk, "OK"},
    {"--check", kExitCheckWarning, "WARNING"},
    {"--check", kExitCheckCritical, "CRITICAL"},
    {"--check", kExitCheckUnknown, "UNKNOWN"},
};
inline constexpr ExitStatuses kTzExits = StatusTable(kTzExitRows);

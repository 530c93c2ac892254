// SPDX-License-Identifier: MIT
// Each program's exit statuses, in one table apiece: what its --help, its
// manual page and the README must list, a test holds them to it. The
// programs print their help as text; the table costs them nothing.
#pragma once

#include <cstddef>

#include "host/diagnostics.h"

struct ExitStatus {
  const char* mode;  // the option it belongs to ("--status"), or "" for every run
  int status;        // -1: the program's own, passed on
  const char* meaning;
};

// A program's table: its rows, and how many.
struct ExitStatuses {
  const ExitStatus* rows;
  std::size_t count;
};

inline constexpr ExitStatus kCorvelExitRows[] = {
    {"", kExitOk, "the zone is right, or summer-time adjustments are disabled"},
    {"", kExitNotSet, "the zone could not be set"},
    {"", kExitBadTz, "TZ undefined or in error; nothing set"},
};

inline constexpr ExitStatus kSimExitRows[] = {
    {"", kExitOk, "the run's, as corvel's: the zone is right"},
    {"", kExitNotSet, "the run's: the zone could not be set"},
    {"", kExitBadTz, "the run's: TZ undefined or in error"},
    {"", kExitBadSimSetting, "a bad or missing CORVEL_SIM_* value; no report"},
    {"", kExitReportLost, "the report could not be written (a full disk, a closed pipe)"},
    {"", kExitUsage, "wrong usage"},
    {"", kExitOutputFailed, "the help or version could not be written"},
};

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
    {"--watch", kExitNotSet, "cannot wait"},
    {"--watch", kExitKeeperRuns, "another keeper runs"},
    {"--set", kExitOk, "set, or right"},
    {"--set", kExitNotSet, "not set"},
    {"--set", kExitBadInput, "no value"},
    {"--status", kExitOk, "right"},
    {"--status", kExitZoneWrong, "wrong"},
    {"--status", kExitCannotTell, "cannot tell"},
    {"--check", kExitCheckOk, "OK"},
    {"--check", kExitCheckWarning, "WARNING"},
    {"--check", kExitCheckCritical, "CRITICAL"},
    {"--check", kExitCheckUnknown, "UNKNOWN"},
};

inline constexpr ExitStatus kGeneratorExitRows[] = {
    {"", kExitOk, "done, also with nothing to schedule"},
    {"", kExitNotWritten, "the drop-in cannot be written"},
    {"", kExitUsage, "wrong usage"},
    {"", kExitOutputFailed, "the help or version could not be written"},
    {"--stale", kExitOk, "out of date"},
    {"--stale", kExitUpToDate, "up to date"},
};

template <std::size_t N>
constexpr ExitStatuses StatusTable(const ExitStatus (&rows)[N]) {
  return ExitStatuses{rows, N};
}
inline constexpr ExitStatuses kCorvelExits = StatusTable(kCorvelExitRows);
inline constexpr ExitStatuses kSimExits = StatusTable(kSimExitRows);
inline constexpr ExitStatuses kTzExits = StatusTable(kTzExitRows);
inline constexpr ExitStatuses kGeneratorExits = StatusTable(kGeneratorExitRows);

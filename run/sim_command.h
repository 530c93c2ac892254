// SPDX-License-Identifier: MIT
// corvel-sim's work: the run on a simulated clock that the environment
// sets (CORVEL_SIM_CLOCK, CORVEL_SIM_ZONE, CORVEL_SIM_DETACHED, TZ), its
// report on standard output, what it wrote to standard error and the clock
// after it.
#pragma once

#include <cstdint>

#include "calendar/datetime.h"
#include "host/host.h"
#include "run/corvel_run.h"

inline constexpr char kSimUsage[] = "usage: corvel-sim [-h | --help | --version]\n";
inline constexpr char kSimHelp[] =
    "Runs corvel on a simulated clock, set by the environment:\n"
    "  CORVEL_SIM_CLOCK     local date and time, YYYY-MM-DD HH:MM[:SS[.hh]] (required)\n"
    "  CORVEL_SIM_ZONE      the clock's zone field before the run, -32768 to 32767;\n"
    "                       -1 (the default) means undefined\n"
    "  CORVEL_SIM_DETACHED  1 to run as a detached process\n"
    "  TZ                   the value corvel reads\n"
    "The report goes to standard output; standard error gets what the run wrote\n"
    "there, then \"clock YYYY-MM-DD HH:MM:SS.hh zone N writes K\".\n"
    "Exit status:\n"
    "  0    the run's, as corvel's: the zone is right\n"
    "  1    the run's: the zone could not be set\n"
    "  2    the run's: TZ undefined or in error\n"
    "  3    a bad or missing CORVEL_SIM_* value; no report\n"
    "  4    the report could not be written (a full disk, a closed pipe)\n"
    "  64   wrong usage\n"
    "  74   the help or version could not be written\n";

// CORVEL_SIM_CLOCK's form, as the clock's record with its weekday.
bool ParseSimClock(const char* text, DATETIME& clock);
// CORVEL_SIM_ZONE's: an optional sign and one to six digits, in 16 bits.
bool ParseSimZone(const char* text, std::int16_t& zone);

// corvel-sim's exit statuses: the run's, as corvel's; a bad CORVEL_SIM_*
// value; its report could not be written.
inline constexpr int kExitBadSimSetting = 3;
inline constexpr int kExitReportLost = 4;
inline constexpr ExitStatus kSimExitRows[] = {
    {"", kExitOk, "the run's, as corvel's: the zone is right"},
    {"", kExitNotSet, "the run's: the zone could not be set"},
    {"", kExitBadTz, "the run's: TZ undefined or in error"},
    {"", kExitBadSimSetting, "a bad or missing CORVEL_SIM_* value; no report"},
    {"", kExitReportLost, "the report could not be written (a full disk, a closed pipe)"},
    {"", kExitUsage, "wrong usage"},
    {"", kExitOutputFailed, "the help or version could not be written"},
};
inline constexpr ExitStatuses kSimExits = StatusTable(kSimExitRows);

// The whole of it: the run's status, or kExitBadSimSetting with one line.
int RunSimulated(const Host& host);

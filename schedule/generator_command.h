// SPDX-License-Identifier: MIT
// corvel-generator's work: the schedule of the kernel zone's changes for
// the next ten years, from the TZ value in /etc/default/corvel or, without
// one, from the system's zone file; the timer drop-in written from it; and
// whether a drop-in already written is stale.
#pragma once

#include <cstdint>

#include "base/text.h"
#include "calendar/calendar.h"
#include "calendar/zone_spec.h"
#include "host/exit_status.h"
#include "host/host.h"
#include "schedule/schedule.h"

inline constexpr char kGeneratorUsage[] =
    "usage: corvel-generator NORMAL-DIR [EARLY-DIR LATE-DIR]\n"
    "       corvel-generator --stale [DIR]\n"
    "       corvel-generator -h | --help | --version\n";
inline constexpr char kGeneratorHelp[] =
    "A systemd generator: writes corvel.timer.d/corvel-generator.conf into\n"
    "NORMAL-DIR with one OnCalendar= line for every change of the kernel zone of\n"
    "the next ten years, from the TZ value in /etc/default/corvel or, without\n"
    "one, from the system's zone (/etc/localtime).\n"
    "  --stale [DIR]  status 0 when the drop-in in DIR (default\n"
    "                 /run/systemd/generator) differs from what it would write now\n"
    "Exit status:\n"
    "  0    done, also with nothing to schedule\n"
    "  1    the drop-in cannot be written\n"
    "  64   wrong usage\n"
    "  74   the help or version could not be written\n"
    " with --stale:\n"
    "  0    out of date\n"
    "  1    up to date\n";
// Where systemd keeps the normal generator output.
inline constexpr char kGeneratorRunDirectory[] = "/run/systemd/generator";

bool SameZone(const ZoneSpec& a, const ZoneSpec& b);

// The schedule in force at nowSeconds. False when there is nothing to
// schedule; a fault is said in one line, a plain absence of change is not.
// what says where the instants came from.
bool MakeSchedule(const Host& host, UtcTime now, Schedule& schedule, Text& what);

// corvel-generator's exit statuses: the drop-in cannot be written; with
// --stale, the drop-in is up to date.
inline constexpr int kExitNotWritten = 1;
inline constexpr int kExitUpToDate = 1;
inline constexpr ExitStatus kGeneratorExitRows[] = {
    {"", kExitOk, "done, also with nothing to schedule"},
    {"", kExitNotWritten, "the drop-in cannot be written"},
    {"", kExitUsage, "wrong usage"},
    {"", kExitOutputFailed, "the help or version could not be written"},
    {"--stale", kExitOk, "out of date"},
    {"--stale", kExitUpToDate, "up to date"},
};
inline constexpr ExitStatuses kGeneratorExits = StatusTable(kGeneratorExitRows);

// The generator's run into systemd's normal output directory: 0, or
// kExitNotWritten with the failure said.
int WriteSchedule(const Host& host, const char* directory);
// --stale: 0 when the drop-in under directory differs from what would be
// written now, kExitUpToDate when not.
int ScheduleIsStale(const Host& host, const char* directory);

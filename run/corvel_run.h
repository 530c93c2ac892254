// SPDX-License-Identifier: MIT
// The program driver: start-up, banner and the one zone adjustment run.
#pragma once

#include <cstdint>

#include "calendar/calendar.h"
#include "calendar/zone_spec.h"
#include "host/exit_status.h"
#include "host/platform.h"
#include "report/console.h"

// The banner's own version text, two digits, as the report has always
// shown it; --version of the helpers gives the project's.
inline constexpr char kBanner[] = "Corvel version ";
inline constexpr char kVersion[] = "09";

// What a run found and did. Fields a run did not reach are left as they were.
struct RunOutputs {
  LocalCalendarTime start;
  LocalCalendarTime end;
  UtcOffset baseOffset;
  std::int32_t summerShift = 0;  // minutes
  bool summer = false;
  UtcOffset zone;  // the zone a set was tried with
  // Why the clock refused the zone (or it did not fit); nullptr when it did not.
  const char* refusal = nullptr;
};

// False when the platform reports the process as detached.
bool IsInteractive(const Platform& platform);

// Reads the clock and writes the line with the zone it holds; zone receives
// that zone as the field holds it, minutes west (-1: undefined).
void ReportCurrentSetting(const Platform& platform, Console& out, LocalCalendarTime& now,
                          std::int32_t& zone);

// The two truth values the season rests on: the start moment has come, the
// end moment is still ahead.
struct SeasonEvidence {
  bool startCome = false;
  bool endAhead = false;
};

// The local time a run reads is the kernel's UTC less the zone field, so the
// field tells which side of a transition a doubtful reading lies on: a winter
// zone in the hour before the end moment means the clock was already set
// back, a summer zone in the hour after the start moment means a reading
// from the skipped hour. Other zones change nothing. The field is as read,
// minutes west.
SeasonEvidence WeighZoneField(SeasonEvidence evidence, const ZoneSpec& spec,
                              const LocalCalendarTime& now, const LocalCalendarTime& start,
                              const LocalCalendarTime& end, std::int32_t zoneField);

// The value of TZ, or nullptr when it is undefined; echoes it when interactive.
const char* ReadTZ(const Platform& platform, Console& out);

// The whole run. True when TZ was parsed without error.
bool AdjustZone(const Platform& platform, Console& out, RunOutputs& outputs);

// corvel's exit statuses: the zone is right, could not be set, TZ in error.
inline constexpr int kExitNotSet = 1;
inline constexpr int kExitBadTz = 2;
inline constexpr ExitStatus kCorvelExitRows[] = {
    {"", kExitOk, "the zone is right, or summer-time adjustments are disabled"},
    {"", kExitNotSet, "the zone could not be set"},
    {"", kExitBadTz, "TZ undefined or in error; nothing set"},
};
inline constexpr ExitStatuses kCorvelExits = StatusTable(kCorvelExitRows);

// Start-up, banner, one run; returns one of corvel's exit statuses. A detached
// run also names a failure on standard error, where the journal keeps it.
int RunCorvel(const Platform& platform);

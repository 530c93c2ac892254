// The program driver: start-up, banner and the one zone adjustment run.
#pragma once

#include <cstdint>

#include "calendar/calendar.h"
#include "platform/platform.h"
#include "report/console.h"

inline constexpr char kBanner[] = "Corvel version ";
inline constexpr char kVersion[] = "09";

// What a run found and did. Fields a run did not reach are left as they were.
struct RunOutputs {
  CalendarTime start;
  CalendarTime end;
  std::int32_t baseOffset = 0;
  std::int32_t summerShift = 0;
  bool summer = false;
  bool zoneRefused = false;  // the clock refused the zone, or it did not fit
};

// False when the platform reports the process as detached.
bool IsInteractive(const Platform& platform);

// Reads the clock and writes the line with the zone it holds.
void ReportCurrentSetting(const Platform& platform, Console& out, CalendarTime& now);

// The whole run. True when TZ was parsed without error.
bool AdjustZone(const Platform& platform, Console& out, RunOutputs& outputs);

// Start-up, banner, one run; returns the process exit status: 0, or 1 when
// the zone could not be set.
int RunCorvel(const Platform& platform);

// SPDX-License-Identifier: MIT
// The program's only contact with the system clock: reading the local date,
// time and zone, and setting the zone without touching the date or time.
#pragma once

#include <cstdint>

#include "calendar/calendar.h"
#include "host/platform.h"

// now receives the local time; zone the clock's zone field as it reads,
// in minutes west (-1: undefined).
void ReadClock(const Platform& platform, LocalCalendarTime& now, std::int32_t& zone);

// Makes the clock's zone field the offset's minutes west. Returns nullptr
// on success (also when the field already held it), else a short reason:
// nothing was written then.
const char* SetSystemZone(const Platform& platform, UtcOffset offset);

// SPDX-License-Identifier: MIT
// Moments in UTC: seconds since 1970 and back, and the instants at which a
// zone's summer time starts and ends in a year. The generator schedules
// them, corvel-tz checks its values against a zone file with them.
#pragma once

#include <cstdint>

#include "calendar/calendar.h"
#include "calendar/zone_spec.h"

// The UTC instants at which summer time starts and ends in a local year. A
// start moment is local winter time and an end moment local summer time;
// each is made UTC with the zone in force just before it. False when the
// two moments coincide: the program leaves the zone alone that year.
bool YearInstants(const ZoneSpec& spec, std::uint32_t year, UtcTime& start, UtcTime& end);

// The offset that the spec's rules give at a UTC instant: the
// summer zone from a start instant up to the next end instant, else the
// base zone. Rules whose two moments coincide give the base zone.
UtcOffset ZoneAtInstant(const ZoneSpec& spec, UtcTime at);

// The UTC moment of an instant, to the minute, as the rules' record holds
// it; and the instant of such a moment.
UtcCalendarTime UtcMoment(UtcTime at);
UtcTime UtcInstant(const UtcCalendarTime& t);

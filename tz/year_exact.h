// SPDX-License-Identifier: MIT
// A TZ value exact for one year of a zone: its changes of offset that year
// written as days of the month (a week of 0). It serves where the zone's
// lasting rules do not fit the grammar (a transition at 26:00, a year that
// departs from the rules) as long as the year has at most two changes
// between two offsets.
#pragma once

#include <cstdint>

#include "base/text.h"
#include "tz/changes.h"
#include "tz/fault.h"
#include "tz/posix_tz.h"
#include "tz/tzif.h"

// The local year (in the offset in force then) that contains an instant.
std::int64_t LocalYear(const TzifFile& file, const PosixTz* footer, UtcTime when);

// Writes the value exact for the local year that contains when.
// NotExpressible, with the reason, when that year cannot be said so.
Fault YearExactValue(const TzifFile& file, const PosixTz* footer, UtcTime when, Text& out);

// The whole of it for a zone file, with the faults of ConvertTzif.
Fault YearExactTzif(const ZoneFile& zone, UtcTime when, Text& out);

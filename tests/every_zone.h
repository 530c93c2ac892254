// SPDX-License-Identifier: MIT
// Checks over a whole tz database directory, run both on the database
// compiled from tests/zones/tzdata.zi and, in the machine's suite, on the
// database this machine has installed.
#pragma once

#include <cstdint>
#include <string>

// Every zone converts to a value that parses, or is refused with a reason;
// at least minConverted convert. Returns the zones refused, one a line.
std::string EveryZoneConvertsOrIsRefused(const std::string& directory, std::int64_t now,
                                         int minConverted);

// Every zone at every moment: the value follow mode uses at an instant
// (for good, for the year, or until the next change of offset) makes a run
// set the zone the C library reads from the same file, around every change
// of the five years from now and every eleven days and seven hours between.
// Returns how many instants needed the span's value.
int EveryZoneForFiveYears(const std::string& directory, std::int64_t now);

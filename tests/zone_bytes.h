// SPDX-License-Identifier: MIT
// The tz room's conversions over the bytes of a zone file, as a program
// gets them: parsed once, then converted; NotAZoneFile and the parse's
// reason when the bytes are no zone file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tz/changes.h"
#include "tz/convert.h"
#include "tz/moment.h"
#include "tz/year_exact.h"

inline ValueFault ConvertBytes(const unsigned char* data, std::size_t size, std::int64_t now,
                               Text& out, const char*& reason) {
  ZoneFile zone;
  return ReadZoneFile(data, size, zone, reason) ? ConvertTzif(zone, UtcTime{now}, out, reason)
                                                : ValueFault::NotAZoneFile;
}

inline ValueFault YearExactBytes(const unsigned char* data, std::size_t size, std::int64_t when,
                                 Text& out, const char*& reason) {
  ZoneFile zone;
  return ReadZoneFile(data, size, zone, reason) ? YearExactTzif(zone, UtcTime{when}, out, reason)
                                                : ValueFault::NotAZoneFile;
}

inline ValueFault MomentBytes(const unsigned char* data, std::size_t size, std::int64_t when,
                              Text& out, MomentKind& kind, const char*& reason) {
  ZoneFile zone;
  return ReadZoneFile(data, size, zone, reason)
             ? MomentValueTzif(zone, UtcTime{when}, out, kind, reason)
             : ValueFault::NotAZoneFile;
}

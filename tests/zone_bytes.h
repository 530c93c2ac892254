// SPDX-License-Identifier: MIT
// The tz room's conversions over the bytes of a zone file, as a program
// gets them: parsed once, then converted; the parse's fault (NotAZoneFile)
// when the bytes are no zone file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tz/changes.h"
#include "tz/convert.h"
#include "tz/moment.h"
#include "tz/year_exact.h"

inline Fault ConvertBytes(const unsigned char* data, std::size_t size, std::int64_t now,
                          Text& out) {
  ZoneFile zone;
  const Fault read = ReadZoneFile(data, size, zone);
  return Failed(read) ? read : ConvertTzif(zone, UtcTime{now}, out);
}

inline Fault YearExactBytes(const unsigned char* data, std::size_t size, std::int64_t when,
                            Text& out) {
  ZoneFile zone;
  const Fault read = ReadZoneFile(data, size, zone);
  return Failed(read) ? read : YearExactTzif(zone, UtcTime{when}, out);
}

inline Fault MomentBytes(const unsigned char* data, std::size_t size, std::int64_t when, Text& out,
                         MomentKind& kind) {
  ZoneFile zone;
  const Fault read = ReadZoneFile(data, size, zone);
  return Failed(read) ? read : MomentValueTzif(zone, UtcTime{when}, out, kind);
}

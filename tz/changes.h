// SPDX-License-Identifier: MIT
// A zone file's changes of offset over a span of time: its listed
// transitions, then its footer's rules. Changes of name alone are no change.
#pragma once

#include <cstddef>
#include <cstdint>

#include "calendar/civil.h"
#include "calendar/zone_spec.h"
#include "tz/posix_tz.h"
#include "tz/tzif.h"

// A zone file read whole: its structure and, when it has one, its footer.
struct ZoneFile {
  TzifFile file;
  PosixTz tz;
  bool hasFooter = false;
};

// Reads the file and parses its footer. NotAZoneFile, with the reason, when
// either is malformed.
Fault ReadZoneFile(const unsigned char* data, std::size_t size, ZoneFile& zone);
// The footer's rules, or nullptr for a file without them.
inline const PosixTz* Footer(const ZoneFile& zone) {
  return zone.hasFooter ? &zone.tz : nullptr;
}

struct OffsetChange {
  UtcTime time;
  UtcOffset before;  // up to time
  UtcOffset after;   // and from time on
};

inline constexpr std::size_t kMaxOffsetChanges = 64;

struct OffsetChanges {
  OffsetChange changes[kMaxOffsetChanges];
  std::size_t count = 0;
  UtcOffset initial;       // the offset in force just before the span
  bool truncated = false;  // more changes than fit: the earliest are kept
};

// The UTC instant of a footer rule in a year, its time read in the local
// time of the offset given.
UtcTime PosixRuleInstant(std::int64_t year, const PosixRule& rule, UtcOffset offset);

// Every change of offset from..to (from included, to not), earliest first.
// footer may be nullptr (a file without rules for the future). False when
// the span is too long to walk (over 1000 years).
bool ZoneChanges(const TzifFile& file, const PosixTz* footer, UtcTime from, UtcTime to,
                 OffsetChanges& out);

// The same for corvel's own form of a zone: its rules' two instants a
// year, as corvel reads them (a year whose two coincide has none; a shift
// of 0 changes nothing).
void SpecChanges(const ZoneSpec& spec, UtcTime from, UtcTime to, OffsetChanges& out);

// The footer's name for an offset when the footer has that offset, else
// fallback.
const char* FooterName(const PosixTz* footer, UtcOffset offset, const char* fallback);

// The offset in force at an instant (a change at that very second counts).
UtcOffset OffsetAt(const TzifFile& file, const PosixTz* footer, UtcTime when);

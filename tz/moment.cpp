// SPDX-License-Identifier: MIT
#include "tz/moment.h"

#include "calendar/civil.h"
#include "calendar/instants.h"
#include "tz/changes.h"
#include "tz/convert.h"
#include "tz/grammar.h"
#include "tz/year_exact.h"

namespace {

// True when the value's rules give the file's zone at when. A year's value
// can be a minute off at the year's very end (its start of summer time in
// the last minute), and then the span's value serves.
bool RightAt(const char* value, const ZoneFile& zone, UtcTime when) {
  ZoneSpec spec;
  if (!ParseZoneSpec(value, spec)) {
    return false;
  }
  // Compared as the kernel would be given them: a file's offset with
  // seconds is right when its minutes are.
  return MinutesWest(ZoneAtInstant(spec, when)) ==
         MinutesWest(OffsetAt(zone.file, Footer(zone), when));
}

}  // namespace

void AppendSpanValue(const TzifFile& file, const PosixTz* footer, UtcTime when, Text& out) {
  const UtcOffset offset = OffsetAt(file, footer, when);
  AppendFixedZone(out, FooterName(footer, offset, "STD"), offset);
}

Fault MomentValueTzif(const ZoneFile& zone, UtcTime when, Text& out, MomentKind& kind) {
  const std::size_t start = out.size;
  if (!Failed(ConvertTzif(zone, when, out)) && RightAt(out.data + start, zone, when)) {
    kind = MomentKind::ForGood;
    return {};
  }
  Rewind(out, start);
  if (!Failed(YearExactTzif(zone, when, out)) && RightAt(out.data + start, zone, when)) {
    kind = MomentKind::Year;
    return {};
  }
  Rewind(out, start);
  // No zone is that far from UTC: a file that says so is no zone file.
  if (const std::int32_t east = SecondsEast(OffsetAt(zone.file, Footer(zone), when));
      east >= kSecondsPerDay || east <= -kSecondsPerDay) {
    return Fault{ValueFault::BeyondADay, "a UTC offset beyond 24 hours"};
  }
  kind = MomentKind::Span;
  AppendSpanValue(zone.file, Footer(zone), when, out);
  return {};
}

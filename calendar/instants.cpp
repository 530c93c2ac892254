// SPDX-License-Identifier: MIT
#include "calendar/instants.h"

#include <cstdint>

#include "calendar/civil.h"

namespace {

// A rule's local moment, to the minute, read with an offset.
UtcTime InstantOf(const LocalCalendarTime& moment, UtcOffset offset) {
  return UtcInstant(ToUtc(moment, offset));
}

}  // namespace

bool YearInstants(const ZoneSpec& spec, std::uint32_t year, UtcTime& start, UtcTime& end) {
  LocalCalendarTime startMoment;
  LocalCalendarTime endMoment;
  RuleInstant(year, spec.startRule, startMoment);
  RuleInstant(year, spec.endRule, endMoment);
  if (SameMoment(startMoment, endMoment)) {
    return false;
  }
  start = InstantOf(startMoment, spec.baseOffset);
  end = InstantOf(endMoment, SummerOffset(spec));
  return true;
}

UtcCalendarTime UtcMoment(UtcTime at) {
  const auto [days, second] = SplitSeconds(at.seconds);
  const CivilDate date = CivilFromDays(days);
  UtcCalendarTime t;
  t.year = static_cast<std::uint32_t>(date.year);
  t.dayOfYear = static_cast<std::uint32_t>(days - DaysFromCivil(CivilDate{date.year, 1, 1}));
  t.minuteOfDay = static_cast<std::uint32_t>(second / 60);
  t.weekday = WeekdayFromDays(days);
  return t;
}

UtcTime UtcInstant(const UtcCalendarTime& t) {
  const std::int64_t days =
      DaysFromCivil(CivilDate{static_cast<std::int64_t>(t.year), 1, 1}) + t.dayOfYear;
  return UtcTime{days * kSecondsPerDay + std::int64_t{t.minuteOfDay} * kSecondsPerMinute};
}

UtcOffset ZoneAtInstant(const ZoneSpec& spec, UtcTime at) {
  // The latest of the transitions of three local years that lies at or
  // before the instant says the season; offsets lie within a day of UTC.
  const std::uint32_t year = UtcMoment(at).year;
  UtcTime latest{INT64_MIN};
  bool summer = false;
  for (std::uint32_t y = year - 1; y <= year + 1; ++y) {
    UtcTime starts;
    UtcTime ends;
    if (!YearInstants(spec, y, starts, ends)) {
      return spec.baseOffset;
    }
    if (starts <= at && starts > latest) {
      latest = starts;
      summer = true;
    }
    if (ends <= at && ends > latest) {
      latest = ends;
      summer = false;
    }
  }
  return summer ? SummerOffset(spec) : spec.baseOffset;
}

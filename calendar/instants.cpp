// SPDX-License-Identifier: MIT
#include "calendar/instants.h"

#include <cstdint>

#include "calendar/civil.h"

bool YearInstants(const ZoneSpec& spec, std::uint32_t year, CalendarTime& start,
                  CalendarTime& end) {
  RuleInstant(year, spec.startRule, start);
  RuleInstant(year, spec.endRule, end);
  if (SameMoment(start, end)) {
    return false;
  }
  AddMinutes(start, spec.baseOffset);
  AddMinutes(end, spec.baseOffset - spec.summerShift);
  return true;
}

CalendarTime UtcMoment(UtcTime at) {
  const auto [days, second] = SplitSeconds(at.seconds);
  const CivilDate date = CivilFromDays(days);
  CalendarTime t;
  t.year = static_cast<std::uint32_t>(date.year);
  t.dayOfYear = static_cast<std::uint32_t>(days - DaysFromCivil(CivilDate{date.year, 1, 1}));
  t.minuteOfDay = static_cast<std::uint32_t>(second / 60);
  t.weekday = WeekdayFromDays(days);
  return t;
}

UtcTime UtcInstant(const CalendarTime& t) {
  const std::int64_t days =
      DaysFromCivil(CivilDate{static_cast<std::int64_t>(t.year), 1, 1}) + t.dayOfYear;
  return UtcTime{days * kSecondsPerDay + std::int64_t{t.minuteOfDay} * kSecondsPerMinute};
}

std::int32_t ZoneAtInstant(const ZoneSpec& spec, UtcTime at) {
  // The latest of the transitions of three local years that lies at or
  // before the instant says the season; offsets lie within a day of UTC.
  const std::uint32_t year = UtcMoment(at).year;
  UtcTime latest{INT64_MIN};
  bool summer = false;
  for (std::uint32_t y = year - 1; y <= year + 1; ++y) {
    CalendarTime start;
    CalendarTime end;
    if (!YearInstants(spec, y, start, end)) {
      return spec.baseOffset;
    }
    const UtcTime starts = UtcInstant(start);
    const UtcTime ends = UtcInstant(end);
    if (starts <= at && starts > latest) {
      latest = starts;
      summer = true;
    }
    if (ends <= at && ends > latest) {
      latest = ends;
      summer = false;
    }
  }
  return summer ? spec.baseOffset - spec.summerShift : spec.baseOffset;
}

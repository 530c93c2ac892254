#include "calendar/instants.h"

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

CalendarTime UtcMoment(std::int64_t seconds) {
  const auto [days, second] = SplitSeconds(seconds);
  const CivilDate date = CivilFromDays(days);
  CalendarTime t;
  t.year = static_cast<std::uint32_t>(date.year);
  t.dayOfYear = static_cast<std::uint32_t>(days - DaysFromCivil(CivilDate{date.year, 1, 1}));
  t.minuteOfDay = static_cast<std::uint32_t>(second / 60);
  t.weekday = WeekdayFromDays(days);
  return t;
}

std::int64_t UtcSeconds(const CalendarTime& t) {
  const std::int64_t days =
      DaysFromCivil(CivilDate{static_cast<std::int64_t>(t.year), 1, 1}) + t.dayOfYear;
  return days * 86400 + std::int64_t{t.minuteOfDay} * 60;
}

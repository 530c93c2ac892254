// SPDX-License-Identifier: MIT
// Calendar arithmetic: one moment to the minute, of a local clock or of
// UTC, its conversions to and from the clock's record, weekdays and
// comparisons.
//
// Leap years are the civil calendar's (civil.h), also past 2099.
#pragma once

#include <cstdint>

#include "calendar/civil.h"
#include "calendar/datetime.h"
#include "calendar/zone_spec.h"

// A moment to the minute as a calendar counts it, on the clock that Clock
// (UtcTime or LocalTime) counts. The two are distinct types, so that a UTC
// moment passed for a local one does not compile; only an offset turns
// the one into the other (ToUtc, ToLocal).
template <class Clock>
struct CalendarTime {
  std::uint32_t year = 0;
  std::uint32_t dayOfYear = 0;    // 1 January is 0
  std::uint32_t minuteOfDay = 0;  // 0 to 1439
  std::uint32_t weekday = 0;      // 0 = Sunday
};
// The clock's record, the rules' moments and the report: local time.
using LocalCalendarTime = CalendarTime<LocalTime>;
// The rules' moments made UTC (YearInstants), the UTC year of an instant
// (UtcMoment).
using UtcCalendarTime = CalendarTime<UtcTime>;

// Days before the 1st of month m (1 to 13) in a common year.
inline constexpr std::uint32_t DaysBeforeMonth[14] = {0,   0,   31,  59,  90,  120, 151,
                                                      181, 212, 243, 273, 304, 334, 365};

// The clock's record is local time.
void FromDateTime(LocalCalendarTime& t, const DATETIME& d);
void ToDateTime(DATETIME& d, const LocalCalendarTime& t);

// Sets weekday from year and dayOfYear.
template <class Clock>
void SetWeekday(CalendarTime<Clock>& t) {
  t.weekday = WeekdayFromDays(DaysFromCivil(CivilDate{t.year, 1, 1}) + t.dayOfYear);
}
template <class Clock>
bool SameMoment(const CalendarTime<Clock>& a, const CalendarTime<Clock>& b) {
  return a.year == b.year && a.dayOfYear == b.dayOfYear && a.minuteOfDay == b.minuteOfDay;
}
// True when a is strictly later than b.
template <class Clock>
bool IsLater(const CalendarTime<Clock>& a, const CalendarTime<Clock>& b) {
  if (a.year != b.year) {
    return a.year > b.year;
  }
  if (a.dayOfYear != b.dayOfYear) {
    return a.dayOfYear > b.dayOfYear;
  }
  return a.minuteOfDay > b.minuteOfDay;
}

constexpr std::uint32_t DaysInYear(std::uint32_t year) {
  return IsLeapYear(year) ? 366 : 365;
}

// Moves t by a signed number of minutes on its own clock, across midnight
// and the year's end, and sets its weekday. A year before 1 stays at
// 1 January 0, 00:00.
template <class Clock>
void AddMinutes(CalendarTime<Clock>& t, std::int32_t minutes);

// The UTC moment of a local one read with an offset, and back; to the
// minute, as the records hold them (an offset with seconds is rounded).
UtcCalendarTime ToUtc(const LocalCalendarTime& t, UtcOffset offset);
LocalCalendarTime ToLocal(const UtcCalendarTime& t, UtcOffset offset);

// The local moment at which a valid rule falls in the given year, in whole
// minutes.
void RuleInstant(std::uint32_t year, const TransitionRule& rule, LocalCalendarTime& t);

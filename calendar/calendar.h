// SPDX-License-Identifier: MIT
// Calendar arithmetic: one moment of local clock time to the minute, its
// conversions to and from the clock's record, weekdays and comparisons.
//
// Leap years are the civil calendar's (civil.h), also past 2099.
#pragma once

#include <cstdint>

#include "calendar/civil.h"
#include "calendar/datetime.h"
#include "calendar/zone_spec.h"

struct CalendarTime {
  std::uint32_t year = 0;
  std::uint32_t dayOfYear = 0;    // 1 January is 0
  std::uint32_t minuteOfDay = 0;  // 0 to 1439
  std::uint32_t weekday = 0;      // 0 = Sunday
};

// Days before the 1st of month m (1 to 13) in a common year.
inline constexpr std::uint32_t DaysBeforeMonth[14] = {0,   0,   31,  59,  90,  120, 151,
                                                      181, 212, 243, 273, 304, 334, 365};

void FromDateTime(CalendarTime& t, const DATETIME& d);
void ToDateTime(DATETIME& d, const CalendarTime& t);
// Sets weekday from year and dayOfYear.
void SetWeekday(CalendarTime& t);
bool SameMoment(const CalendarTime& a, const CalendarTime& b);
// True when a is strictly later than b.
bool IsLater(const CalendarTime& a, const CalendarTime& b);

constexpr std::uint32_t DaysInYear(std::uint32_t year) {
  return IsLeapYear(year) ? 366 : 365;
}

// Moves t by a signed number of minutes, across midnight and the year's end,
// and sets its weekday. A year before 1 stays at 1 January 0, 00:00.
void AddMinutes(CalendarTime& t, std::int32_t minutes);

// The moment at which a valid rule falls in the given year, in whole minutes.
void RuleInstant(std::uint32_t year, const TransitionRule& rule, CalendarTime& t);

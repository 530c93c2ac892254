// SPDX-License-Identifier: MIT
#include "calendar/calendar.h"

namespace {

// Moments are held as year, day of year and minute, and converted here to and from the clock's
// record, between local time and UTC, and from a transition rule. DaysBeforeMonth describes a
// common year, so both record conversions correct for 29 February themselves. ToUtc and ToLocal
// shift a copy through AddMinutes, which carries over days and years. AddMinutes and RuleInstant
// recompute the weekday, while the record conversions copy it as given.
std::uint32_t MonthLength(std::uint32_t month) {
  return DaysBeforeMonth[month + 1] - DaysBeforeMonth[month];
}

}  // namespace

void FromDateTime(LocalCalendarTime& t, const DATETIME& d) {
  t.year = d.year;
  t.dayOfYear = DaysBeforeMonth[d.month] + d.day - 1;
  // In a leap year 29 February is day 31 + 29 - 1 = 59 by the table alone; 1 March would be 59 too
  // and moves to 60.
  if (IsLeapYear(t.year) && d.month > 2) {
    ++t.dayOfYear;
  }
  t.minuteOfDay = d.hours * 60U + d.minutes;
  t.weekday = d.weekday;
}

void ToDateTime(DATETIME& d, const LocalCalendarTime& t) {
  d.year = static_cast<std::uint16_t>(t.year);
  std::uint32_t day = t.dayOfYear;
  std::uint32_t month = 1;
  // Day 59 of a leap year is 29 February, which the table's 28-day month cannot yield. Here day
  // counts from 0, so 28 is written as 29 below.
  if (IsLeapYear(t.year) && day == 59) {
    month = 2;
    day = 28;
  } else {
    // Past the leap day, one less gives the common year's numbering: 60 becomes 59, which the loop
    // turns into 1 March.
    if (IsLeapYear(t.year) && day >= 60) {
      --day;
    }
    // Stop at December so that a day beyond the year stays in range.
    while (month < 12 && day >= MonthLength(month)) {
      day -= MonthLength(month);
      ++month;
    }
  }
  d.month = static_cast<std::uint8_t>(month);
  d.day = static_cast<std::uint8_t>(day + 1);
  d.hours = static_cast<std::uint8_t>(t.minuteOfDay / 60);
  d.minutes = static_cast<std::uint8_t>(t.minuteOfDay % 60);
  d.seconds = 0;
  d.hundredths = 0;
  d.weekday = static_cast<std::uint8_t>(t.weekday);
}

template <class Clock>
void AddMinutes(CalendarTime<Clock>& t, std::int32_t minutes) {
  std::int64_t minute = std::int64_t{t.minuteOfDay} + minutes;
  std::int64_t days = minute / kMinutesPerDay;
  minute %= kMinutesPerDay;
  // Division truncates toward zero, so a negative rest borrows a day: minute 10 moved by -20 gives
  // -10, then 1430 on the day before.
  if (minute < 0) {
    minute += kMinutesPerDay;
    --days;
  }
  std::int64_t year = t.year;
  std::int64_t day = std::int64_t{t.dayOfYear} + days;
  // The year is stepped back first, because the days to add are those of the year being entered:
  // day -1 of 2024 becomes day 364 of 2023.
  while (day < 0 && year > 0) {
    --year;
    day += DaysInYear(static_cast<std::uint32_t>(year));
  }
  if (day < 0) {
    day = 0;
    minute = 0;
  }
  while (day >= DaysInYear(static_cast<std::uint32_t>(year))) {
    day -= DaysInYear(static_cast<std::uint32_t>(year));
    ++year;
  }
  t.year = static_cast<std::uint32_t>(year);
  t.dayOfYear = static_cast<std::uint32_t>(day);
  t.minuteOfDay = static_cast<std::uint32_t>(minute);
  SetWeekday(t);
}

// The template's body is in this file alone, so both clocks are instantiated here for callers
// elsewhere to link against.
template void AddMinutes(LocalCalendarTime& t, std::int32_t minutes);
template void AddMinutes(UtcCalendarTime& t, std::int32_t minutes);

UtcCalendarTime ToUtc(const LocalCalendarTime& t, UtcOffset offset) {
  LocalCalendarTime moved = t;
  // Minutes west are what UTC is ahead of the local clock: at 300 west, 12:00 local is 17:00 UTC.
  // ToLocal negates them.
  AddMinutes(moved, MinutesWest(offset));
  return UtcCalendarTime{moved.year, moved.dayOfYear, moved.minuteOfDay, moved.weekday};
}

LocalCalendarTime ToLocal(const UtcCalendarTime& t, UtcOffset offset) {
  UtcCalendarTime moved = t;
  AddMinutes(moved, -MinutesWest(offset));
  return LocalCalendarTime{moved.year, moved.dayOfYear, moved.minuteOfDay, moved.weekday};
}

void RuleInstant(std::uint32_t year, const TransitionRule& rule, LocalCalendarTime& t) {
  const auto month = static_cast<std::uint32_t>(rule.month);
  const auto day = static_cast<std::uint32_t>(rule.day);
  // Week 0 marks a fixed date, where rule.day is the day of the month; with other weeks it is a
  // weekday, 0 for Sunday.
  const std::int64_t date = rule.week == 0 ? DaysFromCivil(CivilDate{year, month, day})
                                           : NthWeekdayOfMonth(year, month, rule.week, day);
  t.year = year;
  t.dayOfYear = static_cast<std::uint32_t>(date - DaysFromCivil(CivilDate{year, 1, 1}));
  SetWeekday(t);
  // To the nearest minute: 7229 seconds give 120, 7230 give 121.
  const auto minute = static_cast<std::uint32_t>((rule.seconds + 30) / 60);
  // A time in the last half minute stays on its own day.
  t.minuteOfDay = minute > 1439 ? 1439 : minute;
}

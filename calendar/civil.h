// SPDX-License-Identifier: MIT
// The civil calendar (proleptic Gregorian): leap years, a count of days
// since 1970-01-01 as a date and back, weekdays. Everything that reckons
// with dates rests on it: the clock's record, the rule arithmetic of
// calendar.h, UTC moments, zone files' rules.
#pragma once

#include <compare>
#include <cstdint>

// The units of a day, which every reckoning of seconds shares.
inline constexpr std::int64_t kSecondsPerMinute = 60;
inline constexpr std::int64_t kSecondsPerHour = 3600;
inline constexpr std::int64_t kSecondsPerDay = 86400;
inline constexpr std::int64_t kMinutesPerDay = 1440;
// The last second and the last minute of a day, as a time of day.
inline constexpr std::int32_t kLastSecondOfDay = kSecondsPerDay - 1;
inline constexpr std::int32_t kLastMinuteOfDay = kSecondsPerDay - kSecondsPerMinute;

// An offset from UTC: how far a local clock runs ahead of it. It holds one
// unit, seconds east; each edge makes and reads it in its own: the kernel's
// zone field and corvel's grammar in minutes west (OffsetOfZone,
// MinutesWest), a zone file in seconds east (OffsetEast, SecondsEast), a
// POSIX TZ text in seconds west (OffsetWest). No bare number passes for one.
class UtcOffset {
 public:
  constexpr UtcOffset() = default;
  friend constexpr UtcOffset OffsetEast(std::int32_t seconds);
  friend constexpr std::int32_t SecondsEast(UtcOffset offset);
  friend constexpr auto operator<=>(UtcOffset, UtcOffset) = default;

 private:
  constexpr explicit UtcOffset(std::int32_t east) : east_(east) {}
  std::int32_t east_ = 0;
};
constexpr UtcOffset OffsetEast(std::int32_t seconds) {
  return UtcOffset(seconds);
}
constexpr std::int32_t SecondsEast(UtcOffset offset) {
  return offset.east_;
}
constexpr UtcOffset OffsetWest(std::int32_t seconds) {
  return OffsetEast(-seconds);
}
// The kernel's zone field (minutes west) as an offset. Wide arithmetic: a
// field of any size gives some offset, as the kernel's reader needs.
constexpr UtcOffset OffsetOfZone(std::int32_t minutesWest) {
  return OffsetEast(static_cast<std::int32_t>(-std::int64_t{minutesWest} * kSecondsPerMinute));
}
// An offset as the kernel keeps it: whole minutes west, to the nearest.
constexpr std::int32_t MinutesWest(UtcOffset offset) {
  const std::int32_t east = SecondsEast(offset);
  return -(east >= 0 ? (east + 30) / 60 : (east - 30) / 60);
}
// An offset a number of seconds further east (west, when negative): a
// summer time ahead of its winter time.
constexpr UtcOffset Ahead(UtcOffset offset, std::int32_t seconds) {
  return OffsetEast(SecondsEast(offset) + seconds);
}
// How many seconds one offset is ahead of another (behind, when negative).
constexpr std::int32_t SecondsAhead(UtcOffset offset, UtcOffset from) {
  return SecondsEast(offset) - SecondsEast(from);
}
// Whether an offset is whole minutes, as corvel's grammar and the kernel
// can hold it. In 32 bits: a 64-bit remainder is a call on 32-bit CPUs.
constexpr bool WholeMinutes(UtcOffset offset) {
  return SecondsEast(offset) % 60 == 0;
}

// An instant on the UTC time line, and a reading of a local clock: each a
// count of seconds since 1970-01-01 00:00 of its own clock. Distinct types,
// so that one passed for the other does not compile; an offset from UTC
// turns the one into the other.
struct UtcTime {
  std::int64_t seconds = 0;
  friend constexpr auto operator<=>(UtcTime, UtcTime) = default;
};
struct LocalTime {
  std::int64_t seconds = 0;
  friend constexpr auto operator<=>(LocalTime, LocalTime) = default;
};
constexpr LocalTime ToLocal(UtcTime t, UtcOffset offset) {
  return LocalTime{t.seconds + SecondsEast(offset)};
}
constexpr UtcTime ToUtc(LocalTime t, UtcOffset offset) {
  return UtcTime{t.seconds - SecondsEast(offset)};
}
// An instant a number of seconds after another (before, when negative).
constexpr UtcTime After(UtcTime t, std::int64_t seconds) {
  return UtcTime{t.seconds + seconds};
}
// The first whole minute at or after an instant: when a timer of whole
// minutes runs for it.
constexpr UtcTime FirstWholeMinute(UtcTime t) {
  const std::int64_t rest =
      ((t.seconds % kSecondsPerMinute) + kSecondsPerMinute) % kSecondsPerMinute;
  return rest == 0 ? t : After(t, kSecondsPerMinute - rest);
}

// The Gregorian rule: every fourth year, but not a century unless it is a
// fourth century.
constexpr bool IsLeapYear(std::int64_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

struct CivilDate {
  std::int64_t year;
  std::uint32_t month;  // 1 to 12
  std::uint32_t day;    // 1 to 31
};

constexpr std::int64_t DaysFromCivil(CivilDate date) {
  const std::int64_t y = date.year - (date.month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yearOfEra = y - era * 400;
  const std::int64_t m = date.month;
  const std::int64_t dayOfYear = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + date.day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

constexpr CivilDate CivilFromDays(std::int64_t days) {
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t dayOfEra = z - era * 146097;
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t mp = (5 * dayOfYear + 2) / 153;
  const auto day = static_cast<std::uint32_t>(dayOfYear - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<std::uint32_t>(mp < 10 ? mp + 3 : mp - 9);
  return CivilDate{yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// A count of seconds since 1970-01-01 as whole days and the second of the
// last day (0 to 86399), also before 1970.
struct DaySplit {
  std::int64_t days;
  std::int64_t secondOfDay;
};
constexpr DaySplit SplitSeconds(std::int64_t seconds) {
  const std::int64_t days = seconds / kSecondsPerDay;
  const std::int64_t rest = seconds % kSecondsPerDay;
  return rest < 0 ? DaySplit{days - 1, rest + kSecondsPerDay} : DaySplit{days, rest};
}

// 0 = Sunday; 1970-01-01 was a Thursday.
constexpr std::uint32_t WeekdayFromDays(std::int64_t days) {
  return static_cast<std::uint32_t>(((days + 4) % 7 + 7) % 7);
}

// The day (since 1970-01-01) of a month's nth weekday (0 = Sunday): week 1
// and on counts from the month's start, a week past its end meaning its
// last such weekday (POSIX's week 5); week -1 and below counts from its end.
constexpr std::int64_t NthWeekdayOfMonth(std::int64_t year, std::uint32_t month, std::int32_t week,
                                         std::uint32_t weekday) {
  const std::int64_t first = DaysFromCivil(CivilDate{year, month, 1});
  const std::int64_t next = month == 12 ? DaysFromCivil(CivilDate{year + 1, 1, 1})
                                        : DaysFromCivil(CivilDate{year, month + 1, 1});
  if (week < 0) {
    const std::int64_t last = next - 1;
    return last - (WeekdayFromDays(last) + 7 - weekday) % 7 + 7 * std::int64_t{week + 1};
  }
  std::int64_t day =
      first + (weekday + 7 - WeekdayFromDays(first)) % 7 + 7 * std::int64_t{week - 1};
  while (day >= next) {
    day -= 7;
  }
  return day;
}

constexpr bool IsValidCivil(CivilDate date) {
  if (date.month < 1 || date.month > 12 || date.day < 1) {
    return false;
  }
  return CivilFromDays(DaysFromCivil(date)).day == date.day;
}

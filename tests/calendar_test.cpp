// SPDX-License-Identifier: MIT
#include "calendar/calendar.h"

#include <gtest/gtest.h>

#include <chrono>
#include <type_traits>

#include "calendar/date_text.h"
#include "calendar/instants.h"
#include "tests/clock_record.h"
#include "tests/utc_offset_print.h"

namespace {

using namespace std::chrono;

// Seconds and hundredths stay at SimClock's zeros, and the weekday is the one SimClock works out
// from the date. Tests that copy a weekday out of this record therefore compare against a true
// one.
DATETIME Record(const year_month_day& date, int hours = 0, int minutes = 0) {
  return SimClock(static_cast<int>(date.year()), static_cast<int>(unsigned{date.month()}),
                  static_cast<int>(unsigned{date.day()}), hours, minutes);
}

// Every day from 1901 to 2199 against the standard library's civil calendar,
// 2100 (no leap year) included.
TEST(Calendar, AgreesWithTheCivilCalendarFrom1901To2199) {
  for (sys_days d = sys_days{1901y / January / 1}; d <= sys_days{2199y / December / 31};
       d += days{1}) {
    const year_month_day date{d};
    // Days of the year count from 0: 1 January is 0, and 31 December is 364, or 365 in a leap
    // year. Subtracting 1 January of the same year gives that number directly.
    const auto dayOfYear =
        static_cast<std::uint32_t>((d - sys_days{date.year() / January / 1}).count());
    LocalCalendarTime t;
    FromDateTime(t, Record(date, 13, 7));
    ASSERT_EQ(t.dayOfYear, dayOfYear) << static_cast<int>(date.year()) << "-"
                                      << unsigned{date.month()} << "-" << unsigned{date.day()};
    // 13:07 is minute 787, counted from midnight.
    ASSERT_EQ(t.minuteOfDay, 13U * 60 + 7);

    // 99 is no weekday, so the check below holds only if SetWeekday overwrites the field from the
    // year and the day of the year. The minute plays no part and is left at 0.
    LocalCalendarTime w{t.year, t.dayOfYear, 0, 99};
    SetWeekday(w);
    // c_encoding numbers Sunday 0 to Saturday 6, the same numbering the record uses.
    ASSERT_EQ(w.weekday, weekday{d}.c_encoding())
        << static_cast<int>(date.year()) << "-" << unsigned{date.month()} << "-"
        << unsigned{date.day()};

    // The way back has to find month and day from the day of the year alone. In 2012 day 59 is 29
    // February, while in 2011 it is 1 March, so a wrong leap rule shows up here as well as on the
    // way in.
    DATETIME back;
    ToDateTime(back, t);
    ASSERT_EQ(back.year, static_cast<int>(date.year()));
    ASSERT_EQ(back.month, unsigned{date.month()})
        << static_cast<int>(date.year()) << "-" << unsigned{date.month()} << "-"
        << unsigned{date.day()};
    ASSERT_EQ(back.day, unsigned{date.day()})
        << static_cast<int>(date.year()) << "-" << unsigned{date.month()} << "-"
        << unsigned{date.day()};
    ASSERT_EQ(back.hours, 13);
    ASSERT_EQ(back.minutes, 7);
    ASSERT_EQ(back.weekday, t.weekday);
  }
}

TEST(Calendar, FromDateTimeDropsSecondsAndKeepsTheWeekday) {
  // At 23:59:59.99 a conversion that rounded would reach minute 1440, which belongs to the next
  // day; dropping the seconds keeps 1439. Day 59 is 31 days of January plus 28 of February,
  // counted from 0. The true weekday is Wednesday, 3, so the 5 set next can reach the result only
  // by being copied.
  DATETIME d = SimClock(2012, 2, 29, 23, 59, 59, 99);
  d.weekday = 5;  // copied, never recomputed
  LocalCalendarTime t;
  FromDateTime(t, d);
  EXPECT_EQ(t.year, 2012U);
  EXPECT_EQ(t.dayOfYear, 59U);
  EXPECT_EQ(t.minuteOfDay, 1439U);
  EXPECT_EQ(t.weekday, 5U);
}

TEST(Calendar, ToDateTimeClearsSecondsAndHundredths) {
  DATETIME d;
  // Both fields start out non-zero, so the zeros expected below must have been written by
  // ToDateTime.
  d.seconds = 30;
  d.hundredths = 50;
  // Day 365 exists only in a leap year: in 2012 it is 31 December. Minute 1439 is 23:59.
  ToDateTime(d, LocalCalendarTime{2012, 365, 1439, 1});
  EXPECT_EQ(d.month, 12);
  EXPECT_EQ(d.day, 31);
  EXPECT_EQ(d.seconds, 0);
  EXPECT_EQ(d.hundredths, 0);
}

TEST(Calendar, SetWeekdayExamples) {
  // The initialisers leave out the minute and the weekday, and SetWeekday fills in the latter. 1
  // January 2000 was a Saturday, 6; day 59 of 2012 is 29 February, a Wednesday, 3; day 364 of 2079
  // is 31 December, a Sunday, 0.
  const std::pair<LocalCalendarTime, std::uint32_t> cases[] = {{{2000, 0}, 6},  {{2011, 0}, 6},
                                                               {{2009, 0}, 4},  {{1980, 0}, 2},
                                                               {{2012, 59}, 3}, {{2079, 364}, 0}};
  // The pair is taken by value because SetWeekday writes into t and the table is const.
  for (auto [t, weekday] : cases) {
    SetWeekday(t);
    EXPECT_EQ(t.weekday, weekday) << t.year << " " << t.dayOfYear;
  }
}

TEST(Calendar, Comparisons) {
  // The two moments are one minute apart over the new year: 1 January 2010 00:00 and 31 December
  // 2009 23:59. The earlier one has the larger day and the larger minute, so the order is right
  // only if the year is weighed first, then the day, then the minute.
  const LocalCalendarTime a{2010, 0, 0, 5};
  const LocalCalendarTime b{2009, 364, 1439, 4};
  EXPECT_TRUE(IsLater(a, b));
  EXPECT_FALSE(IsLater(b, a));
  EXPECT_FALSE(IsLater(a, a));
  EXPECT_TRUE(IsLater(LocalCalendarTime{2009, 10, 1}, LocalCalendarTime{2009, 10, 0}));
  EXPECT_TRUE(IsLater(LocalCalendarTime{2009, 11, 0}, LocalCalendarTime{2009, 10, 1439}));
  // Weekdays 1 and 2 differ here, yet the moments are the same: year, day and minute decide, and
  // the weekday is left out of the comparison.
  EXPECT_TRUE(SameMoment(LocalCalendarTime{2009, 10, 100, 1}, LocalCalendarTime{2009, 10, 100, 2}));
  EXPECT_FALSE(SameMoment(LocalCalendarTime{2009, 10, 100}, LocalCalendarTime{2009, 10, 101}));
  EXPECT_FALSE(SameMoment(LocalCalendarTime{2009, 10, 100}, LocalCalendarTime{2009, 11, 100}));
  EXPECT_FALSE(SameMoment(LocalCalendarTime{2009, 10, 100}, LocalCalendarTime{2010, 10, 100}));
}

// Moving by minutes against the standard library's clock arithmetic, across
// midnight, month ends, leap days and the year's end, both ways.
TEST(Calendar, AddMinutesAgreesWithTheCivilCalendar) {
  using sys_minutes = sys_time<minutes>;
  // The starts sit close to the edges that the moves cross. 28 February 2024 23:30 plus 30 minutes
  // is midnight of the leap day, 31 December 2025 23:59 plus 1 enters 2026, and 1 March 2028 00:15
  // minus 30 falls back to 23:45 on 29 February.
  const sys_minutes starts[] = {
      sys_days{2024y / February / 28} + 23h + 30min, sys_days{2025y / December / 31} + 23h + 59min,
      sys_days{2026y / January / 1} + 0min,          sys_days{2028y / March / 1} + 0h + 15min,
      sys_days{2099y / December / 31} + 22h + 0min,  sys_days{2001y / January / 1} + 1h + 0min,
  };
  // 1441 and -1441 cross a day and a minute together, so the carry into the day and the remainder
  // are tested at once. 525600 is 365 days: from 28 February 2024 23:30 it lands on 27 February
  // 2025, because the leap day lies between.
  const std::int32_t moves[] = {0, 1, -1, 30, -30, 60, -60, 1440, -1440, 1441, -1441, 525600};
  for (const sys_minutes from : starts) {
    for (const std::int32_t move : moves) {
      const sys_minutes to = from + minutes{move};
      const sys_days fromDay = floor<days>(from);
      const sys_days toDay = floor<days>(to);
      const year_month_day fromDate{fromDay};
      const year_month_day toDate{toDay};
      // Weekday 9 does not exist, so the last expectation holds only if AddMinutes sets the
      // weekday from the new date. That includes a move of 0, where nothing else changes.
      LocalCalendarTime t{
          static_cast<std::uint32_t>(static_cast<int>(fromDate.year())),
          static_cast<std::uint32_t>((fromDay - sys_days{fromDate.year() / 1 / 1}).count()),
          static_cast<std::uint32_t>((from - fromDay).count()), 9};
      AddMinutes(t, move);
      SCOPED_TRACE(std::to_string((from - sys_minutes{}).count()) + " " + std::to_string(move));
      EXPECT_EQ(t.year, static_cast<std::uint32_t>(static_cast<int>(toDate.year())));
      EXPECT_EQ(t.dayOfYear,
                static_cast<std::uint32_t>((toDay - sys_days{toDate.year() / 1 / 1}).count()));
      EXPECT_EQ(t.minuteOfDay, static_cast<std::uint32_t>((to - toDay).count()));
      EXPECT_EQ(t.weekday, weekday{toDay}.c_encoding());
    }
  }
}

// The two clocks' records do not pass for each other, and an offset is no
// number: each check beside the call that does compile, so that none holds
// for want of the function.
static_assert(!std::is_convertible_v<UtcCalendarTime, LocalCalendarTime>);
static_assert(!std::is_convertible_v<LocalCalendarTime, UtcCalendarTime>);
// Convertibility covers implicit conversions only; this line also rules out an explicit
// constructor from the other clock's record.
static_assert(!std::is_constructible_v<LocalCalendarTime, UtcCalendarTime>);
static_assert(!std::is_convertible_v<std::int32_t, UtcOffset>);
// An explicit constructor would satisfy the line above, so it is excluded as well. A plain number
// becomes an offset through OffsetOfZone, OffsetEast or OffsetWest, whose callers thereby choose
// the unit and the sign.
static_assert(!std::is_constructible_v<UtcOffset, std::int32_t>);
static_assert(!std::is_convertible_v<UtcOffset, std::int32_t>);
// The call depends on template parameters, so a pair of types that does not compile makes the
// constant false instead of stopping the build. The same call written with concrete types outside
// a template would be an error. Nothing in the requires-expression is evaluated.
template <class A, class B>
constexpr bool kSameMomentTakes = requires(A a, B b) {
  SameMoment(a, b);
};
static_assert(kSameMomentTakes<LocalCalendarTime, LocalCalendarTime>);
static_assert(!kSameMomentTakes<LocalCalendarTime, UtcCalendarTime>);
template <class A, class B>
constexpr bool kIsLaterTakes = requires(A a, B b) {
  IsLater(a, b);
};
static_assert(kIsLaterTakes<UtcCalendarTime, UtcCalendarTime>);
static_assert(!kIsLaterTakes<UtcCalendarTime, LocalCalendarTime>);
// RuleInstant writes its answer into the last argument. Inside the requires-expression m is an
// lvalue, so it can bind to that output parameter, and the type of the record alone decides the
// result.
template <class Moment>
constexpr bool kRuleInstantTakes = requires(Moment m) {
  RuleInstant(2027U, kUsStartRule, m);
};
static_assert(kRuleInstantTakes<LocalCalendarTime> && !kRuleInstantTakes<UtcCalendarTime>);
template <class Moment>
constexpr bool kUtcInstantTakes = requires(Moment m) {
  UtcInstant(m);
};
static_assert(kUtcInstantTakes<UtcCalendarTime> && !kUtcInstantTakes<LocalCalendarTime>);
template <class Moment, class Offset>
constexpr bool kToUtcTakes = requires(Moment m, Offset o) {
  ToUtc(m, o);
};
// ToUtc takes a local moment in either form, the calendar record or the reading in seconds, and
// the offset must be a UtcOffset in both.
static_assert(kToUtcTakes<LocalCalendarTime, UtcOffset> && kToUtcTakes<LocalTime, UtcOffset>);
static_assert(!kToUtcTakes<UtcCalendarTime, UtcOffset> && !kToUtcTakes<UtcTime, UtcOffset>);
// A bare number is refused because it could be minutes west or seconds east, which differ in both
// scale and sign.
static_assert(!kToUtcTakes<LocalCalendarTime, std::int32_t> && !kToUtcTakes<LocalTime, int>);
template <class Moment, class Offset>
constexpr bool kToLocalTakes = requires(Moment m, Offset o) {
  ToLocal(m, o);
};
static_assert(kToLocalTakes<UtcCalendarTime, UtcOffset> && kToLocalTakes<UtcTime, UtcOffset>);
static_assert(!kToLocalTakes<LocalCalendarTime, UtcOffset> && !kToLocalTakes<UtcTime, int>);
template <class A, class B>
constexpr bool kComparable = requires(A a, B b) {
  a < b;
};
static_assert(kComparable<UtcOffset, UtcOffset> && !kComparable<UtcOffset, std::int32_t>);
template <class A, class B>
constexpr bool kAddable = requires(A a, B b) {
  a + b;
};
// Offsets can be ordered but not summed with an operator. Shifting one goes through Ahead and the
// distance between two through SecondsAhead, both of which work in seconds.
static_assert(!kAddable<UtcOffset, std::int32_t> && !kAddable<UtcOffset, UtcOffset>);

// Each edge's unit in and out: the kernel's minutes west, a zone file's
// seconds east, a POSIX text's seconds west; minutes to the nearest, as the
// kernel is given a file's offset with seconds.
TEST(UtcOffset, EachEdgeInItsOwnUnit) {
  // The two expected numbers have opposite signs as well as different units: 300 minutes west is
  // -18000 seconds east.
  struct Case {
    UtcOffset offset;
    std::int32_t secondsEast;
    std::int32_t minutesWest;
  };
  // Half a minute rounds away from zero on both sides: 30 seconds east gives -1 and 30 west gives
  // 1, while 29 either way gives 0 and 90 east gives -2. -32768 is the lowest value of a 16-bit
  // zone; as 1966080 seconds it needs a wider type.
  const Case cases[] = {
      {OffsetOfZone(300), -18000, 300},
      {OffsetOfZone(-330), 19800, -330},
      {OffsetOfZone(0), 0, 0},
      {OffsetOfZone(-32768), 1966080, -32768},
      {OffsetEast(3600), 3600, -60},
      {OffsetWest(3600), -3600, 60},
      {OffsetWest(-45900), 45900, -765},
      // New York's local mean time, -4:56:02: 296 minutes west.
      {OffsetEast(-17762), -17762, 296},
      {OffsetEast(29), 29, 0},
      {OffsetEast(30), 30, -1},
      {OffsetEast(-29), -29, 0},
      {OffsetEast(-30), -30, 1},
      {OffsetEast(89), 89, -1},
      {OffsetEast(90), 90, -2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SecondsEast(c.offset), c.secondsEast) << c.minutesWest;
    EXPECT_EQ(MinutesWest(c.offset), c.minutesWest) << c.secondsEast;
    // The remainder takes the sign of the dividend, -17762 % 60 being -2, so comparing it with 0
    // works on both sides of Greenwich.
    EXPECT_EQ(WholeMinutes(c.offset), c.secondsEast % 60 == 0) << c.secondsEast;
  }
  EXPECT_EQ(OffsetOfZone(300), OffsetWest(18000));
  // Offsets order by how far east they lie: 300 minutes west is -18000 seconds and comes before
  // 240 west at -14400. The numbers in minutes west run the other way.
  EXPECT_LT(OffsetOfZone(300), OffsetOfZone(240));
  EXPECT_EQ(Ahead(OffsetOfZone(300), 3600), OffsetOfZone(240));
  // The result is the first offset less the second: -14400 - -18000 is 3600, positive when the
  // first lies further east.
  EXPECT_EQ(SecondsAhead(OffsetOfZone(240), OffsetOfZone(300)), 3600);
  EXPECT_EQ(SecondsAhead(OffsetOfZone(300), OffsetOfZone(240)), -3600);
  // The summer shift is given in minutes and moves the clock east, so it lowers the minutes west:
  // -630 less 30 is -660. A shift of half an hour also catches code that assumes a full one.
  const ZoneSpec lordHowe{OffsetOfZone(-630), 30, {10, 1, 0, 7200}, {4, 1, 0, 7200}};
  EXPECT_EQ(MinutesWest(SummerOffset(lordHowe)), -660);
}

// A local moment made UTC with an offset lands where the same reading in
// seconds does, across midnight and the year's end both ways, and comes back.
TEST(CalendarTime, AnOffsetTurnsALocalMomentIntoUtcAndBack) {
  struct Case {
    std::uint32_t year, dayOfYear, minuteOfDay;
  };
  // Day 364 of 2026 and day 365 of 2028 are both 31 December. Day 58 of 2100 at 23:59 is the last
  // minute of 28 February, and the next one is already in March, as 2100 has no leap day.
  const Case moments[] = {{2027, 0, 0},      {2027, 0, 59},   {2026, 364, 1439},
                          {2028, 365, 1380}, {2028, 59, 720}, {2100, 58, 1439}};
  const UtcOffset offsets[] = {UtcOffset{},         OffsetOfZone(300),  OffsetOfZone(-60),
                               OffsetOfZone(-765),  OffsetOfZone(900),  OffsetOfZone(-900),
                               OffsetOfZone(-1440), OffsetOfZone(1439), OffsetOfZone(1)};
  for (const Case& m : moments) {
    LocalCalendarTime local{m.year, m.dayOfYear, m.minuteOfDay, 0};
    // The weekday has to be true before the round trip, since the one that comes back is compared
    // with it.
    SetWeekday(local);
    // The same moment built by a second route: whole days to 1 January, plus the days since, plus
    // the minutes, all in seconds. Both routes must then agree after ToUtc. For 31 December 2028
    // 23:00 at 300 minutes west, that is 04:00 on 1 January 2029.
    const LocalTime reading{(DaysFromCivil(CivilDate{m.year, 1, 1}) + m.dayOfYear) * 86400 +
                            std::int64_t{m.minuteOfDay} * 60};
    for (const UtcOffset offset : offsets) {
      SCOPED_TRACE(std::to_string(m.year) + " " + std::to_string(m.dayOfYear) + " " +
                   std::to_string(m.minuteOfDay) + " at " + std::to_string(MinutesWest(offset)));
      const UtcCalendarTime utc = ToUtc(local, offset);
      EXPECT_EQ(UtcInstant(utc), ToUtc(reading, offset));
      EXPECT_EQ(utc.weekday, UtcMoment(ToUtc(reading, offset)).weekday);
      const LocalCalendarTime back = ToLocal(utc, offset);
      EXPECT_TRUE(SameMoment(back, local));
      EXPECT_EQ(back.weekday, local.weekday);
    }
  }
}

// The rule's numbers are month, week, weekday and seconds after midnight. With week 0 the third
// number is a day of the month instead of a weekday.
struct RuleCase {
  std::uint32_t year;
  TransitionRule rule;
  std::uint32_t dayOfYear, minuteOfDay, weekday;
};

TEST(RuleInstant, Examples) {
  // The second Sunday of March 2009 is the 8th: 59 days before March plus 7 is day 66, and 7200
  // seconds is minute 120. A day past the month's end runs on into the next month: 31 February
  // 2009 is day 30 + 31 = 61, which is 3 March. Week -4 counts from the end, so the fourth
  // Saturday from the end of December 2009 is the 5th, day 338.
  const RuleCase cases[] = {
      {2009, {3, 2, 0, 7200}, 66, 120, 0},
      {2009, {11, 1, 0, 7200}, 304, 120, 0},
      {2010, {3, 2, 0, 7200}, 72, 120, 0},
      {2010, {11, 1, 0, 7200}, 310, 120, 0},
      {2012, {3, 2, 0, 7200}, 70, 120, 0},
      {2012, {11, 1, 0, 7200}, 308, 120, 0},
      {2009, {3, -1, 0, 3600}, 87, 60, 0},
      {2009, {10, -1, 0, 7200}, 297, 120, 0},
      {2009, {2, -1, 0, 0}, 52, 0, 0},
      {2012, {2, -1, 0, 0}, 56, 0, 0},
      {2012, {2, -1, 3, 0}, 59, 0, 3},
      {2009, {2, 4, 6, 0}, 58, 0, 6},
      {2009, {12, -4, 6, 86399}, 338, 1439, 6},
      {2012, {2, 0, 29, 0}, 59, 0, 3},
      {2009, {2, 0, 29, 0}, 59, 0, 0},
      {2009, {2, 0, 31, 0}, 61, 0, 2},
      {2009, {11, 0, 31, 0}, 334, 0, 2},
      {2012, {12, 0, 31, 0}, 365, 0, 1},
      {2011, {1, 1, 0, 0}, 1, 0, 0},
      {2011, {1, 0, 1, 0}, 0, 0, 6},
  };
  for (const RuleCase& c : cases) {
    LocalCalendarTime t;
    RuleInstant(c.year, c.rule, t);
    EXPECT_EQ(t.year, c.year);
    EXPECT_EQ(t.dayOfYear, c.dayOfYear) << c.year << " " << c.rule.month << "," << c.rule.week;
    EXPECT_EQ(t.minuteOfDay, c.minuteOfDay);
    EXPECT_EQ(t.weekday, c.weekday);
  }
}

TEST(RuleInstant, TimeRoundsToTheNearestMinuteAndStaysOnItsDay) {
  // 30 seconds already round up, but 86370, which is 23:59:30, would round to 1440 and is held at
  // 1439 so that the rule does not slip into 1 July. 30 June 2025 is day 151 + 29 = 180.
  const std::pair<std::int32_t, std::uint32_t> cases[] = {
      {0, 0},      {29, 0},       {30, 1},       {89, 1},      {90, 2},
      {7200, 120}, {86369, 1439}, {86370, 1439}, {86399, 1439}};
  for (const auto& [seconds, minute] : cases) {
    LocalCalendarTime t;
    RuleInstant(2025, TransitionRule{6, 0, 30, seconds}, t);
    EXPECT_EQ(t.minuteOfDay, minute) << seconds;
    EXPECT_EQ(t.dayOfYear, 180U);
  }
}

// Every weekday rule of every month from 1901 to 2099 against the standard
// library's n-th and last weekday of a month.
TEST(RuleInstant, WeekdayRulesAgreeWithTheCivilCalendar) {
  for (int y = 1901; y <= 2099; ++y) {
    for (int m = 1; m <= 12; ++m) {
      for (int wd = 0; wd <= 6; ++wd) {
        for (int week = -4; week <= 4; ++week) {
          // Week 0 would make the third number a day of the month, which the weekday types below
          // cannot express.
          if (week == 0) continue;
          const year_month ym{year{y}, month{static_cast<unsigned>(m)}};
          sys_days expected;
          // Weeks stop at 4 because a fifth occurrence does not exist in every month, while four
          // of each weekday do.
          if (week > 0) {
            expected = sys_days{ym / weekday_indexed{weekday{static_cast<unsigned>(wd)},
                                                     static_cast<unsigned>(week)}};
          } else {
            // Week -1 is the last such weekday itself, and each further step goes back seven days:
            // week -4 gives 7 * -3, 21 days before the last.
            expected = sys_days{ym / weekday_last{weekday{static_cast<unsigned>(wd)}}} +
                       days{7 * (week + 1)};
          }
          LocalCalendarTime t;
          RuleInstant(static_cast<std::uint32_t>(y), TransitionRule{m, week, wd, 0}, t);
          const auto dayOfYear = (expected - sys_days{year{y} / January / 1}).count();
          ASSERT_EQ(t.dayOfYear, static_cast<std::uint32_t>(dayOfYear))
              << y << "," << m << "," << week << "," << wd;
          ASSERT_EQ(t.weekday, static_cast<std::uint32_t>(wd));
        }
      }
    }
  }
}

// The arguments are a reading in UTC, so a local switch has to be shifted by its offset before it
// is passed: 02:00 at 300 minutes west goes in as hour 7.
std::int64_t UtcAt(int year, int month, int day, int hour, int minute) {
  return DaysFromCivil(
             CivilDate{year, static_cast<std::uint32_t>(month), static_cast<std::uint32_t>(day)}) *
             86400 +
         std::int64_t{hour} * 3600 + std::int64_t{minute} * 60;
}

TEST(ZoneAtInstant, SeasonsOfTheRules) {
  const ZoneSpec us{OffsetOfZone(300), 60, kUsStartRule, kUsEndRule};
  // Summer starts in October and ends in April, so within one calendar year the start comes after
  // the end. Both January and late October must come out as -660.
  const ZoneSpec au{OffsetOfZone(-600), 60, {10, 1, 0, 7200}, {4, 1, 0, 10800}};
  // The zone here stays fixed because the summer shift is 0, whatever the two rules say. The next
  // one has a shift of 60, but its start and end are the same instant, which leaves no summer
  // between them.
  const ZoneSpec fixed{OffsetOfZone(-330), 0, {1, 0, 1, 0}, {1, 0, 1, 60}};
  const ZoneSpec still{OffsetOfZone(-540), 60, {4, 1, 0, 0}, {4, 1, 0, 0}};
  struct Case {
    const ZoneSpec* spec;
    std::int64_t at;
    std::int32_t zone;  // minutes west, as the kernel is given it
  };
  // The paired instants lie one minute before a switch and exactly on it: the new offset holds
  // from the switch itself. The end rule's 02:00 is read on the summer clock, which is why the
  // return comes at 06:00 UTC and not at 07:00.
  const Case cases[] = {
      // The second Sunday of March 2027, 02:00 EST is 07:00 UTC.
      {&us, UtcAt(2027, 3, 14, 6, 59), 300},
      {&us, UtcAt(2027, 3, 14, 7, 0), 240},
      // The first Sunday of November 2027, 02:00 EDT is 06:00 UTC.
      {&us, UtcAt(2027, 11, 7, 5, 59), 240},
      {&us, UtcAt(2027, 11, 7, 6, 0), 300},
      // The southern hemisphere: summer across the new year.
      {&au, UtcAt(2027, 1, 1, 0, 0), -660},
      {&au, UtcAt(2027, 7, 1, 0, 0), -600},
      // 3 October 2027, 02:00 AEST is 16:00 UTC the day before.
      {&au, UtcAt(2027, 10, 2, 16, 0), -660},
      // A fixed zone, and rules that leave the zone alone.
      {&fixed, UtcAt(2027, 6, 1, 0, 0), -330},
      {&still, UtcAt(2027, 6, 1, 0, 0), -540},
      // Past 2099: the second Sunday of March 2100 is the 14th.
      {&us, UtcAt(2100, 3, 14, 6, 59), 300},
      {&us, UtcAt(2100, 3, 14, 7, 0), 240},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MinutesWest(ZoneAtInstant(*c.spec, UtcTime{c.at})), c.zone) << c.at;
  }
}

TEST(DateText, ParsedAsEachSyntaxAllows) {
  // As the table shows, sim requires a time after a space and accepts hundredths, while when
  // accepts a date alone, which means midnight, as well as a T and a closing Z.
  const DateTimeSyntax sim{true, false, true, false};
  const DateTimeSyntax when{false, true, false, true};
  struct Case {
    const char* text;
    const DateTimeSyntax* syntax;
    bool ok;
    CivilTime t;
  };
  // Hundredths need seconds before them, so 02:30.99 is refused. Second 60 is refused even though
  // UTC can have leap seconds, the year needs four digits, and a trailing space fails because the
  // whole text must match.
  const Case cases[] = {
      {"2027-03-14 02:30", &sim, true, {2027, 3, 14, 2, 30, 0, 0}},
      {"2027-03-14 02:30:59.99", &sim, true, {2027, 3, 14, 2, 30, 59, 99}},
      {"2027-03-14 02:30.99", &sim, false, {}},
      {"2027-03-14", &sim, false, {}},
      {"2027-03-14T02:30", &sim, false, {}},
      {"2027-03-14T02:30Z", &when, true, {2027, 3, 14, 2, 30, 0, 0}},
      {"2027-03-14", &when, true, {2027, 3, 14, 0, 0, 0, 0}},
      {"2027-03-14Z", &when, true, {2027, 3, 14, 0, 0, 0, 0}},
      {"2027-03-14 02:30:59.99", &when, false, {}},
      {"2100-02-29 00:00", &sim, false, {}},
      {"2000-02-29 00:00", &sim, true, {2000, 2, 29, 0, 0, 0, 0}},
      {"2027-13-01 00:00", &sim, false, {}},
      {"2027-03-14 24:00", &sim, false, {}},
      {"2027-03-14 23:60", &sim, false, {}},
      {"2027-03-14 23:59:60", &sim, false, {}},
      {"27-03-14 02:30", &sim, false, {}},
      {"2027-03-14 02:30 ", &sim, false, {}},
  };
  for (const Case& c : cases) {
    CivilTime t;
    EXPECT_EQ(ParseCivilTime(c.text, *c.syntax, t), c.ok) << c.text;
    // Nothing is expected of t after a refusal, so callers should look at the result before they
    // use it.
    if (c.ok) {
      EXPECT_EQ(t.year, c.t.year) << c.text;
      EXPECT_EQ(t.month, c.t.month) << c.text;
      EXPECT_EQ(t.day, c.t.day) << c.text;
      EXPECT_EQ(t.hour, c.t.hour) << c.text;
      EXPECT_EQ(t.minute, c.t.minute) << c.text;
      EXPECT_EQ(t.second, c.t.second) << c.text;
      EXPECT_EQ(t.hundredths, c.t.hundredths) << c.text;
    }
  }
}

TEST(DateText, PrintedAndBackThroughSeconds) {
  // Printing to the minute cuts off the rest without rounding, and years below 1000 are padded to
  // four digits.
  const std::pair<CivilTime, const char*> cases[] = {
      {{2027, 3, 14, 2, 30, 5, 7}, "2027-03-14 02:30"},
      {{999, 1, 2, 3, 4, 5, 6}, "0999-01-02 03:04"},
  };
  for (const auto& [t, text] : cases) {
    char buffer[64];
    Text out = MakeText(buffer);
    AppendCivilTime(out, t, TimeDigits::Minutes);
    EXPECT_STREQ(out.data, text);
  }
  char buffer[64];
  Text out = MakeText(buffer);
  AppendCivilTime(out, CivilTime{2027, 3, 14, 2, 30, 5, 7}, TimeDigits::Hundredths);
  EXPECT_STREQ(out.data, "2027-03-14 02:30:05.07");
  // -1 is the second before 1970 began, where division that truncates towards zero would pick the
  // wrong day. 4107542399 is 28 February 2100 23:59:59, the last second before 1 March in a year
  // without a leap day.
  for (const std::int64_t s :
       {std::int64_t{0}, std::int64_t{-1}, std::int64_t{1805007630}, std::int64_t{4107542399}}) {
    EXPECT_EQ(UtcOfCivilTime(CivilTimeOf(UtcTime{s})).seconds, s);
  }
  // The buffer still holds the text printed before; without going back to length 0 the new time
  // would be appended to it.
  Rewind(out, 0);
  AppendCivilTime(out, CivilTimeOf(UtcTime{1805007630}), TimeDigits::Seconds);
  EXPECT_STREQ(out.data, "2027-03-14 07:00:30");
  // A local clock's reading, an hour east: the same instant an hour on.
  Rewind(out, 0);
  AppendCivilTime(out, CivilTimeOf(ToLocal(UtcTime{1805007630}, OffsetEast(3600))),
                  TimeDigits::Seconds);
  EXPECT_STREQ(out.data, "2027-03-14 08:00:30");
}

}  // namespace

TEST(NthWeekdayOfMonth, FromTheStartTheEndAndPastTheEnd) {
  struct Case {
    std::int64_t year;
    std::uint32_t month;
    std::int32_t week;
    std::uint32_t weekday;
    CivilDate expected;
  };
  // Week 5 means the last one even where the month has four: the Sundays of October 2025 end on
  // the 26th, the same answer as week -1. February 2024 does have a fifth Thursday, the 29th, so
  // there both meanings meet.
  const Case cases[] = {
      {2025, 3, 2, 0, {2025, 3, 9}},     // second Sunday of March
      {2025, 11, 1, 0, {2025, 11, 2}},   // first Sunday of November
      {2025, 10, 5, 0, {2025, 10, 26}},  // POSIX's week 5: the last
      {2025, 10, -1, 0, {2025, 10, 26}},
      {2025, 10, -2, 0, {2025, 10, 19}},
      {2024, 2, 5, 4, {2024, 2, 29}},  // a leap day is the last Thursday
      {2024, 2, -1, 4, {2024, 2, 29}},
      {2023, 2, 5, 2, {2023, 2, 28}},
      {2025, 12, 5, 3, {2025, 12, 31}},  // the year's last day
      {2025, 12, -1, 3, {2025, 12, 31}},
      {2025, 1, 1, 3, {2025, 1, 1}},  // the month's first day is that weekday
  };
  for (const Case& c : cases) {
    // The results are day counts, so the expected date goes through DaysFromCivil before the two
    // are compared.
    EXPECT_EQ(NthWeekdayOfMonth(c.year, c.month, c.week, c.weekday), DaysFromCivil(c.expected))
        << c.year << '-' << c.month << " week " << c.week << " weekday " << c.weekday;
  }
}

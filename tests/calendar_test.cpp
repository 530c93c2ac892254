// SPDX-License-Identifier: MIT
#include "calendar/calendar.h"

#include <gtest/gtest.h>

#include <chrono>

#include "calendar/date_text.h"
#include "calendar/instants.h"
#include "tests/clock_record.h"

namespace {

using namespace std::chrono;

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
    const auto dayOfYear =
        static_cast<std::uint32_t>((d - sys_days{date.year() / January / 1}).count());
    CalendarTime t;
    FromDateTime(t, Record(date, 13, 7));
    ASSERT_EQ(t.dayOfYear, dayOfYear) << static_cast<int>(date.year()) << "-"
                                      << unsigned{date.month()} << "-" << unsigned{date.day()};
    ASSERT_EQ(t.minuteOfDay, 13U * 60 + 7);

    CalendarTime w{t.year, t.dayOfYear, 0, 99};
    SetWeekday(w);
    ASSERT_EQ(w.weekday, weekday{d}.c_encoding())
        << static_cast<int>(date.year()) << "-" << unsigned{date.month()} << "-"
        << unsigned{date.day()};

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
  DATETIME d = SimClock(2012, 2, 29, 23, 59, 59, 99);
  d.weekday = 5;  // copied, never recomputed
  CalendarTime t;
  FromDateTime(t, d);
  EXPECT_EQ(t.year, 2012U);
  EXPECT_EQ(t.dayOfYear, 59U);
  EXPECT_EQ(t.minuteOfDay, 1439U);
  EXPECT_EQ(t.weekday, 5U);
}

TEST(Calendar, ToDateTimeClearsSecondsAndHundredths) {
  DATETIME d;
  d.seconds = 30;
  d.hundredths = 50;
  ToDateTime(d, CalendarTime{2012, 365, 1439, 1});
  EXPECT_EQ(d.month, 12);
  EXPECT_EQ(d.day, 31);
  EXPECT_EQ(d.seconds, 0);
  EXPECT_EQ(d.hundredths, 0);
}

TEST(Calendar, SetWeekdayExamples) {
  const std::pair<CalendarTime, std::uint32_t> cases[] = {{{2000, 0}, 6},  {{2011, 0}, 6},
                                                          {{2009, 0}, 4},  {{1980, 0}, 2},
                                                          {{2012, 59}, 3}, {{2079, 364}, 0}};
  for (auto [t, weekday] : cases) {
    SetWeekday(t);
    EXPECT_EQ(t.weekday, weekday) << t.year << " " << t.dayOfYear;
  }
}

TEST(Calendar, Comparisons) {
  const CalendarTime a{2010, 0, 0, 5};
  const CalendarTime b{2009, 364, 1439, 4};
  EXPECT_TRUE(IsLater(a, b));
  EXPECT_FALSE(IsLater(b, a));
  EXPECT_FALSE(IsLater(a, a));
  EXPECT_TRUE(IsLater(CalendarTime{2009, 10, 1}, CalendarTime{2009, 10, 0}));
  EXPECT_TRUE(IsLater(CalendarTime{2009, 11, 0}, CalendarTime{2009, 10, 1439}));
  EXPECT_TRUE(SameMoment(CalendarTime{2009, 10, 100, 1}, CalendarTime{2009, 10, 100, 2}));
  EXPECT_FALSE(SameMoment(CalendarTime{2009, 10, 100}, CalendarTime{2009, 10, 101}));
  EXPECT_FALSE(SameMoment(CalendarTime{2009, 10, 100}, CalendarTime{2009, 11, 100}));
  EXPECT_FALSE(SameMoment(CalendarTime{2009, 10, 100}, CalendarTime{2010, 10, 100}));
}

// Moving by minutes against the standard library's clock arithmetic, across
// midnight, month ends, leap days and the year's end, both ways.
TEST(Calendar, AddMinutesAgreesWithTheCivilCalendar) {
  using sys_minutes = sys_time<minutes>;
  const sys_minutes starts[] = {
      sys_days{2024y / February / 28} + 23h + 30min, sys_days{2025y / December / 31} + 23h + 59min,
      sys_days{2026y / January / 1} + 0min,          sys_days{2028y / March / 1} + 0h + 15min,
      sys_days{2099y / December / 31} + 22h + 0min,  sys_days{2001y / January / 1} + 1h + 0min,
  };
  const std::int32_t moves[] = {0, 1, -1, 30, -30, 60, -60, 1440, -1440, 1441, -1441, 525600};
  for (const sys_minutes from : starts) {
    for (const std::int32_t move : moves) {
      const sys_minutes to = from + minutes{move};
      const sys_days fromDay = floor<days>(from);
      const sys_days toDay = floor<days>(to);
      const year_month_day fromDate{fromDay};
      const year_month_day toDate{toDay};
      CalendarTime t{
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

struct RuleCase {
  std::uint32_t year;
  TransitionRule rule;
  std::uint32_t dayOfYear, minuteOfDay, weekday;
};

TEST(RuleInstant, Examples) {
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
    CalendarTime t;
    RuleInstant(c.year, c.rule, t);
    EXPECT_EQ(t.year, c.year);
    EXPECT_EQ(t.dayOfYear, c.dayOfYear) << c.year << " " << c.rule.month << "," << c.rule.week;
    EXPECT_EQ(t.minuteOfDay, c.minuteOfDay);
    EXPECT_EQ(t.weekday, c.weekday);
  }
}

TEST(RuleInstant, TimeRoundsToTheNearestMinuteAndStaysOnItsDay) {
  const std::pair<std::int32_t, std::uint32_t> cases[] = {
      {0, 0},      {29, 0},       {30, 1},       {89, 1},      {90, 2},
      {7200, 120}, {86369, 1439}, {86370, 1439}, {86399, 1439}};
  for (const auto& [seconds, minute] : cases) {
    CalendarTime t;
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
          if (week == 0) continue;
          const year_month ym{year{y}, month{static_cast<unsigned>(m)}};
          sys_days expected;
          if (week > 0) {
            expected = sys_days{ym / weekday_indexed{weekday{static_cast<unsigned>(wd)},
                                                     static_cast<unsigned>(week)}};
          } else {
            expected = sys_days{ym / weekday_last{weekday{static_cast<unsigned>(wd)}}} +
                       days{7 * (week + 1)};
          }
          CalendarTime t;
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

std::int64_t UtcAt(int year, int month, int day, int hour, int minute) {
  return DaysFromCivil(
             CivilDate{year, static_cast<std::uint32_t>(month), static_cast<std::uint32_t>(day)}) *
             86400 +
         std::int64_t{hour} * 3600 + std::int64_t{minute} * 60;
}

TEST(ZoneAtInstant, SeasonsOfTheRules) {
  const ZoneSpec us{300, 60, kUsStartRule, kUsEndRule};
  const ZoneSpec au{-600, 60, {10, 1, 0, 7200}, {4, 1, 0, 10800}};
  const ZoneSpec fixed{-330, 0, {1, 0, 1, 0}, {1, 0, 1, 60}};
  const ZoneSpec still{-540, 60, {4, 1, 0, 0}, {4, 1, 0, 0}};
  struct Case {
    const ZoneSpec* spec;
    std::int64_t at;
    std::int32_t zone;
  };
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
    EXPECT_EQ(ZoneAtInstant(*c.spec, UtcTime{c.at}), c.zone) << c.at;
  }
}

TEST(DateText, ParsedAsEachSyntaxAllows) {
  const DateTimeSyntax sim{true, false, true, false};
  const DateTimeSyntax when{false, true, false, true};
  struct Case {
    const char* text;
    const DateTimeSyntax* syntax;
    bool ok;
    CivilTime t;
  };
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
  for (const std::int64_t s :
       {std::int64_t{0}, std::int64_t{-1}, std::int64_t{1805007630}, std::int64_t{4107542399}}) {
    EXPECT_EQ(UtcOfCivilTime(CivilTimeOf(UtcTime{s})).seconds, s);
  }
  Rewind(out, 0);
  AppendCivilTime(out, CivilTimeOf(UtcTime{1805007630}), TimeDigits::Seconds);
  EXPECT_STREQ(out.data, "2027-03-14 07:00:30");
  // A local clock's reading, an hour east: the same instant an hour on.
  Rewind(out, 0);
  AppendCivilTime(out, CivilTimeOf(ToLocal(UtcTime{1805007630}, 3600)), TimeDigits::Seconds);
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
    EXPECT_EQ(NthWeekdayOfMonth(c.year, c.month, c.week, c.weekday), DaysFromCivil(c.expected))
        << c.year << '-' << c.month << " week " << c.week << " weekday " << c.weekday;
  }
}

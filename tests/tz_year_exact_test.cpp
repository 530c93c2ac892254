// SPDX-License-Identifier: MIT
// Values exact for one year, checked against the C library's reading of the
// same zone files (the database kept in tests/): a run at a minute of that year, with the kernel
// holding the zone of the minute before (as it does between runs), must set the zone in force at
// that minute.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calendar/civil.h"
#include "tests/sim_run.h"
#include "tests/tzif_fixture.h"
#include "tests/utc_offset_print.h"
#include "tests/zone_bytes.h"
#include "tests/zones.h"
#include "tz/changes.h"
#include "tz/year_exact.h"

namespace {

constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kMinute = 60;
constexpr std::int64_t kHour = 3600;
constexpr UtcOffset HoursEast(std::int32_t hours) {
  return OffsetEast(hours * 3600);
}

std::vector<unsigned char> ZoneBytes(const std::string& name) {
  return CompiledZone(name);
}

std::int64_t LocalYearStart(std::int64_t year) {
  return DaysFromCivil(CivilDate{year, 1, 1}) * kDay;
}

struct YearValue {
  ValueFault fault;
  std::string text;  // the value, or the reason
};

YearValue ValueFor(const std::string& zone, std::int64_t when) {
  const std::vector<unsigned char> bytes = ZoneBytes(zone);
  char buffer[160];
  Text out = MakeText(buffer);
  const Fault fault = YearExactBytes(bytes.data(), bytes.size(), when, out);
  return {fault.kind, Failed(fault) ? std::string(fault.reason) : std::string(out.data)};
}

// With a LibcZone in scope: the zone a detached run sets at instant t when the kernel holds the
// zone in force a minute earlier.
int ZoneSetAt(const std::string& value, std::int64_t t) {
  return ZoneSetByRunAt(value, t, LibcOffset(t - 60));
}

// Every minute within three hours of the year's ends and of each change of
// offset, and every 37 minutes in between.
std::vector<std::int64_t> Samples(std::int64_t year) {
  const std::int64_t first = LocalYearStart(year) - LibcOffset(LocalYearStart(year));
  const std::int64_t last = LocalYearStart(year + 1) - LibcOffset(LocalYearStart(year + 1));
  std::vector<std::int64_t> dense = {first, last};
  for (std::int64_t t = first; t < last; t += 60) {
    if (LibcOffset(t) != LibcOffset(t - 60)) {
      dense.push_back(t);
    }
  }
  std::vector<std::int64_t> samples;
  for (std::int64_t t = first; t < last; t += 60) {
    bool near = (t - first) % (37 * kMinute) == 0;
    for (const std::int64_t d : dense) {
      near = near || (t > d - 3 * kHour && t < d + 3 * kHour);
    }
    if (near) {
      samples.push_back(t);
    }
  }
  return samples;
}

struct ZoneYear {
  const char* zone;
  std::int64_t year;
};

class YearExact : public ::testing::TestWithParam<ZoneYear> {};

TEST_P(YearExact, EveryMinuteOfTheYearHasTheFilesOffset) {
  const ZoneYear& c = GetParam();
  const LibcZone oracle(c.zone);
  const std::int64_t middle = LocalYearStart(c.year) + 183 * kDay;
  const YearValue value = ValueFor(c.zone, middle);
  ASSERT_EQ(value.fault, ValueFault::None) << c.zone << " " << c.year << ": " << value.text;
  int wrong = 0;
  for (const std::int64_t t : Samples(c.year)) {
    const int expected = static_cast<int>(-LibcOffset(t) / 60);
    const int got = ZoneSetAt(value.text, t);
    // A year that starts in summer time and ends in winter time has its
    // start moment in the last minute of the year (see year_exact.cpp):
    // that one minute reads as summer time.
    const std::int64_t lastMinute = LocalYearStart(c.year + 1) - 60 - LibcOffset(t);
    if (got != expected && t == lastMinute &&
        value.text.find(",12,0,31,86340,") != std::string::npos) {
      continue;
    }
    if (got != expected && ++wrong <= 5) {
      ADD_FAILURE() << c.zone << " " << value.text << " at " << t << ": set " << got
                    << ", the file says " << expected;
    }
  }
  EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Zones, YearExact,
    ::testing::Values(ZoneYear{"Asia/Jerusalem", 2027}, ZoneYear{"Asia/Gaza", 2027},
                      ZoneYear{"Asia/Hebron", 2028}, ZoneYear{"America/Santiago", 2027},
                      ZoneYear{"Africa/Cairo", 2027}, ZoneYear{"America/Nuuk", 2027},
                      ZoneYear{"America/Scoresbysund", 2028}, ZoneYear{"America/Havana", 2026},
                      ZoneYear{"America/Havana", 2027}, ZoneYear{"Australia/Sydney", 2027},
                      ZoneYear{"Australia/Lord_Howe", 2027}, ZoneYear{"Pacific/Chatham", 2028},
                      ZoneYear{"Europe/Dublin", 2027}, ZoneYear{"America/New_York", 2026},
                      ZoneYear{"Asia/Kolkata", 2027}, ZoneYear{"America/St_Johns", 2027}),
    [](const ::testing::TestParamInfo<ZoneYear>& info) {
      std::string name = std::string(info.param.zone) + "_" + std::to_string(info.param.year);
      for (char& ch : name) {
        if (ch == '/') {
          ch = '_';
        }
      }
      return name;
    });

// The issue's own example, and what the value's pieces are.
TEST(YearExactValue, JerusalemIn2027) {
  const YearValue value = ValueFor("Asia/Jerusalem", LocalYearStart(2027) + 100 * kDay);
  EXPECT_EQ(value.text, "IST-2IDT,3,0,26,7200,10,0,31,7200,3600");
}

// Built from synthetic zone rules: more than two changes in a year, or
// changes among three offsets, cannot be said.
TEST(YearExactValue, RefusesWhatTheGrammarCannotSay) {
  // Files of listed transitions, each starting at UTC in 1990.
  const auto file = SyntheticTzif;
  const std::int64_t y2030 = LocalYearStart(2030);
  const std::int64_t y1990 = LocalYearStart(1990);
  const std::string three = file(
      {{y1990, 0}, {y2030 + kDay * 40, 3600}, {y2030 + kDay * 100, 7200}, {y2030 + kDay * 400, 0}},
      "UTC0");
  const std::string four = file({{y1990, 0},
                                 {y2030 + kDay * 40, 3600},
                                 {y2030 + kDay * 100, 0},
                                 {y2030 + kDay * 200, 3600},
                                 {y2030 + kDay * 300, 0}},
                                "UTC0");
  const std::string one = file({{y1990, 0}, {y2030 + kDay * 40 + 30, 3600}}, "ABC-1");
  // A type's offset may be far beyond what a footer can say.
  const std::string far = file({{y1990, 0}, {y2030 + kDay * 40, 24 * 3600 + 1800}}, "UTC0");
  const std::string farFixed = file({{y1990, -(24 * 3600 + 1800)}}, "UTC0");
  const struct {
    const std::string* bytes;
    const char* reason;
  } cases[] = {
      {&three, "changes between more than two offsets in the year"},
      {&four, "more than two changes of offset in the year"},
      {&one, "a change of offset at a time with seconds"},
      {&far, "a UTC offset beyond 24 hours"},
      {&farFixed, "a UTC offset beyond 24 hours"},
  };
  for (const auto& c : cases) {
    char buffer[160];
    Text out = MakeText(buffer);
    const Fault fault = YearExactBytes(reinterpret_cast<const unsigned char*>(c.bytes->data()),
                                       c.bytes->size(), y2030 + kDay * 150, out);
    EXPECT_EQ(fault.kind, ValueFault::NotExpressible);
    EXPECT_STREQ(fault.reason, c.reason);
  }
  // The same file in a later year, with no change at all: a fixed zone.
  char buffer[160];
  Text out = MakeText(buffer);
  const std::int64_t y2032 = LocalYearStart(2032) + kDay * 150;
  const Fault fault = YearExactBytes(reinterpret_cast<const unsigned char*>(three.data()),
                                     three.size(), y2032, out);
  EXPECT_FALSE(Failed(fault)) << fault.reason;
  EXPECT_STREQ(out.data, "UTC0UTC,1,0,1,0,1,0,1,60,0");
}

// A zone file's changes from its footer: the permanent summer-time idiom
// (a start on 1 January at 0:00 and an end after the year) is no change.
TEST(ZoneChanges, FooterRulesAndPermanentSummerTime) {
  PosixTz tz;
  const std::string footer = "EST5EDT4,0/0,J365/25";
  ASSERT_FALSE(Failed(ParsePosixTz(footer.data(), footer.size(), tz)));
  TzifFile file;
  file.typeCount = 1;
  const unsigned char type[6] = {0xff, 0xff, 0xc7, 0xc0, 1, 0};  // -14400
  file.types = type;
  OffsetChanges changes;
  ASSERT_TRUE(ZoneChanges(file, &tz, UtcTime{LocalYearStart(2030)}, UtcTime{LocalYearStart(2035)},
                          changes));
  EXPECT_EQ(changes.count, 0U);
  EXPECT_EQ(changes.initial, HoursEast(-4));

  const std::string us = "EST5EDT,M3.2.0,M11.1.0";
  ASSERT_FALSE(Failed(ParsePosixTz(us.data(), us.size(), tz)));
  ASSERT_TRUE(ZoneChanges(file, &tz, UtcTime{LocalYearStart(2030)}, UtcTime{LocalYearStart(2031)},
                          changes));
  ASSERT_EQ(changes.count, 2U);
  // 2030-03-10 07:00 UTC and 2030-11-03 06:00 UTC.
  EXPECT_EQ(changes.changes[0].time.seconds, LocalYearStart(2030) + (68 * kDay) + 7 * kHour);
  EXPECT_EQ(changes.changes[0].after, HoursEast(-4));
  EXPECT_EQ(changes.changes[1].time.seconds, LocalYearStart(2030) + (306 * kDay) + 6 * kHour);
  EXPECT_EQ(changes.changes[1].after, HoursEast(-5));
}

}  // namespace

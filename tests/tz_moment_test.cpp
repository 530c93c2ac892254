// SPDX-License-Identifier: MIT
// Every zone at every moment: the value follow mode uses at an instant
// (for good, for the year, or until the next change of offset) makes a run
// set the zone the C library reads from the same file, for every zone of
// the database kept in tests/, over five years from a fixed now.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>
#include <vector>

#include "calendar/civil.h"
#include "calendar/instants.h"
#include "tests/every_zone.h"
#include "tests/sim_run.h"
#include "tests/tzif_fixture.h"
#include "tests/utc_offset_print.h"
#include "tests/zone_bytes.h"
#include "tests/zones.h"
#include "tz/changes.h"
#include "tz/grammar.h"
#include "tz/moment.h"
#include "tz/posix_value.h"

namespace {

constexpr std::int64_t kDay = 86400;

std::int64_t Utc(int year, int month, int day, int hour, int minute) {
  return DaysFromCivil(
             CivilDate{year, static_cast<std::uint32_t>(month), static_cast<std::uint32_t>(day)}) *
             kDay +
         std::int64_t{hour} * 3600 + std::int64_t{minute} * 60;
}

TEST(MomentValue, EveryZoneOfTheDatabaseForFiveYears) {
  const int spans = EveryZoneForFiveYears(CompiledZoneDirectory(), Utc(2027, 1, 1, 0, 0));
  // Casablanca's Ramadans, as this database lists them, need the span's
  // value every year.
  EXPECT_GT(spans, 0);
}

// A year with four changes (two Ramadans, say): neither a value for good
// nor one for the year, but for each span between two changes its own.
TEST(MomentValue, AYearOfFourChanges) {
  const std::int64_t y2030 = Utc(2030, 1, 1, 0, 0);
  const std::vector<TzifChange> changes = {{Utc(1990, 1, 1, 0, 0), 3600},
                                           {y2030 + kDay * 40, 0},
                                           {y2030 + kDay * 70, 3600},
                                           {y2030 + kDay * 300, 0},
                                           {y2030 + kDay * 330, 3600}};
  const std::string bytes = SyntheticTzif(changes, "<+01>-1");
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::size_t i = 1; i < changes.size(); ++i) {
    for (const std::int64_t t : {changes[i].time - 60, changes[i].time, changes[i].time + kDay}) {
      char buffer[160];
      Text out = MakeText(buffer);
      MomentKind kind = MomentKind::ForGood;
      const Fault fault = MomentBytes(data, bytes.size(), t, out, kind);
      ASSERT_FALSE(Failed(fault)) << fault.reason;
      // From the last change on the zone is fixed for good.
      if (i + 1 < changes.size()) {
        EXPECT_EQ(kind, MomentKind::Span) << out.data << " at " << t;
      }
      ZoneSpec spec;
      ASSERT_TRUE(ParseZoneSpec(out.data, spec)) << out.data;
      const std::int32_t east = t < changes[i].time ? changes[i - 1].offset : changes[i].offset;
      EXPECT_EQ(MinutesWest(ZoneAtInstant(spec, UtcTime{t})), -east / 60)
          << out.data << " at " << t;
      // A run at t, with the zone of the minute before in the kernel.
      const std::int32_t before =
          t - 60 < changes[i].time ? changes[i - 1].offset : changes[i].offset;
      EXPECT_EQ(ZoneSetByRunAt(out.data, t, before), -east / 60) << out.data << " at " << t;
    }
  }
  // The next year, with no change: the value for good (a fixed zone).
  char buffer[160];
  Text out = MakeText(buffer);
  MomentKind kind = MomentKind::Span;
  ASSERT_FALSE(Failed(MomentBytes(data, bytes.size(), Utc(2032, 6, 1, 0, 0), out, kind)));
  EXPECT_EQ(kind, MomentKind::ForGood);
  EXPECT_STREQ(out.data, "STD-1STD,1,0,1,0,1,0,1,60,0");
}

// A file whose offset lies a day or more from UTC has no value, not a value
// corvel cannot read (found by the fuzzer).
TEST(MomentValue, AnOffsetBeyondADayIsNoZone) {
  const std::int64_t y2030 = Utc(2030, 1, 1, 0, 0);
  const std::string bytes = SyntheticTzif({{Utc(1990, 1, 1, 0, 0), 0},
                                           {y2030, 24 * 3600 + 1800},
                                           {y2030 + kDay, 0},
                                           {y2030 + kDay * 2, 3600}},
                                          "<+01>-1");
  char buffer[160];
  Text out = MakeText(buffer);
  MomentKind kind = MomentKind::ForGood;
  const Fault fault = MomentBytes(reinterpret_cast<const unsigned char*>(bytes.data()),
                                  bytes.size(), y2030 + 3600, out, kind);
  EXPECT_EQ(fault.kind, ValueFault::BeyondADay);
  EXPECT_STREQ(fault.reason, "a UTC offset beyond 24 hours");
}

// Casablanca in 2029: two Ramadans, four changes; neither a value for good
// nor one for the year, but one for each span between two changes.
TEST(MomentValue, CasablancaIn2029) {
  const std::vector<unsigned char> bytes = CompiledZone("Africa/Casablanca");
  ZoneFile file;
  ASSERT_FALSE(Failed(ReadZoneFile(bytes.data(), bytes.size(), file)));
  OffsetChanges changes;
  ASSERT_TRUE(ZoneChanges(file.file, Footer(file), UtcTime{Utc(2029, 1, 1, 0, 0)},
                          UtcTime{Utc(2030, 1, 1, 0, 0)}, changes));
  // More than two: neither a year's value nor one for good can say them.
  ASSERT_GT(changes.count, 2U);
  for (std::size_t i = 0; i < changes.count; ++i) {
    for (const std::int64_t t :
         {changes.changes[i].time.seconds - 60, changes.changes[i].time.seconds}) {
      char buffer[160];
      Text out = MakeText(buffer);
      MomentKind kind = MomentKind::ForGood;
      ASSERT_FALSE(Failed(MomentBytes(bytes.data(), bytes.size(), t, out, kind)));
      EXPECT_EQ(kind, MomentKind::Span) << out.data;
      ZoneSpec spec;
      ASSERT_TRUE(ParseZoneSpec(out.data, spec)) << out.data;
      const UtcOffset offset = t < changes.changes[i].time.seconds ? changes.changes[i].before
                                                                   : changes.changes[i].after;
      EXPECT_EQ(ZoneAtInstant(spec, UtcTime{t}), offset) << out.data << " at " << t;
    }
  }
}

// A POSIX value whose two rules are the same: the grammar cannot say it
// for good or for the year, and the value of each moment is the offset the
// C library gives then, summer time all year but for one hour.
TEST(MomentValue, IdenticalPosixRulesAsTheCLibraryReadsThem) {
  const char* value = "EST5EDT,M3.2.0,M3.2.0";
  const std::int64_t instants[] = {
      Utc(2027, 1, 10, 12, 0),   Utc(2027, 3, 14, 5, 59), Utc(2027, 3, 14, 6, 0),
      Utc(2027, 3, 14, 6, 30),   Utc(2027, 3, 14, 7, 0),  Utc(2027, 7, 1, 12, 0),
      Utc(2027, 12, 31, 23, 59),
  };
  const char* saved = getenv("TZ");
  const std::string restore = saved != nullptr ? saved : "";
  setenv("TZ", value, 1);
  tzset();
  for (const std::int64_t when : instants) {
    SCOPED_TRACE(when);
    const time_t t = static_cast<time_t>(when);
    struct tm local {};
    ASSERT_NE(localtime_r(&t, &local), nullptr);
    char buffer[160];
    Text out = MakeText(buffer);
    ASSERT_FALSE(Failed(PosixMomentValue(value, strlen(value), UtcTime{when}, out)));
    ZoneSpec spec;
    ASSERT_TRUE(ParseZoneSpec(out.data, spec)) << out.data;
    EXPECT_EQ(MinutesWest(ZoneAtInstant(spec, UtcTime{when})), -local.tm_gmtoff / 60) << out.data;
  }
  if (saved != nullptr) {
    setenv("TZ", restore.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace

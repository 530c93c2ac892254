// Every zone at every moment: the value follow mode uses at an instant
// (for good, for the year, or until the next change of offset) makes a run
// set the zone the C library reads from the same file, for every zone of
// the installed database over the next five years. Also the pieces: the
// zone a value's rules give at an instant, and when the launcher trusts the
// kernel's field.
#include "tzif/moment.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "calendar/civil.h"
#include "calendar/instants.h"
#include "launcher/launcher.h"
#include "tests/sim_run.h"
#include "tests/tzif_fixture.h"
#include "tzif/changes.h"
#include "tzspec/tzspec.h"

namespace {

constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kHour = 3600;
const std::string kZoneDirectory = "/usr/share/zoneinfo";

std::int64_t Utc(int year, int month, int day, int hour, int minute) {
  return DaysFromCivil(
             CivilDate{year, static_cast<std::uint32_t>(month), static_cast<std::uint32_t>(day)}) *
             kDay +
         std::int64_t{hour} * 3600 + std::int64_t{minute} * 60;
}

TEST(ZoneAtInstant, SeasonsOfTheRules) {
  struct Case {
    const char* tz;
    std::int64_t at;
    std::int32_t zone;
  };
  const Case cases[] = {
      // The second Sunday of March 2027, 02:00 EST is 07:00 UTC.
      {"EST5EDT", Utc(2027, 3, 14, 6, 59), 300},
      {"EST5EDT", Utc(2027, 3, 14, 7, 0), 240},
      // The first Sunday of November 2027, 02:00 EDT is 06:00 UTC.
      {"EST5EDT", Utc(2027, 11, 7, 5, 59), 240},
      {"EST5EDT", Utc(2027, 11, 7, 6, 0), 300},
      // The southern hemisphere: summer across the new year.
      {"AEST-10AEDT,10,1,0,7200,4,1,0,10800,3600", Utc(2027, 1, 1, 0, 0), -660},
      {"AEST-10AEDT,10,1,0,7200,4,1,0,10800,3600", Utc(2027, 7, 1, 0, 0), -600},
      // 3 October 2027, 02:00 AEST is 16:00 UTC the day before.
      {"AEST-10AEDT,10,1,0,7200,4,1,0,10800,3600", Utc(2027, 10, 2, 16, 0), -660},
      // A fixed zone, and rules that leave the zone alone.
      {"IST-5:30IST,1,0,1,0,1,0,1,60,0", Utc(2027, 6, 1, 0, 0), -330},
      {"JST-9JDT,4,1,0,0,4,1,0,0,3600", Utc(2027, 6, 1, 0, 0), -540},
  };
  for (const Case& c : cases) {
    ZoneSpec spec;
    ASSERT_TRUE(ParseZoneSpecQuietly(c.tz, spec)) << c.tz;
    EXPECT_EQ(ZoneAtInstant(spec, c.at), c.zone) << c.tz << " at " << c.at;
  }
}

// The field is evidence only for one of the value's two zones, and only
// once Corvel has set a zone this boot: a 0 right after boot is no
// evidence, even where 0 is the standard zone.
TEST(FieldIsEvidence, OnlyTheValuesZonesAfterARecord) {
  struct Case {
    std::int32_t field;
    bool recorded;
    bool evidence;
  };
  const Case cases[] = {{300, true, true},   {240, true, true},  {0, true, false},
                        {300, false, false}, {-60, true, false}, {240, false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(FieldIsEvidence(c.field, 300, 240, c.recorded), c.evidence)
        << c.field << " " << c.recorded;
  }
  EXPECT_FALSE(FieldIsEvidence(0, 0, -60, false));
  EXPECT_TRUE(FieldIsEvidence(0, 0, -60, true));
}

std::vector<unsigned char> Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The zones of the database: every TZif file under the directory, but for
// the copies under posix/ and the leap-second zones under right/.
void ListZones(const std::string& directory, const std::string& prefix,
               std::vector<std::string>& zones) {
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) {
    return;
  }
  std::set<std::string> names;
  while (const dirent* entry = readdir(dir)) {
    names.insert(entry->d_name);
  }
  closedir(dir);
  for (const std::string& name : names) {
    if (name[0] == '.' || (prefix.empty() && (name == "posix" || name == "right"))) {
      continue;
    }
    std::string path = directory;
    path += "/";
    path += name;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      ListZones(path, prefix + name + "/", zones);
    } else if (const std::vector<unsigned char> head = Bytes(path);
               head.size() > 44 && std::string(head.begin(), head.begin() + 4) == "TZif") {
      zones.push_back(prefix + name);
    }
  }
}

long LibcOffset(std::int64_t t) {
  const time_t when = static_cast<time_t>(t);
  struct tm tm {};
  localtime_r(&when, &tm);
  return tm.tm_gmtoff;
}

// The zone a detached run sets at t with the value of t, when the kernel
// holds the zone in force a minute earlier, as it does between runs.
int ZoneSetAt(const std::string& value, std::int64_t t) {
  return ZoneSetByRunAt(value, t, LibcOffset(t - 60));
}

TEST(MomentValue, EveryZoneOfTheDatabaseForFiveYears) {
  std::vector<std::string> zones;
  ListZones(kZoneDirectory, "", zones);
  ASSERT_GT(zones.size(), 300U) << "no tz database under " << kZoneDirectory;
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  const std::int64_t until = now + kDay * 5 * 366;
  const char* saved = std::getenv("TZ");
  const std::string savedTz = saved != nullptr ? saved : "";
  int wrong = 0;
  int spans = 0;
  std::size_t checked = 0;
  for (const std::string& zone : zones) {
    std::string path = kZoneDirectory;
    path += "/";
    path += zone;
    const std::vector<unsigned char> bytes = Bytes(path);
    ZoneFile file;
    const char* reason = nullptr;
    ASSERT_TRUE(ReadZoneFile(bytes.data(), bytes.size(), file, reason)) << zone << ": " << reason;
    OffsetChanges changes;
    ASSERT_TRUE(ZoneChanges(file.file, Footer(file), now, until, changes)) << zone;
    // Around every change, and every eleven days and a few hours between.
    std::vector<std::int64_t> instants;
    for (std::size_t i = 0; i < changes.count; ++i) {
      const std::int64_t t = changes.changes[i].time;
      instants.insert(instants.end(), {t - 3600, t - 60, t, t + 60, t + 3600});
      // A run every minute (cron, where nothing else schedules) is right
      // within the minute because every change falls on a whole minute.
      EXPECT_EQ(t % 60, 0) << zone << " changes at " << t;
    }
    for (std::int64_t t = now - now % 60; t < until; t += kDay * 11 + kHour * 7) {
      instants.push_back(t);
    }
    setenv("TZ", (":" + zone).c_str(), 1);
    tzset();
    for (const std::int64_t t : instants) {
      char buffer[160];
      Text out = MakeText(buffer);
      MomentKind kind = MomentKind::ForGood;
      ASSERT_EQ(MomentValueTzif(bytes.data(), bytes.size(), t, out, kind, reason), 0)
          << zone << " at " << t << ": " << reason;
      spans += kind == MomentKind::Span ? 1 : 0;
      ++checked;
      const int expected = static_cast<int>(-LibcOffset(t) / 60);
      const int got = ZoneSetAt(out.data, t);
      if (got != expected && ++wrong <= 10) {
        ADD_FAILURE() << zone << " " << out.data << " at " << t << ": set " << got
                      << ", the file says " << expected;
      }
    }
  }
  if (saved != nullptr) {
    setenv("TZ", savedTz.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(checked, zones.size() * 100) << "too few instants: " << checked;
  // How many needed the span's value depends on the database (Casablanca's
  // Ramadans, in the versions that list them).
  std::printf("%zu instants, %d with a value until the next change\n", checked, spans);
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
      const char* reason = nullptr;
      ASSERT_EQ(MomentValueTzif(data, bytes.size(), t, out, kind, reason), 0) << reason;
      // From the last change on the zone is fixed for good.
      if (i + 1 < changes.size()) {
        EXPECT_EQ(kind, MomentKind::Span) << out.data << " at " << t;
      }
      ZoneSpec spec;
      ASSERT_TRUE(ParseZoneSpecQuietly(out.data, spec)) << out.data;
      const std::int32_t east = t < changes[i].time ? changes[i - 1].offset : changes[i].offset;
      EXPECT_EQ(ZoneAtInstant(spec, t), -east / 60) << out.data << " at " << t;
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
  const char* reason = nullptr;
  ASSERT_EQ(MomentValueTzif(data, bytes.size(), Utc(2032, 6, 1, 0, 0), out, kind, reason), 0);
  EXPECT_EQ(kind, MomentKind::ForGood);
  EXPECT_STREQ(out.data, "STD-1STD,1,0,1,0,1,0,1,60,0");
}

// A file whose offset lies a day or more from UTC has no value, not a value
// corvel cannot read (found by the fuzzer).
TEST(MomentValue, AnOffsetBeyondADayIsNoZone) {
  const std::int64_t y2030 = Utc(2030, 1, 1, 0, 0);
  const std::string bytes = SyntheticTzif(
      {{Utc(1990, 1, 1, 0, 0), 0}, {y2030, 30 * 3600}, {y2030 + kDay, 0}, {y2030 + kDay * 2, 3600}},
      "<+01>-1");
  char buffer[160];
  Text out = MakeText(buffer);
  MomentKind kind = MomentKind::ForGood;
  const char* reason = nullptr;
  EXPECT_EQ(MomentValueTzif(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                            y2030 + 3600, out, kind, reason),
            2);
  EXPECT_STREQ(reason, "a UTC offset beyond 24 hours");
}

// Casablanca in 2029: two Ramadans, four changes; neither a value for good
// nor one for the year, but one for each span between two changes.
TEST(MomentValue, CasablancaIn2029) {
  const std::vector<unsigned char> bytes = Bytes(kZoneDirectory + "/Africa/Casablanca");
  if (bytes.empty()) {
    GTEST_SKIP() << "Africa/Casablanca is not installed";
  }
  ZoneFile file;
  const char* reason = nullptr;
  ASSERT_TRUE(ReadZoneFile(bytes.data(), bytes.size(), file, reason));
  OffsetChanges changes;
  ASSERT_TRUE(
      ZoneChanges(file.file, Footer(file), Utc(2029, 1, 1, 0, 0), Utc(2030, 1, 1, 0, 0), changes));
  if (changes.count <= 2) {
    GTEST_SKIP() << "this tz database gives Casablanca 2029 two changes or fewer: "
                    "AYearOfFourChanges stands for it";
  }
  for (std::size_t i = 0; i < changes.count; ++i) {
    for (const std::int64_t t : {changes.changes[i].time - 60, changes.changes[i].time}) {
      char buffer[160];
      Text out = MakeText(buffer);
      MomentKind kind = MomentKind::ForGood;
      ASSERT_EQ(MomentValueTzif(bytes.data(), bytes.size(), t, out, kind, reason), 0);
      EXPECT_EQ(kind, MomentKind::Span) << out.data;
      ZoneSpec spec;
      ASSERT_TRUE(ParseZoneSpecQuietly(out.data, spec)) << out.data;
      const std::int32_t east =
          t < changes.changes[i].time ? changes.changes[i].before : changes.changes[i].after;
      EXPECT_EQ(ZoneAtInstant(spec, t), -east / 60) << out.data << " at " << t;
    }
  }
}

}  // namespace

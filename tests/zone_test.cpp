// SPDX-License-Identifier: MIT
// The zone room: the one zone every program follows, opened from each
// origin in the system's order, its offset and changes, its faults; the
// names of zones, and the defaults file as systemd reads it.
#include "zone/zone.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/diagnostics.h"
#include "host/host.h"
#include "tests/sim_host.h"
#include "tests/zones.h"
#include "zone/defaults_file.h"

namespace {

// A directory of its own, removed after.
struct Scratch {
  Scratch() {
    char pattern[] = "/tmp/corvel-follow-XXXXXX";
    path = mkdtemp(pattern);
  }
  ~Scratch() { std::filesystem::remove_all(path); }
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::string file = path;
    file += '/';
    file += name;
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }
  std::string path;
};

// The choice of a test: the file, or the value pinned in its place.
ZoneChoice Choice(const std::string& argument, const char* pinned) {
  ZoneChoice choice;
  if (pinned != nullptr) {
    choice.pinned = pinned;
  } else {
    choice.argument = argument.c_str();
  }
  return choice;
}

TEST(IsSafeZoneName, NothingLeavesTheZoneDirectory) {
  for (const char* name : {"Europe/Berlin", "UTC", "a..b", "..x/y", "x/..y"}) {
    EXPECT_TRUE(IsSafeZoneName(name)) << name;
  }
  for (const char* name : {"", "..", "../etc/passwd", "Europe/../../x", "a/.."}) {
    EXPECT_FALSE(IsSafeZoneName(name)) << name;
  }
}

// The name in journal lines, through chains of links as OpenWrt has them.
TEST(FollowedZoneName, LinkAfterLinkIntoAZoneDirectory) {
  const Scratch dir;
  std::filesystem::create_directories(dir.path + "/usr/share/zoneinfo/Europe");
  dir.Write("usr/share/zoneinfo/Europe/Berlin", "x");
  std::filesystem::create_symlink(dir.path + "/usr/share/zoneinfo/Europe/Berlin",
                                  dir.path + "/tmp-localtime");
  std::filesystem::create_symlink("tmp-localtime", dir.path + "/localtime");
  char name[320];
  FollowedZoneName(LinuxHost(), nullptr, (dir.path + "/localtime").c_str(), name, sizeof name);
  EXPECT_STREQ(name, "Europe/Berlin");
  FollowedZoneName(LinuxHost(), "America/New_York", (dir.path + "/localtime").c_str(), name,
                   sizeof name);
  EXPECT_STREQ(name, "America/New_York");
  // No zone directory on the way: the path itself.
  const std::string plain = dir.Write("plain", "x");
  FollowedZoneName(LinuxHost(), nullptr, plain.c_str(), name, sizeof name);
  EXPECT_EQ(std::string(name), plain);
}

// The next change of offset, from each kind of source, at a fixed now.
TEST(NextChange, EveryKindOfSource) {
  const Scratch dir;
  const std::vector<unsigned char> berlin = CompiledZone("Europe/Berlin");
  const std::string zoneFile = dir.Write("zone", std::string(berlin.begin(), berlin.end()));
  const std::string posixFile = dir.Write("TZ", "EST5EDT,M3.2.0,M11.1.0\n");
  const std::string fixedFile = dir.Write("fixed", "<+04>-4\n");
  const std::int64_t now = 1798761600;  // 2027-01-01 00:00 UTC
  const std::int64_t year = 400LL * 86400;
  struct Case {
    std::string argument;
    const char* pinned;
    std::int64_t horizon;
    bool found;
    std::int64_t instant;
    std::int32_t zone;           // minutes west from the instant on
    std::int32_t zoneAfterThat;  // and from the change after it
  };
  const Case cases[] = {
      // 28 March 2027, 01:00 UTC; 14 March 2027, 07:00 UTC.
      {zoneFile, nullptr, year, true, 1806195600, -120, -60},
      {posixFile, nullptr, year, true, 1805007600, 240, 300},
      // Not within the horizon.
      {posixFile, nullptr, 86400, false, 0, 0, 0},
      {fixedFile, nullptr, year, false, 0, 0, 0},
      // A pinned value wins: corvel's own form and a POSIX one.
      {zoneFile, "CET-1CEST,3,-1,0,7200,10,-1,0,10800,3600", year, true, 1806195600, -120, -60},
      {zoneFile, "EST5EDT", year, true, 1805007600, 240, 300},
      {zoneFile, "JST-9JDT,4,1,0,0,4,1,0,0,3600", year, false, 0, 0, 0},
      {zoneFile, "garbage", year, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument + " " + (c.pinned != nullptr ? c.pinned : "-"));
    // A pinned value wins over the file.
    Zone zone;
    ASSERT_EQ(OpenZone(LinuxHost(), Choice(c.argument, c.pinned), zone), 0);
    Change change;
    EXPECT_EQ(NextChange(zone, UtcTime{now}, c.horizon, change), c.found);
    if (c.found) {
      EXPECT_EQ(change.instant.seconds, c.instant);
      EXPECT_EQ(change.zone, c.zone);
      // Strictly after now: at the instant itself, the one after it.
      Change after;
      ASSERT_TRUE(NextChange(zone, change.instant, c.horizon, after));
      EXPECT_GT(after.instant, change.instant);
      EXPECT_EQ(after.zone, c.zoneAfterThat);
    }
  }
}

// The zone in force at an instant, on both sides of each change, from
// every kind of source; false where the source cannot say.
TEST(ZoneOffsetAt, EveryKindOfSourceAroundAChange) {
  const Scratch dir;
  const std::vector<unsigned char> sydney = CompiledZone("Australia/Sydney");
  const std::string zoneFile = dir.Write("zone", std::string(sydney.begin(), sydney.end()));
  const std::string posixFile = dir.Write("TZ", "EST5EDT,M3.2.0,M11.1.0\n");
  const std::string garbage = dir.Write("garbage", "not a zone\n");
  const std::string missing = dir.path + "/none";
  struct Case {
    std::string argument;
    const char* pinned;
    std::int64_t when;
    bool known;
    std::int32_t zone;
  };
  const std::int64_t sydneyEnd = 1806768000;     // 2027-04-03 16:00 UTC: 03:00 back to 02:00
  const std::int64_t newYorkStart = 1805007600;  // 2027-03-14 07:00 UTC
  const Case cases[] = {
      {zoneFile, nullptr, sydneyEnd - 1, true, -660},
      {zoneFile, nullptr, sydneyEnd, true, -600},  // the change's own second is the new zone
      {posixFile, nullptr, newYorkStart - 1, true, 300},
      {posixFile, nullptr, newYorkStart, true, 240},
      {zoneFile, "EST5EDT,3,2,0,7200,11,1,0,7200,3600", newYorkStart - 1, true, 300},
      {zoneFile, "EST5EDT,3,2,0,7200,11,1,0,7200,3600", newYorkStart, true, 240},
      {zoneFile, "<+0530>-5:30", newYorkStart, true, -330},
      {zoneFile, "garbage,,", newYorkStart, false, 0},
      {garbage, nullptr, newYorkStart, false, 0},
      {missing, nullptr, newYorkStart, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument + " " + (c.pinned != nullptr ? c.pinned : "-") + " " +
                 std::to_string(c.when));
    Zone zone;
    ASSERT_EQ(OpenZone(LinuxHost(), Choice(c.argument, c.pinned), zone), 0);
    std::int32_t minutesWest = 12345;
    EXPECT_EQ(ZoneOffsetAt(zone, UtcTime{c.when}, minutesWest), c.known);
    if (c.known) {
      EXPECT_EQ(minutesWest, c.zone);
    }
  }
}

// The defaults file as systemd reads an EnvironmentFile=.
TEST(DefaultsFile, ReadsAsSystemdDoes) {
  struct Case {
    const char* text;
    bool found;
    const char* value;
  };
  const Case cases[] = {
      {"TZ=EST5EDT\n", true, "EST5EDT"},
      {"TZ=EST5EDT", true, "EST5EDT"},
      {"# TZ=X0\n\n; TZ=Y0\nTZ=EST5EDT\n", true, "EST5EDT"},
      {"  TZ = EST5EDT  \t\r\n", true, "EST5EDT"},
      {"TZ='CET-1CEST,3,-1,0,7200,10,-1,0,10800,3600'\n", true,
       "CET-1CEST,3,-1,0,7200,10,-1,0,10800,3600"},
      {"TZ=\"EST5EDT\"\n", true, "EST5EDT"},
      {"TZ=  ' A 5 B '  \n", true, " A 5 B "},
      {"TZ=\"a\\\"b\\\\c\\$d\\xe\"\n", true, "a\"b\\c$d\\xe"},
      {"TZ='a\\b'\n", true, "a\\b"},
      {"TZ=a\\ b\\\\c\n", true, "a b\\c"},
      {"TZ=EST\\\n5EDT\n", true, "EST5EDT"},
      {"TZ=\"EST\n5EDT\"\n", true, "EST\n5EDT"},
      {"TZ=EST 5 EDT # not a comment\n", true, "EST 5 EDT # not a comment"},
      {"TZ=a'b'c\n", true, "a'b'c"},
      {"TZ='a'b\n", true, "ab"},
      {"TZ=\n", true, ""},
      {"TZ=X0\nTZ=EST5EDT\n", true, "EST5EDT"},
      {"# a comment \\\nTZ=X0\nOTHER=1\n", false, ""},
      {"XTZ=1\nTZX=2\nTZ\nexport TZ=3\n", false, ""},
      {"", false, ""},
      {"OTHER='multi\nTZ=X0'\n", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char buffer[64];
    Text value = MakeText(buffer);
    Append(value, "EST5EDT");  // what an unread value leaves
    EXPECT_EQ(FindAssignment(c.text, std::string(c.text).size(), "TZ", value), c.found);
    if (c.found) {
      EXPECT_EQ(std::string(value.data, value.size), c.value);
      EXPECT_FALSE(value.overflow);
    }
  }
}

TEST(DefaultsFile, LongValueIsMarked) {
  const std::string text = "TZ=" + std::string(100, 'A') + "5B\n";
  char buffer[32];
  Text value = MakeText(buffer);
  EXPECT_TRUE(FindAssignment(text.data(), text.size(), "TZ", value));
  EXPECT_TRUE(value.overflow);
  EXPECT_EQ(value.size, 31U);
}


}  // namespace

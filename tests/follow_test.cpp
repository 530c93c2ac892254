// SPDX-License-Identifier: MIT
// The follow room: corvel-tz's command line, the zone source, the value
// follow mode makes of it, and when the launcher trusts the kernel's field.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "follow/instant.h"
#include "follow/launcher.h"
#include "follow/next_change.h"
#include "follow/tz_command.h"
#include "follow/zone_source.h"
#include "host/diagnostics.h"
#include "tests/zones.h"

namespace {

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

TEST(ParseWhen, EveryFormAndItsRefusals) {
  struct Case {
    const char* text;
    bool ok;
    std::int64_t seconds;
  };
  const Case cases[] = {
      {"2027", true, 1814400000},  // its middle: 1 July 2027
      {"2027-03-14", true, 1804982400},
      {"2027-03-14T07:00", true, 1805007600},
      {"2027-03-14 07:00:30", true, 1805007630},
      {"2027-03-14T07:00Z", true, 1805007600},
      {"@0", true, 0},
      {"@-86400", true, -86400},
      {"@999999999999999", true, 999999999999999},
      {"@9999999999999999", false, 0},  // sixteen digits
      {"@", false, 0},
      {"@12x", false, 0},
      {"202", false, 0},
      {"20271", false, 0},
      {"2027-02-29", false, 0},
      {"2027-03-14T24:00", false, 0},
      {"2027-03-14T07", false, 0},
      {"2027-03-14T07:00:00.50", false, 0},  // hundredths are corvel-sim's only
      {"2027-03-14x", false, 0},
  };
  for (const Case& c : cases) {
    std::int64_t seconds = 0;
    EXPECT_EQ(ParseWhen(c.text, seconds), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(seconds, c.seconds) << c.text;
    }
  }
}

// A command line and what it parsed into; the request points into words,
// which live as long as it.
struct Parsed {
  std::vector<std::string> words;
  std::vector<char*> argv;
  int status = 0;
  TzRequest request;
};

void Parse(std::vector<std::string> words, Parsed& p) {
  p.words = std::move(words);
  p.words.insert(p.words.begin(), "corvel-tz");
  p.argv.clear();
  p.argv.reserve(p.words.size() + 1);
  for (std::string& w : p.words) {
    p.argv.push_back(w.data());
  }
  p.argv.push_back(nullptr);
  p.request = TzRequest{};
  // Usage lines go to standard error; only the status matters here.
  p.status = ParseTzArguments(static_cast<int>(p.words.size()), p.argv.data(), p.request);
}

TEST(ParseTzArguments, ModesAndTheirConflicts) {
  SetProgramName("corvel-tz");
  struct Case {
    std::vector<std::string> words;
    int status;
    TzMode mode;
  };
  const Case cases[] = {
      {{}, 0, TzMode::ForGood},
      {{"Europe/Berlin"}, 0, TzMode::ForGood},
      {{"--year", "Europe/Berlin"}, 0, TzMode::Year},
      {{"--year", "2027", "Europe/Berlin"}, 0, TzMode::Year},
      {{"--at=@0"}, 0, TzMode::At},
      {{"--set"}, 0, TzMode::Set},
      {{"--exec", "/usr/sbin/corvel", "-x"}, 0, TzMode::Exec},
      {{"Europe/Berlin", "--exec", "/usr/sbin/corvel"}, 0, TzMode::Exec},
      {{"--posix", "CET-1CEST,M3.5.0,M10.5.0/3"}, 0, TzMode::ForGood},
      {{"--", "-x"}, 0, TzMode::ForGood},
      {{"--help", "--bogus"}, 0, TzMode::Help},
      {{"--version"}, 0, TzMode::Version},
      {{"--", "--help"}, 0, TzMode::ForGood},
      {{"--year=2027-02-30"}, kExitBadInput, TzMode::ForGood},
      {{"--bogus"}, kExitUsage, TzMode::ForGood},
      {{"A", "B"}, kExitUsage, TzMode::ForGood},
      {{"--exec"}, kExitUsage, TzMode::ForGood},
      {{"--exec", "corvel"}, kExitUsage, TzMode::Exec},
      {{"--set", "--year"}, kExitUsage, TzMode::Set},
      {{"--year", "--at"}, kExitUsage, TzMode::Year},
      {{"--posix"}, kExitUsage, TzMode::ForGood},
      {{"--posix", "UTC0", "Europe/Berlin"}, kExitUsage, TzMode::ForGood},
      {{"--watch", "/usr/sbin/corvel"}, 0, TzMode::Watch},
      {{"/etc/TZ", "--watch", "/usr/sbin/corvel", "-v"}, 0, TzMode::Watch},
      {{"--watch"}, kExitUsage, TzMode::ForGood},
      {{"--watch", "corvel"}, kExitUsage, TzMode::Watch},
      {{"--set", "--watch", "/usr/sbin/corvel"}, kExitUsage, TzMode::Set},
      {{"--posix", "UTC0", "--watch", "/usr/sbin/corvel"}, kExitUsage, TzMode::Watch},
      {{"--status"}, 0, TzMode::Status},
      {{"--status", "Europe/Berlin"}, 0, TzMode::Status},
      {{"--status", "--posix", "UTC0"}, 0, TzMode::Status},
      {{"--status", "--set"}, kExitUsage, TzMode::Status},
      {{"--status", "--year"}, kExitUsage, TzMode::Status},
      {{"--status", "--exec", "/usr/sbin/corvel"}, kExitUsage, TzMode::Status},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& w : c.words) {
      shown += w + " ";
    }
    Parsed p;
    Parse(c.words, p);
    EXPECT_EQ(p.status, c.status) << shown;
    EXPECT_EQ(p.request.mode, c.mode) << shown;
  }
  Parsed at;
  Parse({"--at", "2027", "Europe/Berlin"}, at);
  EXPECT_TRUE(at.request.whenGiven);
  EXPECT_EQ(at.request.when, 1814400000);
  EXPECT_STREQ(at.request.argument, "Europe/Berlin");
}

TEST(IsSafeZoneName, NothingLeavesTheZoneDirectory) {
  for (const char* name : {"Europe/Berlin", "UTC", "a..b", "..x/y", "x/..y"}) {
    EXPECT_TRUE(IsSafeZoneName(name)) << name;
  }
  for (const char* name : {"", "..", "../etc/passwd", "Europe/../../x", "a/.."}) {
    EXPECT_FALSE(IsSafeZoneName(name)) << name;
  }
}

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

// The source read once, and the value follow mode makes of it at a fixed
// moment, for every kind of source.
TEST(FollowValue, EveryKindOfSource) {
  SetProgramName("corvel-tz");
  const Scratch dir;
  const std::vector<unsigned char> berlin = CompiledZone("Europe/Berlin");
  const std::string zoneFile = dir.Write("zone", std::string(berlin.begin(), berlin.end()));
  const std::string posixFile = dir.Write("TZ", "CET-1CEST,M3.5.0,M10.5.0/3\n");
  const std::string blankFile = dir.Write("blank", " \n");
  const std::string badPosix = dir.Write("bad", "CET-1CEST,M13.5.0,M10.5.0/3\n");
  const std::string garbage = dir.Write("garbage", std::string("TZif\0\0", 6));
  std::filesystem::create_symlink(dir.path + "/nowhere", dir.path + "/dangling");
  const std::int64_t now = 1798761600;  // 2027-01-01
  struct Case {
    std::string argument;
    int status;
    std::string value;
  };
  const Case cases[] = {
      {zoneFile, 0, "CET-1CEST,3,-1,0,7200,10,-1,0,10800,3600"},
      {posixFile, 0, "CET-1CEST,3,-1,0,7200,10,-1,0,10800,3600"},
      {blankFile, kExitBadTz, ""},
      {badPosix, kExitBadTz, ""},
      {garbage, kExitBadTz, ""},
      {dir.path + "/dangling", kExitBadTz, ""},
      {dir.path + "/missing", kExitBadTz, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    static unsigned char buffer[1 << 16];
    ZoneSource source;
    ASSERT_EQ(OpenZoneSource(c.argument.c_str(), nullptr, buffer, sizeof buffer, source), 0);
    EXPECT_FALSE(source.utc);  // only the system's own missing file is UTC
    char valueBuffer[160];
    Text value = MakeText(valueBuffer);
    EXPECT_EQ(FollowValue(source, now, value), c.status);
    EXPECT_EQ(std::string(value.data), c.value);
  }
}

// The system's zone file missing altogether is UTC; a link to nothing is
// not.
TEST(OpenZoneSource, NoSystemZoneFileIsUtc) {
  const Scratch dir;
  static unsigned char buffer[1 << 16];
  {
    const EnvGuard localtime("CORVEL_LOCALTIME", dir.path + "/localtime");
    ZoneSource source;
    ASSERT_EQ(OpenZoneSource(nullptr, nullptr, buffer, sizeof buffer, source), 0);
    EXPECT_TRUE(source.utc);
    char valueBuffer[160];
    Text value = MakeText(valueBuffer);
    EXPECT_EQ(FollowValue(source, 0, value), 0);
    EXPECT_STREQ(value.data, "UTC0UTC,1,0,1,0,1,0,1,60,0");
  }
  std::filesystem::create_symlink(dir.path + "/nowhere", dir.path + "/localtime");
  const EnvGuard localtime("CORVEL_LOCALTIME", dir.path + "/localtime");
  ZoneSource source;
  ASSERT_EQ(OpenZoneSource(nullptr, nullptr, buffer, sizeof buffer, source), 0);
  EXPECT_FALSE(source.utc);
  EXPECT_NE(source.readError, 0);
  // A relative path is refused, not taken for /etc/localtime.
  const EnvGuard relative("CORVEL_LOCALTIME", "localtime");
  ZoneSource refused;
  EXPECT_EQ(OpenZoneSource(nullptr, nullptr, buffer, sizeof buffer, refused), kExitBadInput);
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
  FollowedZoneName(nullptr, (dir.path + "/localtime").c_str(), name, sizeof name);
  EXPECT_STREQ(name, "Europe/Berlin");
  FollowedZoneName("America/New_York", (dir.path + "/localtime").c_str(), name, sizeof name);
  EXPECT_STREQ(name, "America/New_York");
  // No zone directory on the way: the path itself.
  const std::string plain = dir.Write("plain", "x");
  FollowedZoneName(nullptr, plain.c_str(), name, sizeof name);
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
    static unsigned char buffer[1 << 16];
    ZoneSource source;
    ASSERT_EQ(OpenZoneSource(c.argument.c_str(), nullptr, buffer, sizeof buffer, source), 0);
    Change change;
    EXPECT_EQ(NextChange(source, c.pinned, now, c.horizon, change), c.found);
    if (c.found) {
      EXPECT_EQ(change.instant, c.instant);
      EXPECT_EQ(change.zone, c.zone);
      // Strictly after now: at the instant itself, the one after it.
      Change after;
      ASSERT_TRUE(NextChange(source, c.pinned, change.instant, c.horizon, after));
      EXPECT_GT(after.instant, change.instant);
      EXPECT_EQ(after.zone, c.zoneAfterThat);
    }
  }
}

// The zone in force at an instant, on both sides of each change, from
// every kind of source; false where the source cannot say.
TEST(ZoneAt, EveryKindOfSourceAroundAChange) {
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
    static unsigned char buffer[1 << 16];
    ZoneSource source;
    ASSERT_EQ(OpenZoneSource(c.argument.c_str(), nullptr, buffer, sizeof buffer, source), 0);
    std::int32_t zone = 12345;
    EXPECT_EQ(ZoneAt(source, c.pinned, c.when, zone), c.known);
    if (c.known) {
      EXPECT_EQ(zone, c.zone);
    }
  }
}

// A run waits for a change only when it lies ahead within the window.
TEST(WaitsFor, OnlyAChangeJustAhead) {
  const std::int64_t now = 1798761600;
  const struct {
    std::int64_t ahead;
    bool waits;
  } cases[] = {
      {-5, false},
      {0, false},
      {1, true},
      {10, true},
      {kInstantWindow, true},
      {kInstantWindow + 1, false},
      {86400, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WaitsFor(now, Change{now + c.ahead, 240}), c.waits) << c.ahead;
  }
}

}  // namespace

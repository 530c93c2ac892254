// SPDX-License-Identifier: MIT
// The zone room: the one zone every program follows, opened from each
// origin in the system's order, its offset and changes, its faults; the
// names of zones, and the defaults file as systemd reads it.
#include "zone/zone.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "host/diagnostics.h"
#include "host/host.h"
#include "tests/scratch.h"
#include "tests/sim_host.h"
#include "tests/zones.h"
#include "zone/defaults_file.h"

namespace {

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
    ASSERT_EQ(OpenZone(LinuxHost(), Choice(c.argument, c.pinned), zone), OpenFailure::None);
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
    ASSERT_EQ(OpenZone(LinuxHost(), Choice(c.argument, c.pinned), zone), OpenFailure::None);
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

// The machine of the zone's table: the zone database of tests/zones, New
// York as the system zone, on 2027-01-15 12:00 UTC.
SimHost ZoneMachine() {
  SimHost sim;
  sim.now = 1800014400;
  for (const char* name : {"America/New_York", "Europe/Berlin", "Etc/GMT+5"}) {
    const std::vector<unsigned char> bytes = CompiledZone(name);
    sim.contents[std::string("/usr/share/zoneinfo/") + name] =
        std::string(bytes.begin(), bytes.end());
  }
  sim.contents["/srv/zone"] = sim.contents["/usr/share/zoneinfo/Etc/GMT+5"];
  sim.links["/etc/localtime"] = "/usr/share/zoneinfo/America/New_York";
  return sim;
}

// Each origin in the system's order, each form, each fault: where the zone
// came from, what it is (its offset now, its next change, its name for the
// journal), or why it cannot be used, in the words every program says it.
TEST(OpenZone, EachOriginEachFormEachFault) {
  SetProgramName("corvel-tz");
  constexpr std::int64_t kBerlinSpring = 1806195600;   // 2027-03-28 01:00 UTC
  constexpr std::int64_t kNewYorkSpring = 1805007600;  // 2027-03-14 07:00 UTC
  struct Case {
    const char* name;
    ZoneChoice choice;
    std::function<void(SimHost&)> change = nullptr;
    ZoneOrigin origin = ZoneOrigin::System;
    ZoneForm form = ZoneForm::File;
    std::int32_t offset = 0;      // minutes west now, where it can be used
    std::int64_t nextChange = 0;  // within the resident mode's horizon; 0: none
    std::string zoneName{};       // for the journal; "" where not asked
    std::string fault{};          // AppendZoneFault's words, or the value's trouble
    struct {
      OpenFailure failure = OpenFailure::None;
      std::string line{};  // its parts, as the program says them
    } open{};
  };
  // A name that fits no path of the zone directory.
  const std::string longName(kPathSize, 'z');
  const char* kLongName = longName.c_str();
  const Case cases[] = {
      {"a zone named",
       {.argument = "Europe/Berlin"},
       {},
       ZoneOrigin::Argument,
       ZoneForm::File,
       -60,
       kBerlinSpring,
       "Europe/Berlin"},
      {"a file by path holding a POSIX line",
       {.argument = "/srv/TZ"},
       [](SimHost& sim) { sim.contents["/srv/TZ"] = "CET-1CEST,M3.5.0,M10.5.0/3\n"; },
       ZoneOrigin::Argument,
       ZoneForm::Posix,
       -60,
       kBerlinSpring,
       "/srv/TZ"},
      {"--posix",
       {.posix = "EST5EDT,M3.2.0,M11.1.0"},
       {},
       ZoneOrigin::Argument,
       ZoneForm::Posix,
       300,
       kNewYorkSpring,
       "EST5EDT,M3.2.0,M11.1.0"},
      {"the argument before TZ pinned",
       {.argument = "Europe/Berlin", .pinned = "EST5EDT,3,2,0,7200,11,1,0,7200,3600"},
       {},
       ZoneOrigin::Argument,
       ZoneForm::File,
       -60,
       kBerlinSpring},
      {"TZ in the environment, corvel's own form",
       {.pinned = "EST5EDT,3,2,0,7200,11,1,0,7200,3600"},
       {},
       ZoneOrigin::Environment,
       ZoneForm::Own,
       300,
       kNewYorkSpring},
      {"TZ in the defaults file, a POSIX value",
       {.pinned = "CET-1CEST,M3.5.0,M10.5.0/3", .pinnedOrigin = ZoneOrigin::Defaults},
       {},
       ZoneOrigin::Defaults,
       ZoneForm::Posix,
       -60,
       kBerlinSpring},
      {"TZ that names a zone, with digits",
       {.pinned = "Etc/GMT+5"},
       {},
       ZoneOrigin::Environment,
       ZoneForm::File,
       300,
       0,
       "Etc/GMT+5"},
      {"TZ that names a file",
       {.pinned = ":/srv/zone"},
       {},
       ZoneOrigin::Environment,
       ZoneForm::File,
       300,
       0,
       "/srv/zone"},
      {"TZ empty: the system zone",
       {.pinned = ""},
       {},
       ZoneOrigin::System,
       ZoneForm::File,
       300,
       kNewYorkSpring,
       "America/New_York"},
      {"a router's /etc/TZ before the system's zone file",
       {.router = true},
       [](SimHost& sim) { sim.contents["/etc/TZ"] = "CET-1CEST,M3.5.0,M10.5.0/3\n"; },
       ZoneOrigin::Router,
       ZoneForm::Posix,
       -60,
       kBerlinSpring,
       "/etc/TZ"},
      {"TZ pinned before a router's /etc/TZ",
       {.pinned = "EST5EDT,3,2,0,7200,11,1,0,7200,3600", .router = true},
       [](SimHost& sim) { sim.contents["/etc/TZ"] = "CET-1CEST,M3.5.0,M10.5.0/3\n"; },
       ZoneOrigin::Environment,
       ZoneForm::Own,
       300,
       kNewYorkSpring},
      {"/etc/TZ not asked for",
       {},
       [](SimHost& sim) { sim.contents["/etc/TZ"] = "CET-1CEST,M3.5.0,M10.5.0/3\n"; },
       ZoneOrigin::System,
       ZoneForm::File,
       300,
       kNewYorkSpring,
       "America/New_York"},
      {"no system zone file: UTC",
       {.router = true},
       [](SimHost& sim) { sim.links.erase("/etc/localtime"); },
       ZoneOrigin::Utc,
       ZoneForm::Utc,
       0,
       0,
       "UTC, no /etc/localtime"},
      // Faults.
      {"a link to nothing",
       {},
       [](SimHost& sim) { sim.links["/etc/localtime"] = "/usr/share/zoneinfo/Nowhere"; },
       ZoneOrigin::System,
       ZoneForm::None,
       0,
       0,
       "",
       "a link to /usr/share/zoneinfo/Nowhere, which does not exist"},
      {"a FIFO",
       {.argument = "/srv/fifo"},
       [](SimHost& sim) { sim.kinds["/srv/fifo"] = FileKind::Fifo; },
       ZoneOrigin::Argument,
       ZoneForm::None,
       0,
       0,
       "",
       "is a FIFO, not a zone file"},
      {"empty",
       {.argument = "/srv/blank"},
       [](SimHost& sim) { sim.contents["/srv/blank"] = " \n"; },
       ZoneOrigin::Argument,
       ZoneForm::None,
       0,
       0,
       "",
       "empty"},
      {"no zone file",
       {.argument = "/srv/junk"},
       [](SimHost& sim) { sim.contents["/srv/junk"] = std::string("TZif\0\0", 6); },
       ZoneOrigin::Argument,
       ZoneForm::None,
       0,
       0,
       "",
       "truncated header"},
      {"a POSIX line in error",
       {.router = true},
       [](SimHost& sim) { sim.contents["/etc/TZ"] = "CET-1CEST,M13.5.0,M10.5.0/3\n"; },
       ZoneOrigin::Router,
       ZoneForm::None,
       0,
       0,
       "",
       "not a valid POSIX TZ value: month 13"},
      {"a pinned name of no zone",
       {.pinned = "Europe/Nowhere"},
       {},
       ZoneOrigin::Environment,
       ZoneForm::None,
       0,
       0,
       "",
       "No such file or directory"},
      {"a pinned word of no zone",
       {.pinned = "Nowhere", .pinnedOrigin = ZoneOrigin::Defaults},
       {},
       ZoneOrigin::Defaults,
       ZoneForm::None,
       0,
       0,
       "",
       "TZ=Nowhere: no zone named Nowhere in /usr/share/zoneinfo"},
      {"corvel's form in error",
       {.pinned = "EST5EDT,13,2,0,7200,11,1,0,7200,3600"},
       {},
       ZoneOrigin::Environment,
       ZoneForm::None,
       0,
       0,
       "",
       "TZ=EST5EDT,13,2,0,7200,11,1,0,7200,3600 is not a value corvel can read"},
      {"a name that leaves the zone directory",
       {.argument = "../etc/passwd"},
       {},
       ZoneOrigin::Argument,
       ZoneForm::None,
       0,
       0,
       "",
       "",
       {OpenFailure::OutsideDirectory, "../etc/passwd: not a zone name inside the zone directory"}},
      {"a name past any path",
       {.argument = kLongName},
       {},
       ZoneOrigin::Argument,
       ZoneForm::None,
       0,
       0,
       "",
       "",
       {OpenFailure::NameTooLong, std::string(kLongName) + ": name too long"}},
      {"CORVEL_LOCALTIME relative",
       {},
       [](SimHost& sim) { sim.environment["CORVEL_LOCALTIME"] = "zones/here"; },
       ZoneOrigin::System,
       ZoneForm::None,
       0,
       0,
       "",
       "",
       {OpenFailure::LocaltimeSetting, "CORVEL_LOCALTIME: not an absolute path: zones/here"}},
      {"CORVEL_LOCALTIME with a line end",
       {},
       [](SimHost& sim) { sim.environment["CORVEL_LOCALTIME"] = "/srv/a\nb"; },
       ZoneOrigin::System,
       ZoneForm::None,
       0,
       0,
       "",
       "",
       {OpenFailure::LocaltimeSetting, "CORVEL_LOCALTIME: holds a control character: /srv/a\nb"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimHost sim = ZoneMachine();
    if (c.change) {
      c.change(sim);
    }
    const Host host = sim.MakeHost();
    Zone zone;
    const OpenFailure failure = OpenZone(host, c.choice, zone);
    EXPECT_TRUE(sim.lines.empty()) << "the zone room says nothing: " << sim.lines.front();
    ASSERT_EQ(failure, c.open.failure);
    if (failure != OpenFailure::None) {
      const FailureParts parts = PartsOf(zone, failure);
      std::string line = std::string(parts.subject) + ": " + parts.what;
      if (parts.detail != nullptr) {
        line += std::string(": ") + parts.detail;
      }
      EXPECT_EQ(line, c.open.line);
      continue;
    }
    EXPECT_EQ(zone.origin, c.origin);
    EXPECT_EQ(zone.form, c.form);
    // Only a value pinned that names no zone stays a value.
    const bool value =
        c.origin != ZoneOrigin::Argument && c.choice.pinned != nullptr && zone.path == nullptr;
    EXPECT_EQ(zone.value != nullptr, value);
    std::int32_t offset = 12345;
    EXPECT_EQ(ZoneOffsetAt(zone, UtcTime{sim.now}, offset), c.form != ZoneForm::None);
    Change change;
    EXPECT_EQ(NextChange(zone, UtcTime{sim.now}, kWatchHorizon, change), c.nextChange != 0);
    if (c.form == ZoneForm::None) {
      EXPECT_TRUE(Failed(zone.fault));
      char buffer[kMessageSize];
      Text why = MakeText(buffer);
      if (zone.value != nullptr) {
        Append(why, zone.fault.reason);
      } else {
        AppendZoneFault(why, zone);
      }
      EXPECT_EQ(std::string(why.data), c.fault);
      continue;
    }
    EXPECT_FALSE(Failed(zone.fault));
    EXPECT_EQ(offset, c.offset);
    if (c.nextChange != 0) {
      EXPECT_EQ(change.instant.seconds, c.nextChange);
    }
    if (!c.zoneName.empty()) {
      char name[320];
      ZoneName(host, zone, name, sizeof name);
      EXPECT_EQ(std::string(name), c.zoneName);
    }
  }
}

// A value pinned that cannot be used, said with what to do next, the same
// words for the launcher and the generator.
TEST(AppendValueTrouble, TheProblemItsConsequenceAndTheNextStep) {
  SimHost sim = ZoneMachine();
  const Host host = sim.MakeHost();
  Zone zone;
  ZoneChoice choice;
  choice.pinned = "CET-1CEST,M13.5.0,M10.5.0/3";
  ASSERT_EQ(OpenZone(host, choice, zone), OpenFailure::None);
  char buffer[kMessageSize];
  Text line = MakeText(buffer);
  AppendValueTrouble(host, line, zone, "nothing scheduled", UtcTime{sim.now});
  EXPECT_STREQ(line.data,
               "TZ=CET-1CEST,M13.5.0,M10.5.0/3 is not a valid POSIX TZ value; nothing scheduled; "
               "see why with corvel-tz --posix 'CET-1CEST,M13.5.0,M10.5.0/3'");
}

// TZ in the defaults file: its value, none where it is not assigned, too
// long, or the file is not there; a read that fails is the errno.
TEST(ReadDefaultsTz, TheValueOrNone) {
  const struct {
    const char* name;
    const char* text;  // nullptr: no file
    int error;
    const char* value;
  } cases[] = {
      {"assigned", "# x\nTZ='EST5EDT'\n", 0, "EST5EDT"},
      {"not assigned", "OTHER=1\n", 0, ""},
      {"no file", nullptr, 0, ""},
      {"too long for the value", nullptr, 0, ""},
      {"cannot be read", "TZ=EST5EDT\n", EACCES, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimHost sim;
    if (c.text != nullptr) {
      sim.contents["/etc/default/corvel"] = c.text;
    }
    if (std::string(c.name) == "too long for the value") {
      sim.contents["/etc/default/corvel"] = "TZ=" + std::string(40, 'A') + "5B\n";
    }
    if (c.error != 0) {
      sim.unreadable["/etc/default/corvel"] = c.error;
    }
    const Host host = sim.MakeHost();
    char buffer[32];
    Text value = MakeText(buffer);
    Append(value, "stale");
    EXPECT_EQ(ReadDefaultsTz(host, value), FileError::Errno(c.error));
    if (c.error == 0) {
      EXPECT_STREQ(value.data, c.value);
    }
  }
}

}  // namespace

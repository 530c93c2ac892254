// SPDX-License-Identifier: MIT
// The follow room: corvel-tz's command line, the value follow mode makes of
// a zone, the launcher, the resident mode, and when the launcher trusts the
// kernel's field.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "follow/instant.h"
#include "follow/launcher.h"
#include "follow/tz_command.h"
#include "follow/watch.h"
#include "host/diagnostics.h"
#include "tests/scratch.h"
#include "tests/sim_host.h"
#include "tests/zones.h"
#include "zone/zone.h"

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
    EXPECT_EQ(FieldIsEvidence(c.field, OffsetOfZone(300), OffsetOfZone(240), c.recorded),
              c.evidence)
        << c.field << " " << c.recorded;
  }
  EXPECT_FALSE(FieldIsEvidence(0, UtcOffset{}, OffsetOfZone(-60), false));
  EXPECT_TRUE(FieldIsEvidence(0, UtcOffset{}, OffsetOfZone(-60), true));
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
      // The years YYYY can write, and no further.
      {"@253402300799", true, 253402300799},  // 9999-12-31 23:59:59
      {"@253402300800", false, 0},
      {"@-62135596800", true, -62135596800},  // 0001-01-01 00:00:00
      {"@-62135596801", false, 0},
      {"@999999999999999", false, 0},
      {"@9999999999999999", false, 0},  // sixteen digits
      {"0000", false, 0},
      {"0001", true, -62119958400},  // 0001-07-01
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
    UtcTime when;
    EXPECT_EQ(ParseWhen(c.text, when), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(when.seconds, c.seconds) << c.text;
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
  SimHost sim;  // the lines said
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
  const Host host = p.sim.MakeHost();
  p.status = ParseTzArguments(host, static_cast<int>(p.words.size()), p.argv.data(), p.request);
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
      // The word after --at or --year is its WHEN where it parses as one; a
      // word meant as one that does not parse is refused, never taken for
      // the zone.
      {{"--at", "Europe/Berlin"}, 0, TzMode::At},
      {{"--at", "tomorrow", "Europe/Berlin"}, kExitBadInput, TzMode::ForGood},
      {{"--at", "2027-13-01"}, kExitBadInput, TzMode::ForGood},
      {{"--year", "20271", "Europe/Berlin"}, kExitBadInput, TzMode::ForGood},
      {{"--at", "@x"}, kExitBadInput, TzMode::ForGood},
      {{"--at", "-5", "UTC"}, kExitBadInput, TzMode::ForGood},
      {{"--at", "now"}, kExitBadInput, TzMode::ForGood},
      {{"--at", "--posix", "UTC0"}, 0, TzMode::At},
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
    // A command line taken says nothing; one refused says one line, and
    // the usage after it where the command line is at fault.
    EXPECT_EQ(p.sim.lines.size(), c.status == 0 ? 0U : 1U) << shown;
    EXPECT_EQ(p.sim.errors, c.status == kExitUsage ? std::string(kTzUsage) : "") << shown;
    EXPECT_EQ(p.sim.output, "") << shown;
  }
  // The lines themselves, as the program says them.
  const struct {
    std::vector<std::string> words;
    const char* line;
  } said[] = {
      {{"--bogus"}, "corvel-tz: --bogus: unknown option"},
      {{"A", "B"}, "corvel-tz: B: one zone name or path at most"},
      {{"--check", "--set"}, "corvel-tz: --set goes with no other option"},
      {{"--json"}, "corvel-tz: --json: goes with --status alone"},
      {{"--exec", "corvel"}, "corvel-tz: corvel: the program must be an absolute path"},
      {{"--at", "tomorrow"},
       "corvel-tz: tomorrow: not a WHEN: YYYY, YYYY-MM-DD[THH:MM[:SS]] (UTC) or @SECONDS, "
       "0001 to 9999"},
      {{"--bad\x1b[31m"}, "corvel-tz: --bad\\033[31m: unknown option"},
  };
  for (const auto& c : said) {
    Parsed p;
    Parse(c.words, p);
    ASSERT_EQ(p.sim.lines.size(), 1U) << c.line;
    EXPECT_EQ(p.sim.lines[0], c.line);
  }
  Parsed at;
  Parse({"--at", "2027", "Europe/Berlin"}, at);
  EXPECT_TRUE(at.request.whenGiven);
  EXPECT_EQ(at.request.when.seconds, 1814400000);
  EXPECT_STREQ(at.request.argument, "Europe/Berlin");
}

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
      {blankFile, kExitBadInput, ""},
      {badPosix, kExitBadInput, ""},
      {garbage, kExitBadInput, ""},
      {dir.path + "/dangling", kExitBadInput, ""},
      {dir.path + "/missing", kExitBadInput, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    Zone zone;
    ZoneChoice choice;
    choice.argument = c.argument.c_str();
    ASSERT_EQ(OpenZone(LinuxHost(), choice, zone), OpenFailure::None);
    EXPECT_NE(zone.form, ZoneForm::Utc);  // only the system's own missing file is UTC
    char valueBuffer[160];
    Text value = MakeText(valueBuffer);
    EXPECT_EQ(FollowValue(LinuxHost(), zone, UtcTime{now}, value), c.status);
    EXPECT_EQ(std::string(value.data), c.value);
  }
}

// The system's /etc/localtime missing altogether is UTC; a link to
// nothing is not, nor a file named on purpose in CORVEL_LOCALTIME that is
// not there, nor a relative CORVEL_LOCALTIME.
TEST(OpenZone, NoSystemZoneFileIsUtc) {
  const struct {
    const char* name;
    const char* localtime;  // CORVEL_LOCALTIME; nullptr: unset
    bool dangling;          // its path a link to nothing
    OpenFailure failure;
    bool utc;
    int readError;
  } cases[] = {
      {"no /etc/localtime", nullptr, false, OpenFailure::None, true, ENOENT},
      {"CORVEL_LOCALTIME empty", "", false, OpenFailure::None, true, ENOENT},
      {"/etc/localtime a link to nothing", nullptr, true, OpenFailure::None, false, ENOENT},
      {"CORVEL_LOCALTIME names nothing", "/srv/zone", false, OpenFailure::None, false, ENOENT},
      {"CORVEL_LOCALTIME relative", "localtime", false, OpenFailure::LocaltimeSetting, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimHost sim;
    if (c.localtime != nullptr) {
      sim.environment["CORVEL_LOCALTIME"] = c.localtime;
    }
    if (c.dangling) {
      sim.links["/etc/localtime"] = "/usr/share/zoneinfo/Nowhere";
    }
    const Host host = sim.MakeHost();
    Zone zone;
    ASSERT_EQ(OpenZone(host, ZoneChoice{}, zone), c.failure);
    if (c.failure != OpenFailure::None) {
      continue;
    }
    EXPECT_EQ(zone.form == ZoneForm::Utc, c.utc);
    EXPECT_EQ(zone.origin == ZoneOrigin::Utc, c.utc);
    EXPECT_EQ(zone.readError, FileError::Errno(c.readError));
    char valueBuffer[160];
    Text value = MakeText(valueBuffer);
    EXPECT_EQ(FollowValue(host, zone, UtcTime{0}, value), c.utc ? 0 : kExitBadInput);
    EXPECT_STREQ(value.data, c.utc ? "UTC0UTC,1,0,1,0,1,0,1,60,0" : "");
  }
}

// A run waits for a change only when it lies ahead within the window.
TEST(WaitsFor, OnlyAChangeJustAhead) {
  const UtcTime now{1798761600};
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
    EXPECT_EQ(WaitsFor(now, Change{After(now, c.ahead), 240}), c.waits) << c.ahead;
  }
}

}  // namespace

// A launch on the simulated host: the zone, the record, the program and the
// admin's hooks, and every line, for each case the launcher has. The zone
// is New York's rules as a POSIX value, on 2027-07-01 12:00 UTC: summer,
// 240 minutes west; its standard zone is 300.
struct LaunchCase {
  const char* name;
  // The machine before.
  std::int32_t zoneBefore = 0;
  bool recorded = false;  // a zone recorded this boot: the field is evidence
  bool systemd = false;
  // A change told though the field did not change in the launch.
  bool toldAnyway = false;
  int readZoneError = 0;
  int writeZoneError = 0;
  int writeFileError = 0;
  bool hooks = false;  // hotplug-call, and 10-first and 20-second (exits 3)
  std::size_t extraHooks = 0;
  // The program: nullptr sets the zone alone (--set).
  const char* program = "/usr/sbin/corvel";
  SimProgram behaviour{};
  // What the launch must do.
  int status = 0;
  std::int32_t zoneAfter = 0;
  std::vector<std::int32_t> zoneWrites{};
  std::vector<std::string> runs{};  // each as argv[0] and its assignments
  std::vector<std::string> lines{};
  std::string record{};  // the record's bytes, "" for none
  // The record before, where another zone than the field's (written by
  // another program since); "": the field's.
  std::string recordBefore{};
};

std::string RunText(const SimExec& run) {
  std::string text = run.argv[0];
  for (std::size_t i = 1; i < run.argv.size(); ++i) {
    text += " " + run.argv[i];
  }
  for (const std::string& assignment : run.assignments) {
    text += " " + assignment;
  }
  return text;
}

TEST(Launch, OnTheSimulatedHost) {
  SetProgramName("corvel-tz");
  const std::string value = "TZ=EST5EDT,3,2,0,7200,11,1,0,7200,3600";
  const std::string changed =
      "corvel-tz: the kernel time zone changed from -0000 to -0400 (EST5EDT,M3.2.0,M11.1.0)";
  const std::string hookZones = " CORVEL_OLD_ZONE=0 CORVEL_NEW_ZONE=240 ACTION=changed";
  const SimProgram sets240{0, 0, true, 240};
  const LaunchCase cases[] = {
      {.name = "the field 0 after boot: set first, then the program",
       .behaviour = sets240,
       .zoneAfter = 240,
       .zoneWrites = {240},
       .runs = {"/usr/sbin/corvel " + value},
       .lines = {changed},
       .record = "240\n"},
      {.name = "the field evidence, unchanged: nothing said, the program's status",
       .zoneBefore = 240,
       .recorded = true,
       .behaviour = {0, 1, false, 0},
       .status = 1,
       .zoneAfter = 240,
       .runs = {"/usr/sbin/corvel " + value},
       .record = "240\n"},
      {.name = "the standard zone is evidence: the program changes it",
       .zoneBefore = 300,
       .recorded = true,
       .behaviour = sets240,
       .zoneAfter = 240,
       .runs = {"/usr/sbin/corvel " + value},
       .lines = {"corvel-tz: the kernel time zone changed from -0500 to -0400 "
                 "(EST5EDT,M3.2.0,M11.1.0)"},
       .record = "240\n"},
      {.name = "another zone is no evidence, even recorded",
       .zoneBefore = -60,
       .recorded = true,
       .behaviour = sets240,
       .zoneAfter = 240,
       .zoneWrites = {240},
       .runs = {"/usr/sbin/corvel " + value},
       .lines = {"corvel-tz: the kernel time zone changed from +0100 to -0400 "
                 "(EST5EDT,M3.2.0,M11.1.0)"},
       .record = "240\n"},
      {.name = "a program that is not there",
       .zoneBefore = 240,
       .recorded = true,
       .behaviour = {ENOENT, 0, false, 0},
       .status = kExitNotFound,
       .zoneAfter = 240,
       .runs = {"/usr/sbin/corvel " + value},
       .lines = {"corvel-tz: /usr/sbin/corvel: No such file or directory"},
       .record = "240\n"},
      {.name = "a program killed at its limit",
       .zoneBefore = 240,
       .recorded = true,
       .behaviour = {ETIMEDOUT, 0, false, 0},
       .zoneAfter = 240,
       .runs = {"/usr/sbin/corvel " + value},
       .lines = {"corvel-tz: /usr/sbin/corvel: still running after 30 s: killed with its process "
                 "group"},
       .record = "240\n"},
      {.name = "--set: the zone of the moment, no program",
       .program = nullptr,
       .zoneAfter = 240,
       .zoneWrites = {240},
       .lines = {changed},
       .record = "240\n"},
      {.name = "--set refused without the right",
       .writeZoneError = EPERM,
       .program = nullptr,
       .status = kExitZoneNotSet,
       .lines = {"corvel-tz: the time zone could not be set: Operation not permitted (setting "
                 "the kernel zone needs root or CAP_SYS_TIME)"}},
      {.name = "--set, the field unreadable: nothing written, no change told",
       .readZoneError = EFAULT,
       .writeZoneError = EFAULT,
       .program = nullptr,
       .status = kExitZoneNotSet,
       .lines = {"corvel-tz: the time zone could not be set: Bad address",
                 "corvel-tz: cannot read the kernel time zone: Bad address"}},
      {.name = "the record cannot be written: said, the zone set all the same",
       .writeFileError = EROFS,
       .behaviour = sets240,
       .zoneAfter = 240,
       .zoneWrites = {240},
       .runs = {"/usr/sbin/corvel " + value},
       .lines = {changed, "corvel-tz: /run/corvel: cannot record the zone: Read-only file system"}},
      {.name = "without systemd, a change runs the hooks in order; a failing one is named",
       .hooks = true,
       .behaviour = sets240,
       .zoneAfter = 240,
       .zoneWrites = {240},
       .runs = {"/usr/sbin/corvel " + value, "/sbin/hotplug-call corvel" + hookZones,
                "/etc/corvel/changed.d/10-first" + hookZones,
                "/etc/corvel/changed.d/20-second" + hookZones},
       .lines = {changed, "corvel-tz: /etc/corvel/changed.d/20-second: exited with status 3"},
       .record = "240\n"},
      {.name = "under systemd, corvel-changed.target runs them instead",
       .systemd = true,
       .hooks = true,
       .behaviour = sets240,
       .zoneAfter = 240,
       .zoneWrites = {240},
       .runs = {"/usr/sbin/corvel " + value},
       .lines = {changed},
       .record = "240\n"},
      {.name = "no change, no hooks",
       .zoneBefore = 240,
       .recorded = true,
       .hooks = true,
       .behaviour = sets240,
       .zoneAfter = 240,
       .runs = {"/usr/sbin/corvel " + value},
       .record = "240\n"},
      // Every consumer hears of every zone, whoever wrote it: the field
      // already right, written by another program (OpenWrt's hwclock
      // --systz) since the zone last told.
      {
          .name = "the field written by another: told once, from the zone last told",
          .zoneBefore = 240,
          .recorded = true,
          .toldAnyway = true,
          .hooks = true,
          .behaviour = sets240,
          .zoneAfter = 240,
          .runs =
              {"/usr/sbin/corvel " + value,
               "/sbin/hotplug-call corvel CORVEL_OLD_ZONE=-60 CORVEL_NEW_ZONE=240 ACTION=changed",
               "/etc/corvel/changed.d/10-first CORVEL_OLD_ZONE=-60 CORVEL_NEW_ZONE=240 "
               "ACTION=changed",
               "/etc/corvel/changed.d/20-second CORVEL_OLD_ZONE=-60 CORVEL_NEW_ZONE=240 "
               "ACTION=changed"},
          .lines = {"corvel-tz: the kernel time zone changed from +0100 to -0400 "
                    "(EST5EDT,M3.2.0,M11.1.0)",
                    "corvel-tz: /etc/corvel/changed.d/20-second: exited with status 3"},
          .record = "240\n",
          .recordBefore = "-60\n",
      },
      {.name = "no zone told this boot, the field right: told as it is",
       .zoneBefore = 240,
       .toldAnyway = true,
       .program = nullptr,
       .zoneAfter = 240,
       .lines = {"corvel-tz: the kernel time zone is -0400 (EST5EDT,M3.2.0,M11.1.0)"},
       .record = "240\n"},
      {.name = "more hooks than run: the first ones, and that is said",
       .extraHooks = kMaxHookNames,
       .program = nullptr,
       .zoneAfter = 240,
       .zoneWrites = {240},
       .runs = {"/etc/corvel/changed.d/10-first" + hookZones,
                "/etc/corvel/changed.d/20-second" + hookZones},
       .lines = {changed, "corvel-tz: /etc/corvel/changed.d/20-second: exited with status 3",
                 "corvel-tz: /etc/corvel/changed.d: holds too many hooks: only the first 32 "
                 "ran"},
       .record = "240\n"},
  };
  for (const LaunchCase& c : cases) {
    SCOPED_TRACE(c.name);
    SimHost sim;
    sim.now = 1814443200;  // 2027-07-01 12:00 UTC
    sim.zone = c.zoneBefore;
    sim.readZoneError = c.readZoneError;
    sim.writeZoneError = c.writeZoneError;
    sim.writeFileError = c.writeFileError;
    sim.paths.insert("/run/corvel");
    if (c.recorded) {
      sim.paths.insert("/run/corvel/zone");
      sim.files["/run/corvel/zone"] =
          c.recordBefore.empty() ? std::to_string(c.zoneBefore) + "\n" : c.recordBefore;
      sim.contents["/run/corvel/zone"] = sim.files["/run/corvel/zone"];
    }
    if (c.systemd) {
      sim.paths.insert("/run/systemd/system");
    }
    sim.programs["/usr/sbin/corvel"] = c.behaviour;
    if (c.hooks) {
      sim.executables.insert("/sbin/hotplug-call");
      sim.programs["/sbin/hotplug-call"] = SimProgram{};
    }
    if (c.hooks || c.extraHooks > 0) {
      auto& names = sim.directories["/etc/corvel/changed.d"];
      names = {"20-second", "10-first"};
      for (std::size_t i = 0; i < c.extraHooks; ++i) {
        names.push_back("30-more-" + std::to_string(100 + i));
      }
      for (const std::string& name : names) {
        const std::string path = "/etc/corvel/changed.d/" + name;
        // Only the first two are programs here: the rest are counted.
        if (name == "10-first" || name == "20-second") {
          sim.executables.insert(path);
          sim.programs[path] = SimProgram{0, name == "20-second" ? 3 : 0, false, 0};
        }
      }
    }
    Zone zone;
    ZoneChoice choice;
    choice.posix = "EST5EDT,M3.2.0,M11.1.0";
    ASSERT_EQ(OpenZone(LinuxHost(), choice, zone), OpenFailure::None);
    char programPath[] = "/usr/sbin/corvel";
    char* argv[] = {programPath, nullptr};
    LaunchRequest request;
    request.zone = &zone;
    request.program = c.program != nullptr ? argv : nullptr;
    request.runtimeDirectory = "/run/corvel";
    const Host host = sim.MakeHost();
    const LaunchResult result = Launch(host, request);

    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(sim.zone, c.zoneAfter);
    EXPECT_EQ(sim.zoneWrites, c.zoneWrites);
    std::vector<std::string> runs;
    for (const SimExec& run : sim.runs) {
      runs.push_back(RunText(run));
    }
    EXPECT_EQ(runs, c.runs);
    EXPECT_EQ(sim.lines, c.lines);
    const auto record = sim.files.find("/run/corvel/zone");
    EXPECT_EQ(record != sim.files.end() ? record->second : "", c.record);
    EXPECT_EQ(result.changed,
              c.toldAnyway || (c.zoneAfter != c.zoneBefore && c.readZoneError == 0));
    EXPECT_EQ(sim.files.contains("/run/corvel/changed"), result.changed && c.writeFileError == 0);
    // Found set, not written: the zone told is marked as another's.
    const bool found = result.changed && c.zoneBefore == c.zoneAfter && !c.recorded;
    EXPECT_EQ(sim.files.contains("/run/corvel/found"), found && c.writeFileError == 0);
  }
}

// One round of the resident mode on the simulated host: which files it
// watches, which zone it follows (the argument; else a router's /etc/TZ
// while it is there; else the system's zone file), the zone it sets, what
// it says, and the instant its timer is armed for, on 2027-07-01 12:00 UTC.
struct RoundCase {
  const char* name;
  const char* argument = nullptr;
  // /etc/TZ: its POSIX line; nullptr: none.
  const char* routerZone = nullptr;
  const char* localtime = nullptr;         // the zone /etc/localtime links to; nullptr: none
  const char* localtimeSetting = nullptr;  // CORVEL_LOCALTIME; nullptr: unset
  bool routerLinkToNothing = false;        // OpenWrt at boot: /etc/TZ -> /tmp/TZ, not yet written
  bool routerFifo = false;
  bool instantWritten = false;  // the caller wrote the zone at its instant, from zoneBefore
  bool hasPending = false;      // what the round must find: a change ahead
  std::int32_t zoneBefore = 0;
  // What the round must do.
  std::int32_t zoneAfter = 0;
  std::int32_t pendingZone = 0;
  std::int64_t wakeAt = 0;
  std::vector<std::string> watched{};
  std::vector<std::string> lines{};
  std::size_t runs = 1;  // the program's: once the round has a zone
};

TEST(WatchRound, OnTheSimulatedHost) {
  SetProgramName("corvel-tz");
  constexpr std::int64_t kNow = 1814443200;            // 2027-07-01 12:00 UTC
  constexpr std::int64_t kEuropeAutumn = 1824944400;   // 2027-10-31 01:00 UTC
  constexpr std::int64_t kNewYorkAutumn = 1825567200;  // 2027-11-07 06:00 UTC
  const std::vector<std::string> routerPaths = {"/etc/TZ", "/etc/localtime"};
  const std::string newYork =
      "corvel-tz: the kernel time zone changed from -0000 to -0400 (America/New_York)";
  const RoundCase cases[] = {
      {.name = "a router's /etc/TZ",
       .routerZone = "CET-1CEST,M3.5.0,M10.5.0/3\n",
       .localtime = "America/New_York",
       .hasPending = true,
       .zoneAfter = -120,
       .pendingZone = -60,
       .wakeAt = kEuropeAutumn,
       .watched = routerPaths,
       .lines = {"corvel-tz: the kernel time zone changed from -0000 to +0200 (/etc/TZ)"}},
      {.name = "no /etc/TZ: the system's zone file",
       .localtime = "America/New_York",
       .hasPending = true,
       .zoneAfter = 240,
       .pendingZone = 300,
       .wakeAt = kNewYorkAutumn,
       .watched = routerPaths,
       .lines = {newYork}},
      {.name = "/etc/TZ a link to a file yet to be written: silent, the system's zone file",
       .localtime = "America/New_York",
       .routerLinkToNothing = true,
       .hasPending = true,
       .zoneAfter = 240,
       .pendingZone = 300,
       .wakeAt = kNewYorkAutumn,
       .watched = routerPaths,
       .lines = {newYork}},
      {.name = "/etc/TZ a FIFO: said, the system's zone file meanwhile",
       .localtime = "America/New_York",
       .routerFifo = true,
       .hasPending = true,
       .zoneAfter = 240,
       .pendingZone = 300,
       .wakeAt = kNewYorkAutumn,
       .watched = routerPaths,
       .lines = {"corvel-tz: /etc/TZ: is a FIFO, not a zone file; following the system zone file",
                 newYork}},
      {.name = "a fixed zone: nothing ahead, a look again at the horizon",
       .routerZone = "JST-9\n",
       .zoneAfter = -540,
       .wakeAt = kNow + kWatchHorizon,
       .watched = routerPaths,
       .lines = {"corvel-tz: the kernel time zone changed from -0000 to +0900 (/etc/TZ)"}},
      // The first round of the boot tells the zone, even one that needs no
      // write, so that every consumer hears of it once.
      {.name = "no zone at all: UTC, nothing to change, told once",
       .wakeAt = kNow + kWatchHorizon,
       .watched = routerPaths,
       .lines = {"corvel-tz: the kernel time zone is -0000 (UTC, no /etc/localtime)"}},
      {.name = "a zone named: only its file is watched",
       .argument = "/srv/zone",
       .routerZone = "CET-1CEST,M3.5.0,M10.5.0/3\n",
       .hasPending = true,
       .zoneAfter = 240,
       .pendingZone = 300,
       .wakeAt = kNewYorkAutumn,
       .watched = {"/srv/zone"},
       .lines = {"corvel-tz: the kernel time zone changed from -0000 to -0400 (/srv/zone)"}},
      {.name = "the zone written at its instant: the round reports the change from before it",
       .localtime = "America/New_York",
       .instantWritten = true,
       .hasPending = true,
       .zoneBefore = 300,
       .zoneAfter = 240,
       .pendingZone = 300,
       .wakeAt = kNewYorkAutumn,
       .watched = routerPaths,
       .lines = {"corvel-tz: the kernel time zone changed from -0500 to -0400 (America/New_York)"}},
      // Said once a round, by the round, and the path not watched.
      {.name = "CORVEL_LOCALTIME relative: no zone, nothing run, a look again at the horizon",
       .localtimeSetting = "zones/here",
       .wakeAt = kNow + kWatchHorizon,
       .watched = {"/etc/TZ"},
       .lines = {"corvel-tz: CORVEL_LOCALTIME: not an absolute path: zones/here"},
       .runs = 0},
  };
  for (const RoundCase& c : cases) {
    SCOPED_TRACE(c.name);
    SimHost sim;
    sim.now = kNow;
    sim.zone = c.instantWritten ? 240 : c.zoneBefore;
    sim.paths.insert("/run/corvel");
    sim.programs["/usr/sbin/corvel"] = SimProgram{};
    if (c.routerZone != nullptr) {
      sim.contents["/etc/TZ"] = c.routerZone;
    }
    if (c.argument != nullptr) {
      sim.contents[c.argument] = "EST5EDT,M3.2.0,M11.1.0\n";
    }
    if (c.routerLinkToNothing) {
      sim.links["/etc/TZ"] = "/tmp/TZ";
    }
    if (c.localtimeSetting != nullptr) {
      sim.environment["CORVEL_LOCALTIME"] = c.localtimeSetting;
    }
    if (c.routerFifo) {
      sim.paths.insert("/etc/TZ");
      sim.kinds["/etc/TZ"] = FileKind::Fifo;
    }
    if (c.localtime != nullptr) {
      const std::vector<unsigned char> bytes = CompiledZone(c.localtime);
      const std::string target = std::string("/usr/share/zoneinfo/") + c.localtime;
      sim.contents[target] = std::string(bytes.begin(), bytes.end());
      sim.links["/etc/localtime"] = target;
    }
    char programPath[] = "/usr/sbin/corvel";
    char* argv[] = {programPath, nullptr};
    WatchRequest request;
    request.choice.argument = c.argument;
    request.launch.program = argv;
    request.launch.runtimeDirectory = "/run/corvel";
    const Host host = sim.MakeHost();
    const RoundResult round = WatchRound(host, request, c.instantWritten ? &c.zoneBefore : nullptr);

    EXPECT_EQ(sim.watched, c.watched);
    EXPECT_EQ(sim.zone, c.zoneAfter);
    EXPECT_EQ(sim.lines, c.lines);
    EXPECT_EQ(round.armed, 0);
    EXPECT_EQ(round.hasPending, c.hasPending);
    EXPECT_EQ(round.wakeAt.seconds, c.wakeAt);
    EXPECT_EQ(sim.armedAt, std::vector<std::int64_t>{c.wakeAt});
    if (c.hasPending) {
      EXPECT_EQ(round.pending.instant.seconds, c.wakeAt);
      EXPECT_EQ(round.pending.zone, c.pendingZone);
    }
    EXPECT_EQ(sim.runs.size(), c.runs);
  }
}

// The resident mode's loop on the simulated host: what each wake leads to,
// and that the waits are closed whichever way it ends. /etc/TZ holds New
// York's rules; the clock starts an hour before its autumn change.
struct WatchCase {
  const char* name;
  std::vector<SimWake> wakes{};
  std::vector<int> armErrors{};
  int openWaitsError = 0;
  int status = 0;
  std::size_t rounds = 1;  // the program's runs
  std::vector<std::int32_t> zoneWrites{};
  std::size_t settles = 0;
  std::vector<std::string> lines{};
  // Another keeper's lock, held by that process (0: none).
  long keeper = 0;
};

TEST(Watch, EachWakeOnTheSimulatedHost) {
  SetProgramName("corvel-tz");
  constexpr std::int64_t kAutumn = 1825567200;  // 2027-11-07 06:00 UTC
  constexpr std::int64_t kNow = kAutumn - 3600;
  const std::string toSummer =
      "corvel-tz: the kernel time zone changed from -0000 to -0400 (/etc/TZ)";
  const std::string toWinter =
      "corvel-tz: the kernel time zone changed from -0400 to -0500 (/etc/TZ)";
  const auto cannotWait = [](int error) {
    return std::string("corvel-tz: cannot wait for the next change: ") + std::strerror(error);
  };
  const WatchCase cases[] = {
      {.name = "stopped: one round, status 0", .zoneWrites = {240}, .lines = {toSummer}},
      // One keeper a machine: a second refuses, names the first, and
      // touches nothing.
      {.name = "another keeper holds the lock",
       .status = kExitKeeperRuns,
       .rounds = 0,
       .lines = {"corvel-tz: corvel-tz --watch, process 4242, keeps the kernel zone already; not "
                 "started"},
       .keeper = 4242},
      {.name = "the waits cannot be opened: nothing launched",
       .openWaitsError = EMFILE,
       .status = kExitCannotWait,
       .rounds = 0,
       .lines = {cannotWait(EMFILE)}},
      {.name = "the instant: its zone written at once (the round sets it again, as it "
               "does whatever the field holds), the round reports the change",
       .wakes = {{Wake::Instant, kAutumn}},
       .rounds = 2,
       .zoneWrites = {240, 300, 300},
       .lines = {toSummer, toWinter}},
      {.name = "a step of the clock past the change: a round anew sets its zone",
       .wakes = {{Wake::ClockStepped, kAutumn + 86400}},
       .rounds = 2,
       .zoneWrites = {240, 300},
       .lines = {toSummer, toWinter}},
      {.name = "a file changed: its writes settle, then a round anew",
       .wakes = {{Wake::FileChanged}},
       .rounds = 2,
       .zoneWrites = {240},
       .settles = 1,
       .lines = {toSummer}},
      {.name = "SIGHUP: a round anew",
       .wakes = {{Wake::Reload}},
       .rounds = 2,
       .zoneWrites = {240},
       .lines = {toSummer}},
      {.name = "the clock stepped as the round armed: a round anew, no wait",
       .armErrors = {ECANCELED},
       .rounds = 2,
       .zoneWrites = {240},
       .lines = {toSummer}},
      {.name = "the timer cannot be armed",
       .armErrors = {EINVAL},
       .status = kExitCannotWait,
       .zoneWrites = {240},
       .lines = {toSummer, cannotWait(EINVAL)}},
      {.name = "the wait fails",
       .wakes = {{Wake::Failed, -1, EIO}},
       .status = kExitCannotWait,
       .zoneWrites = {240},
       .lines = {toSummer, cannotWait(EIO)}},
  };
  for (const WatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    SimHost sim;
    sim.now = kNow;
    sim.paths.insert("/run/corvel");
    sim.programs["/usr/sbin/corvel"] = SimProgram{};
    sim.contents["/etc/TZ"] = "EST5EDT,M3.2.0,M11.1.0\n";
    sim.wakes = c.wakes;
    sim.armErrors = c.armErrors;
    sim.openWaitsError = c.openWaitsError;
    if (c.keeper != 0) {
      sim.locks["/run/corvel/keeper.lock"] = c.keeper;
    }
    char programPath[] = "/usr/sbin/corvel";
    char* argv[] = {programPath, nullptr};
    WatchRequest request;
    request.launch.program = argv;
    request.launch.runtimeDirectory = "/run/corvel";
    const Host host = sim.MakeHost();

    EXPECT_EQ(Watch(host, request), c.status);
    EXPECT_EQ(sim.runs.size(), c.rounds);
    EXPECT_EQ(sim.zoneWrites, c.zoneWrites);
    EXPECT_EQ(sim.settles, c.settles);
    EXPECT_EQ(sim.lines, c.lines);
    EXPECT_EQ(sim.waitsOpen, 0);
    EXPECT_TRUE(sim.wakes.empty());
    // The lock is this keeper's, or still the other's.
    EXPECT_EQ(sim.locks["/run/corvel/keeper.lock"], c.keeper != 0 ? c.keeper : sim.pid);
  }
}

// Follow mode started just before a change waits for its instant: what each
// wake and each failure gives, the waits closed after.
TEST(WaitForInstant, EachWakeOnTheSimulatedHost) {
  SetProgramName("corvel-tz");
  constexpr std::int64_t kInstant = 1825567200;
  const struct {
    const char* name;
    std::int64_t ahead;  // seconds from the clock to the instant
    std::vector<SimWake> wakes;
    std::vector<int> armErrors;
    int openWaitsError;
    InstantWait result;
    std::size_t arms;
    std::vector<std::string> lines;
  } cases[] = {
      {"already come", 0, {}, {}, 0, InstantWait::Reached, 0, {}},
      {"too far ahead to wait for", kInstantWindow + 1, {}, {}, 0, InstantWait::Abandoned, 0, {}},
      {"the timer fires", 30, {{Wake::Instant, kInstant}}, {}, 0, InstantWait::Reached, 1, {}},
      {"stopped while waiting", 30, {{Wake::Stop}}, {}, 0, InstantWait::Stopped, 1, {}},
      {"a step to past the instant",
       30,
       {{Wake::ClockStepped, kInstant + 5}},
       {},
       0,
       InstantWait::Reached,
       1,
       {}},
      {"a step that leaves it ahead: armed again",
       30,
       {{Wake::ClockStepped, kInstant - 20}, {Wake::Instant, kInstant}},
       {},
       0,
       InstantWait::Reached,
       2,
       {}},
      {"stepped as it armed: the clock read again",
       30,
       {{Wake::Instant, kInstant}},
       {ECANCELED},
       0,
       InstantWait::Reached,
       2,
       {}},
      {"the waits cannot be opened",
       30,
       {},
       {},
       EMFILE,
       InstantWait::Failed,
       0,
       {std::string("corvel-tz: cannot wait for the change of offset: ") + std::strerror(EMFILE)}},
      {"the wait fails",
       30,
       {{Wake::Failed, -1, EIO}},
       {},
       0,
       InstantWait::Failed,
       1,
       {std::string("corvel-tz: cannot wait for the change of offset: ") + std::strerror(EIO)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimHost sim;
    sim.now = kInstant - c.ahead;
    sim.wakes = c.wakes;
    sim.armErrors = c.armErrors;
    sim.openWaitsError = c.openWaitsError;
    const Host host = sim.MakeHost();
    EXPECT_EQ(WaitForInstant(host, Change{UtcTime{kInstant}, 300}), c.result);
    EXPECT_EQ(sim.armedAt.size(), c.arms);
    for (const std::int64_t at : sim.armedAt) {
      EXPECT_EQ(at, kInstant);
    }
    EXPECT_EQ(sim.lines, c.lines);
    EXPECT_EQ(sim.waitsOpen, 0);
  }
}

// A value printed on the simulated host: to standard output, or the
// failure line with its status.
TEST(RunTzRequest, ValuesOnTheSimulatedHost) {
  SetProgramName("corvel-tz");
  const struct {
    const char* name;
    const char* contents;  // of /srv/zone
    TzMode mode;
    int outputError;
    int status;
    std::string output;
    std::vector<std::string> lines;
  } cases[] = {
      {"a POSIX line",
       "EST5EDT,M3.2.0,M11.1.0\n",
       TzMode::ForGood,
       0,
       0,
       "EST5EDT,3,2,0,7200,11,1,0,7200,3600\n",
       {}},
      {"--at: rules corvel can say serve every moment",
       "EST5EDT,M3.2.0,M11.1.0\n",
       TzMode::At,
       0,
       0,
       "EST5EDT,3,2,0,7200,11,1,0,7200,3600\n",
       {}},
      {"standard output fails",
       "EST5EDT,M3.2.0,M11.1.0\n",
       TzMode::ForGood,
       EPIPE,
       kExitOutputFailed,
       "",
       {"corvel-tz: standard output: write error: " + std::string(std::strerror(EPIPE))}},
      {"an empty file", "", TzMode::ForGood, 0, kExitBadInput, "", {"corvel-tz: /srv/zone: empty"}},
      // The kernel takes 15 hours either way: no value beyond, as corvel
      // refuses to set one.
      {"beyond the kernel's 15 hours",
       "<+16>-16\n",
       TzMode::ForGood,
       0,
       kExitNotExpressible,
       "",
       {"corvel-tz: /srv/zone: beyond the kernel's 15 hours from UTC; no "
        "value"}},
      {"at the kernel's 15 hours",
       "<+15>-15\n",
       TzMode::At,
       0,
       0,
       "STD-15STD,1,0,1,0,1,0,1,60,0\n",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimHost sim;
    sim.now = 1814443200;  // 2027-07-01 12:00 UTC
    sim.contents["/srv/zone"] = c.contents;
    sim.outputError = c.outputError;
    TzRequest request;
    request.mode = c.mode;
    request.argument = "/srv/zone";
    const Host host = sim.MakeHost();
    EXPECT_EQ(RunTzRequest(host, request), c.status);
    EXPECT_EQ(sim.output, c.output);
    EXPECT_EQ(sim.lines, c.lines);
  }
}

// Where the launcher records the zone: RUNTIME_DIRECTORY, made when it is
// not there, or refused with its reason; /run/corvel without it. The
// refusal is said after the zone was set, as the change it could not
// record, and not at all where the zone could not be set.
TEST(RuntimeDirectory, OnTheSimulatedHost) {
  SetProgramName("corvel-tz");
  const std::string notRecorded = "the zone is set, but its changes are not recorded";
  const std::string changed =
      "corvel-tz: the kernel time zone changed from -0000 to -0400 (EST5EDT,M3.2.0,M11.1.0)";
  const std::string notSet =
      "corvel-tz: the time zone could not be set: " + std::string(std::strerror(EPERM)) +
      " (setting the kernel zone needs root or CAP_SYS_TIME)";
  const struct {
    const char* name;
    const char* value;  // nullptr: unset
    std::function<void(SimHost&)> change;
    const char* chosen;   // nullptr: none
    std::string refusal;  // its line, "" for none
  } cases[] = {
      {"unset", nullptr, [](SimHost&) {}, "/run/corvel", ""},
      {"empty", "", [](SimHost&) {}, "/run/corvel", ""},
      {"there", "/run/x", [](SimHost& sim) { sim.paths.insert("/run/x"); }, "/run/x", ""},
      {"not there: made", "/run/x", [](SimHost&) {}, "/run/x", ""},
      {"relative", "run/x", [](SimHost&) {}, nullptr,
       "corvel-tz: RUNTIME_DIRECTORY: not an absolute path: " + notRecorded},
      {"a file in the way", "/run/x", [](SimHost& sim) { sim.contents["/run/x"] = "x"; }, nullptr,
       "corvel-tz: /run/x: not a directory: " + notRecorded},
      {"cannot be made", "/run/x", [](SimHost& sim) { sim.unmakable.insert("/run/x"); }, nullptr,
       "corvel-tz: /run/x: cannot be made: " + std::string(std::strerror(EACCES)) + "; " +
           notRecorded},
  };
  Zone zone;
  ZoneChoice choice;
  choice.posix = "EST5EDT,M3.2.0,M11.1.0";
  ASSERT_EQ(OpenZone(LinuxHost(), choice, zone), OpenFailure::None);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool settable : {true, false}) {
      SCOPED_TRACE(settable ? "the zone set" : "the zone not set");
      SimHost sim;
      sim.now = 1814443200;  // 2027-07-01 12:00 UTC: 240
      sim.paths.insert("/run/corvel");
      sim.writeZoneError = settable ? 0 : EPERM;
      if (c.value != nullptr) {
        sim.environment["RUNTIME_DIRECTORY"] = c.value;
      }
      c.change(sim);
      const Host host = sim.MakeHost();
      LaunchRequest request;
      request.zone = &zone;
      request.runtimeDirectory = RuntimeDirectory(host, request.runtimeFault);
      EXPECT_EQ(request.runtimeDirectory == nullptr ? std::string("(none)")
                                                    : std::string(request.runtimeDirectory),
                c.chosen == nullptr ? std::string("(none)") : std::string(c.chosen));
      EXPECT_TRUE(sim.lines.empty()) << "said before the zone was set";
      if (c.chosen != nullptr && c.value != nullptr && c.value[0] != '\0') {
        EXPECT_TRUE(sim.paths.contains(c.chosen));  // there, or made
      }
      (void)Launch(host, request);
      std::vector<std::string> want = {settable ? changed : notSet};
      if (settable && !c.refusal.empty()) {
        want.push_back(c.refusal);
      }
      EXPECT_EQ(sim.lines, want);
    }
  }
}

// SPDX-License-Identifier: MIT
// One reading of a TZ value, the same in every program: each value pinned
// (in the environment for corvel-tz, in /etc/default/corvel for the
// service's --status and the generator) gives the same zone at each
// instant through every decider, or the same refusal. A value that names a
// zone (":", a '/', a zone of the database read with corvel's default
// rules otherwise) is that zone, as the C library reads TZ=NAME.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "calendar/instants.h"
#include "follow/tz_command.h"
#include "follow/watch.h"
#include "host/diagnostics.h"
#include "schedule/generator_command.h"
#include "status/status_command.h"
#include "tests/sim_host.h"
#include "tests/zones.h"
#include "tz/grammar.h"

namespace {

constexpr std::int64_t kJanuary = 1800014400;  // 2027-01-15 12:00 UTC
constexpr std::int64_t kJuly = 1814443200;     // 2027-07-01 12:00 UTC

// The machine: systemd, the zone database of tests/zones, New York as the
// system zone (so that following it instead shows), the value pinned.
SimHost Machine(std::int64_t now, const std::string& value) {
  SimHost sim;
  sim.now = now;
  sim.zone = 1;  // none of the zones below: a zone set shows as a write
  sim.paths = {"/run/systemd/system", "/run/corvel", "/run/systemd/generator"};
  for (const char* name :
       {"America/New_York", "Europe/Berlin", "Etc/GMT+5", "Etc/GMT-14", "GMT0", "EST5EDT", "UTC"}) {
    const std::vector<unsigned char> bytes = CompiledZone(name);
    sim.contents[std::string("/usr/share/zoneinfo/") + name] =
        std::string(bytes.begin(), bytes.end());
  }
  // A zone file of its own, whose name holds digits.
  sim.contents["/srv/zone100"] = sim.contents["/usr/share/zoneinfo/Etc/GMT+5"];
  sim.links["/etc/localtime"] = "/usr/share/zoneinfo/America/New_York";
  sim.contents["/etc/localtime"] = sim.contents["/usr/share/zoneinfo/America/New_York"];
  sim.contents["/etc/default/corvel"] = "TZ=" + value + "\n";
  sim.environment["TZ"] = value;
  sim.programs["/usr/sbin/corvel"] = SimProgram{};
  return sim;
}

char programPath[] = "/usr/sbin/corvel";

// --set and --exec: the zone the kernel holds after (the launch sets the
// zone of the moment first, with no zone recorded this boot).
std::optional<std::int32_t> Launched(std::int64_t now, const std::string& value, TzMode mode) {
  SimHost sim = Machine(now, value);
  const Host host = sim.MakeHost();
  char* argv[] = {programPath, nullptr};
  TzRequest request;
  request.mode = mode;
  request.program = mode == TzMode::Exec ? argv : nullptr;
  const int status = RunTzRequest(host, request);
  if (status != 0 || sim.zoneWrites.empty()) {
    return std::nullopt;
  }
  if (mode == TzMode::Exec) {
    // The program got a value that gives the same zone now: its own
    // assignment, or the environment's TZ as it is (corvel's own form).
    EXPECT_EQ(sim.runs.size(), 1U);
    ZoneSpec spec;
    const std::string tz = sim.runs.empty()                  ? ""
                           : sim.runs[0].assignments.empty() ? "TZ=" + value
                                                             : sim.runs[0].assignments[0];
    EXPECT_TRUE(tz.rfind("TZ=", 0) == 0 && ParseZoneSpec(tz.substr(3), spec)) << tz;
    EXPECT_EQ(MinutesWest(ZoneAtInstant(spec, UtcTime{now})), sim.zone) << tz;
  }
  return sim.zone;
}

// One round of --watch, then stopped.
std::optional<std::int32_t> Watched(std::int64_t now, const std::string& value) {
  SimHost sim = Machine(now, value);
  sim.wakes = {SimWake{Wake::Stop}};
  const Host host = sim.MakeHost();
  char* argv[] = {programPath, nullptr};
  TzRequest request;
  request.mode = TzMode::Watch;
  request.program = argv;
  RunTzRequest(host, request);
  if (sim.zoneWrites.empty()) {
    return std::nullopt;
  }
  return sim.zone;
}

// --status: what the zone should be.
std::optional<std::int32_t> Judged(std::int64_t now, const std::string& value, Change* next) {
  SimHost sim = Machine(now, value);
  const Host host = sim.MakeHost();
  static StatusReport report;
  report = StatusReport{};
  CollectStatus(host, nullptr, nullptr, report);
  if (!report.opened || !report.known) {
    return std::nullopt;
  }
  if (next != nullptr && report.hasNext) {
    *next = report.next;
  }
  return report.should;
}

// The generator: the first instant of its drop-in, "" for none.
std::string Scheduled(std::int64_t now, const std::string& value) {
  SimHost sim = Machine(now, value);
  const Host host = sim.MakeHost();
  WriteSchedule(host, "/run/systemd/generator");
  const auto dropIn = sim.files.find("/run/systemd/generator/corvel.timer.d/corvel-generator.conf");
  if (dropIn == sim.files.end()) {
    return "";
  }
  const std::size_t at = dropIn->second.find("OnCalendar=");
  return at == std::string::npos ? ""
                                 : dropIn->second.substr(at, dropIn->second.find('\n', at) - at);
}

TEST(OneReading, EveryDeciderTakesTheSameZone) {
  SetProgramName("corvel-tz");
  struct Case {
    std::string value;
    std::optional<std::int32_t> january, july;  // nullopt: refused
    std::string firstChange;                    // the generator's first instant, "" for none
  };
  const Case cases[] = {
      // Zone names with digits: the zone, not corvel's grammar with
      // default summer rules.
      {"Etc/GMT+5", 300, 300, ""},
      {":Etc/GMT+5", 300, 300, ""},
      {"Etc/GMT-14", -840, -840, ""},
      {"GMT0", 0, 0, ""},
      // A name without digits, which corvel's grammar cannot read at all.
      {"UTC", 0, 0, ""},
      {":/srv/zone100", 300, 300, ""},
      {"Europe/Berlin", -60, -120, "OnCalendar=2027-03-28 01:00:00 UTC"},
      {":Europe/Berlin", -60, -120, "OnCalendar=2027-03-28 01:00:00 UTC"},
      // A name of the database that corvel's grammar also reads: the
      // database's.
      {"EST5EDT", 300, 240, "OnCalendar=2027-03-14 07:00:00 UTC"},
      // Values: a POSIX value as the C library reads it, corvel's own form.
      {"CET-1CEST,M3.5.0,M10.5.0/3", -60, -120, "OnCalendar=2027-03-28 01:00:00 UTC"},
      {"<+04>-4", -240, -240, ""},
      {"EST5EDT,3,2,0,7200,11,1,0,7200,3600", 300, 240, "OnCalendar=2027-03-14 07:00:00 UTC"},
      // No such zone, and junk: refused by every one.
      {"Europe/Nowhere", std::nullopt, std::nullopt, ""},
      {"EST5EDT,13,2,0,7200,11,1,0,7200,3600", std::nullopt, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    for (const auto& [now, want] : {std::pair{kJanuary, c.january}, std::pair{kJuly, c.july}}) {
      SCOPED_TRACE(now == kJanuary ? "January" : "July");
      EXPECT_EQ(Launched(now, c.value, TzMode::Set), want) << "--set";
      EXPECT_EQ(Watched(now, c.value), want) << "--watch";
      EXPECT_EQ(Judged(now, c.value, nullptr), want) << "--status";
      // corvel with the value --exec chose: its own run is not simulated
      // here, only the zone set first and the value it gets.
      if (want.has_value()) {
        EXPECT_EQ(Launched(now, c.value, TzMode::Exec), want) << "--exec";
      }
    }
    EXPECT_EQ(Scheduled(kJanuary, c.value), c.firstChange) << "the generator";
  }
}

}  // namespace

// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "host/diagnostics.h"
#include "host/platform.h"
#include "run/corvel_run.h"
#include "run/sim_command.h"
#include "tests/sim_host.h"
#include "tests/sim_run.h"

namespace {

const std::string kHead = Lines({"", "Corvel version 09"});
const std::string kUsEcho =
    Lines({"The value of the TZ environment variable is", "     EST5EDT",
           "No summer time corrections included in TZ.", "Using North American rules by default.",
           "Your base time zone is -0500"});

TEST(ReadTZ, EchoOrUndefined) {
  SimConsole c(true);
  EXPECT_EQ(ReadTZ(c.platform, c.out), nullptr);
  EXPECT_EQ(c.Text(), "The value of the TZ environment variable is undefined\r\n");

  SimConsole empty(true);
  empty.state.tz = "";
  ASSERT_NE(ReadTZ(empty.platform, empty.out), nullptr);
  EXPECT_EQ(empty.Text(), "The value of the TZ environment variable is\r\n     \r\n");

  // Only the window of the value is echoed.
  SimConsole longer(true);
  const std::string value = std::string(70, 'A') + "5";
  longer.state.tz = value.c_str();
  ASSERT_NE(ReadTZ(longer.platform, longer.out), nullptr);
  EXPECT_EQ(longer.Text(),
            "The value of the TZ environment variable is\r\n     " + std::string(64, 'A') + "\r\n");

  // Control characters in the value reach no terminal: made visible, the
  // window still counted in the value's own bytes; the line ends stay.
  SimConsole hostile(true);
  hostile.state.tz = "EST5\x1b[2J\r\nEDT";
  ASSERT_NE(ReadTZ(hostile.platform, hostile.out), nullptr);
  EXPECT_EQ(hostile.Text(),
            "The value of the TZ environment variable is\r\n     EST5\\033[2J\\015\\012EDT\r\n");
  SimConsole cut(true);
  const std::string controls = std::string(63, 'A') + "\x1b\x1b";
  cut.state.tz = controls.c_str();
  ASSERT_NE(ReadTZ(cut.platform, cut.out), nullptr);
  EXPECT_EQ(cut.Text(), "The value of the TZ environment variable is\r\n     " +
                            std::string(63, 'A') + "\\033\r\n");

  SimConsole quiet(false);
  quiet.state.tz = "EST5EDT";
  ASSERT_NE(ReadTZ(quiet.platform, quiet.out), nullptr);
  EXPECT_EQ(quiet.Text(), "");
}

LocalCalendarTime Local(int year, int month, int day, int hours, int minutes) {
  LocalCalendarTime t;
  FromDateTime(t, SimClock(year, month, day, hours, minutes));
  return t;
}

// The field moves the evidence only in the hour after a start read with
// the summer zone, or the hour before an end read with the winter zone, and
// only one way; any other field, or no shift, leaves it.
TEST(WeighZoneField, OnlyTheDoubtfulHourAndOnlyTheValuesZones) {
  ZoneSpec us;
  us.baseOffset = OffsetOfZone(300);
  us.summerShift = 60;
  us.startRule = kUsStartRule;
  us.endRule = kUsEndRule;
  ZoneSpec fixed = us;
  fixed.summerShift = 0;
  const LocalCalendarTime start = Local(2025, 3, 9, 2, 0);
  const LocalCalendarTime end = Local(2025, 11, 2, 2, 0);
  struct Case {
    const ZoneSpec* spec;
    LocalCalendarTime now;
    std::int32_t field;
    SeasonEvidence in;
    SeasonEvidence out;
  };
  const Case cases[] = {
      // The repeated hour read with the winter zone: the end has come.
      {&us, Local(2025, 11, 2, 1, 30), 300, {true, true}, {true, false}},
      {&us, Local(2025, 11, 2, 1, 0), 300, {true, true}, {true, false}},
      // A minute earlier the end is more than the shift ahead.
      {&us, Local(2025, 11, 2, 0, 59), 300, {true, true}, {true, true}},
      // Read with the summer zone: as it is.
      {&us, Local(2025, 11, 2, 1, 30), 240, {true, true}, {true, true}},
      // The skipped hour read with the summer zone: the start has not come.
      {&us, Local(2025, 3, 9, 2, 30), 240, {true, true}, {false, true}},
      {&us, Local(2025, 3, 9, 2, 59), 240, {true, true}, {false, true}},
      {&us, Local(2025, 3, 9, 3, 0), 240, {true, true}, {true, true}},
      // Any other field, or a shift of 0: unchanged.
      {&us, Local(2025, 3, 9, 2, 30), 0, {true, true}, {true, true}},
      {&us, Local(2025, 11, 2, 1, 30), -1, {true, true}, {true, true}},
      {&fixed, Local(2025, 11, 2, 1, 30), 300, {true, true}, {true, true}},
  };
  for (const Case& c : cases) {
    const SeasonEvidence got = WeighZoneField(c.in, *c.spec, c.now, start, end, c.field);
    EXPECT_EQ(got.startCome, c.out.startCome)
        << c.now.dayOfYear << " " << c.now.minuteOfDay << " field " << c.field;
    EXPECT_EQ(got.endAhead, c.out.endAhead)
        << c.now.dayOfYear << " " << c.now.minuteOfDay << " field " << c.field;
  }
}

TEST(Run, TypicalInteractiveRun) {
  const SimRun run = RunOnSim("EST5EDT", SimClock(2025, 7, 15, 10, 30, 0, 0, 300));
  EXPECT_EQ(run.Output(),
            kHead +
                Lines({"The current time zone setting is -0500",
                       "It is now 10:30, Tuesday 15 Jul 2025"}) +
                kUsEcho +
                Lines({"You are now on summer time", "Time zone has been set to -0400",
                       "Summer time  ends  at 02:00, Sunday 2 Nov 2025",
                       "Summer time starts at 02:00, Sunday 8 Mar 2026"}));
  EXPECT_EQ(run.state.clock.timezone, 240);
  EXPECT_EQ(run.state.clockWrites, 1U);
  EXPECT_EQ(run.status, 0);
}

// corvel as its main builds it: the run on the platform made of a host.
// The same report and zone as on the simulated platform, the zone written
// once through the host, the section that sets it run time-critical with
// the signals held, and the scheduling and the mask given back after.
TEST(Run, OnTheHostPlatformAsCorvelIsBuilt) {
  const SimRun expected = RunOnSim("EST5EDT", SimClock(2025, 7, 15, 10, 30, 0, 0, 300));
  SimHost sim;
  sim.now = 1752593400;  // 2025-07-15 15:30:00 UTC: 10:30 by the zone of -0500
  sim.zone = 300;
  sim.environment["TZ"] = "EST5EDT";
  sim.terminal = true;
  const Host host = sim.MakeHost();
  PlatformState state;
  EXPECT_EQ(RunCorvel(MakeHostPlatform(host, state)), expected.status);
  EXPECT_EQ(sim.output, expected.Output());
  EXPECT_EQ(sim.zoneWrites, std::vector<std::int32_t>{240});
  EXPECT_EQ(sim.priorities, (std::vector<Priority>{Priority::TimeCritical, Priority::Regular}));
  EXPECT_EQ(sim.signalsHeld, 0);
  EXPECT_FALSE(sim.maskLost);
  EXPECT_EQ(sim.errors, "");
}

TEST(Run, DetachedRunSetsTheSameZoneQuietly) {
  const SimRun run = RunOnSim("EST5EDT", SimClock(2025, 7, 15, 10, 30, 0, 0, 300), true);
  EXPECT_EQ(run.Output(), kHead + Lines({"The current time zone setting is -0500"}));
  EXPECT_EQ(run.state.clock.timezone, 240);
  EXPECT_EQ(run.status, 0);
}

// The season and the next two transitions, at and around each transition.
TEST(Run, SeasonAndTransitionOrder) {
  struct Case {
    const char* tz;
    DATETIME clock;
    std::int16_t zone;
    const char* offset;  // the zone as the report shows it
    const char* season;
    const char* first;
    const char* second;
  };
  const char* aus = "AEST-10AEDT,10,1,0,7200,4,1,0,10800,3600";
  const Case cases[] = {
      {"EST5EDT", SimClock(2025, 3, 9, 2, 0, 59, 99), 240, "-0400", "summer",
       "Summer time  ends  at 02:00, Sunday 2 Nov 2025",
       "Summer time starts at 02:00, Sunday 8 Mar 2026"},
      {"EST5EDT", SimClock(2025, 3, 9, 1, 59, 59, 99), 300, "-0500", "winter",
       "Summer time starts at 02:00, Sunday 9 Mar 2025",
       "Summer time  ends  at 02:00, Sunday 2 Nov 2025"},
      {"EST5EDT", SimClock(2025, 11, 2, 2, 0), 300, "-0500", "winter",
       "Summer time starts at 02:00, Sunday 8 Mar 2026",
       "Summer time  ends  at 02:00, Sunday 1 Nov 2026"},
      {"EST5EDT", SimClock(2025, 11, 2, 1, 59), 240, "-0400", "summer",
       "Summer time  ends  at 02:00, Sunday 2 Nov 2025",
       "Summer time starts at 02:00, Sunday 8 Mar 2026"},
      {"EST5EDT", SimClock(2025, 12, 19, 12, 0), 300, "-0500", "winter",
       "Summer time starts at 02:00, Sunday 8 Mar 2026",
       "Summer time  ends  at 02:00, Sunday 1 Nov 2026"},
      {"EST5EDT", SimClock(2025, 1, 15, 12, 0), 300, "-0500", "winter",
       "Summer time starts at 02:00, Sunday 9 Mar 2025",
       "Summer time  ends  at 02:00, Sunday 2 Nov 2025"},
      {aus, SimClock(2025, 1, 15, 12, 0), -660, "+1100", "summer",
       "Summer time  ends  at 03:00, Sunday 6 Apr 2025",
       "Summer time starts at 02:00, Sunday 5 Oct 2025"},
      {aus, SimClock(2025, 6, 10, 12, 0), -600, "+1000", "winter",
       "Summer time starts at 02:00, Sunday 5 Oct 2025",
       "Summer time  ends  at 03:00, Sunday 5 Apr 2026"},
      {aus, SimClock(2025, 10, 5, 2, 0), -660, "+1100", "summer",
       "Summer time  ends  at 03:00, Sunday 5 Apr 2026",
       "Summer time starts at 02:00, Sunday 4 Oct 2026"},
      {aus, SimClock(2025, 4, 6, 3, 0), -600, "+1000", "winter",
       "Summer time starts at 02:00, Sunday 5 Oct 2025",
       "Summer time  ends  at 03:00, Sunday 5 Apr 2026"},
      // European rules: last Sundays of March and October (2026: 29 Mar, 25 Oct).
      {"CET-1CEST,3,-1,0,7200,10,-1,0,10800,3600", SimClock(2026, 12, 16, 15, 30), -60, "+0100",
       "winter", "Summer time starts at 02:00, Sunday 28 Mar 2027",
       "Summer time  ends  at 03:00, Sunday 31 Oct 2027"},
      {"CET-1CEST,3,-1,0,7200,10,-1,0,10800,3600", SimClock(2026, 6, 1, 0, 0), -120, "+0200",
       "summer", "Summer time  ends  at 03:00, Sunday 25 Oct 2026",
       "Summer time starts at 02:00, Sunday 28 Mar 2027"},
      // A shift of 0 still decides the season; the zone is the base zone.
      {"EST5EDT,3,2,0,7200,11,1,0,7200,0", SimClock(2025, 7, 1, 0, 0), 300, "-0500", "summer",
       "Summer time  ends  at 02:00, Sunday 2 Nov 2025",
       "Summer time starts at 02:00, Sunday 8 Mar 2026"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz);
    SCOPED_TRACE(std::to_string(c.clock.month) + "/" + std::to_string(c.clock.day));
    const SimRun run = RunOnSim(c.tz, c.clock);
    const std::string out = run.Output();
    const std::string season = "You are now on " + std::string(c.season) + " time";
    const std::string set = "Time zone has been set to " + std::string(c.offset);
    const std::size_t at = out.find(season);
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.substr(at), Lines({season.c_str(), set.c_str(), c.first, c.second}));
    EXPECT_EQ(run.state.clock.timezone, c.zone);
    EXPECT_EQ(run.status, 0);
  }
}

// The zone field tells a repeated or skipped hour's readings apart: the
// local time read is UTC less that field.
TEST(Run, ZoneFieldDecidesTheDoubtfulHours) {
  struct Case {
    const char* tz;
    const char* season;
    const char* first;  // the next transition line
    DATETIME clock;     // with the zone field before the run
    std::int16_t zone;
  };
  const char* eu = "CET-1CEST,3,-1,0,7200,10,-1,0,10800,3600";
  const char* au = "AEST-10AEDT,10,1,0,7200,4,1,0,10800,3600";
  const Case cases[] = {
      // The repeated hour: first pass in summer time, second in winter time.
      {"EST5EDT", "winter", "Summer time starts at 02:00, Sunday 8 Mar 2026",
       SimClock(2025, 11, 2, 1, 30, 0, 0, 300), 300},
      {"EST5EDT", "summer", "Summer time  ends  at 02:00, Sunday 2 Nov 2025",
       SimClock(2025, 11, 2, 1, 30, 0, 0, 240), 240},
      {"EST5EDT", "winter", "Summer time starts at 02:00, Sunday 8 Mar 2026",
       SimClock(2025, 11, 2, 1, 0, 0, 0, 300), 300},
      {"EST5EDT", "summer", "Summer time  ends  at 02:00, Sunday 2 Nov 2025",
       SimClock(2025, 11, 2, 0, 59, 0, 0, 300), 240},
      // The skipped hour read with the summer zone is a winter moment.
      {"EST5EDT", "winter", "Summer time starts at 02:00, Sunday 9 Mar 2025",
       SimClock(2025, 3, 9, 2, 30, 0, 0, 240), 300},
      {"EST5EDT", "summer", "Summer time  ends  at 02:00, Sunday 2 Nov 2025",
       SimClock(2025, 3, 9, 3, 0, 0, 0, 240), 240},
      {"EST5EDT", "winter", "Summer time starts at 02:00, Sunday 9 Mar 2025",
       SimClock(2025, 3, 9, 2, 59, 0, 0, 240), 300},
      // Any other zone field: the plain comparison.
      {"EST5EDT", "summer", "Summer time  ends  at 02:00, Sunday 2 Nov 2025",
       SimClock(2025, 11, 2, 1, 30, 0, 0, 0), 240},
      {"EST5EDT", "summer", "Summer time  ends  at 02:00, Sunday 2 Nov 2025",
       SimClock(2025, 3, 9, 2, 30, 0, 0, -1), 240},
      // Europe: the repeated hour is 02:00 to 03:00 local.
      {eu, "winter", "Summer time starts at 02:00, Sunday 28 Mar 2027",
       SimClock(2026, 10, 25, 2, 10, 0, 0, -60), -60},
      {eu, "summer", "Summer time  ends  at 03:00, Sunday 25 Oct 2026",
       SimClock(2026, 10, 25, 2, 10, 0, 0, -120), -120},
      // Southern hemisphere: the end in April, the start in October.
      {au, "winter", "Summer time starts at 02:00, Sunday 5 Oct 2025",
       SimClock(2025, 4, 6, 2, 30, 0, 0, -600), -600},
      {au, "winter", "Summer time starts at 02:00, Sunday 5 Oct 2025",
       SimClock(2025, 10, 5, 2, 30, 0, 0, -660), -600},
      // A two-hour shift and an end at midnight: "now moved on" crosses the
      // year's end.
      {"X0Y,3,0,1,0,12,0,31,82800,7200", "winter", "Summer time starts at 00:00, Sunday 1 Mar 2026",
       SimClock(2025, 12, 31, 22, 30, 0, 0, 0), 0},
      {"X0Y,3,0,1,0,12,0,31,82800,7200", "summer",
       "Summer time  ends  at 23:00, Wednesday 31 Dec 2025",
       SimClock(2025, 12, 31, 22, 30, 0, 0, -120), -120},
      // A start just after midnight on 1 January: "now moved back" crosses
      // into the year before.
      {"X0Y,1,0,1,1800,6,0,1,0,3600", "winter", "Summer time starts at 00:30, Thursday 1 Jan 2026",
       SimClock(2026, 1, 1, 0, 45, 0, 0, -60), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tz) + " " + std::to_string(c.clock.month) + "/" +
                 std::to_string(c.clock.day) + " " + std::to_string(c.clock.hours) + ":" +
                 std::to_string(c.clock.minutes) + " zone " + std::to_string(c.clock.timezone));
    const SimRun run = RunOnSim(c.tz, c.clock);
    const std::string out = run.Output();
    const std::string season = "You are now on " + std::string(c.season) + " time\r\n";
    EXPECT_NE(out.find(season), std::string::npos) << out;
    EXPECT_NE(out.find(c.first), std::string::npos) << out;
    EXPECT_EQ(run.state.clock.timezone, c.zone);
  }
}

TEST(Run, UndefinedTzLeavesTheClock) {
  const SimRun run = RunOnSim(nullptr, SimClock(2025, 7, 15, 10, 30));
  EXPECT_EQ(run.Output(),
            kHead + Lines({"The current time zone setting is undefined",
                           "It is now 10:30, Tuesday 15 Jul 2025",
                           "The value of the TZ environment variable is undefined",
                           "Errors detected.  Please correct TZ string and try again."}));
  EXPECT_EQ(run.state.clockWrites, 0U);
  EXPECT_EQ(run.state.traceSize, 1U);  // the one reading
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.state.errorSize, 0U);  // the report has said it

  const SimRun quiet = RunOnSim(nullptr, SimClock(2025, 7, 15, 10, 30), true);
  EXPECT_EQ(quiet.Output(), kHead + Lines({"The current time zone setting is undefined"}));
  EXPECT_EQ(std::string(quiet.state.error, quiet.state.errorSize),
            "corvel: TZ is undefined; the time zone was not set\n");
  EXPECT_EQ(quiet.status, 2);
}

TEST(Run, BadRuleParameterLeavesTheClock) {
  const SimRun run =
      RunOnSim("EST5EDT,13,2,0,7200,11,1,0,7200,3600", SimClock(2025, 7, 15, 10, 30, 0, 0, 300));
  const std::string out = run.Output();
  EXPECT_NE(out.find("ERROR in parameter 2, value 13.  Legal values are 1 to 12\r\n"
                     "Errors detected.  Please correct TZ string and try again.\r\n"),
            std::string::npos);
  EXPECT_EQ(out.find("Your base time zone"), std::string::npos);
  EXPECT_EQ(run.state.clockWrites, 0U);
  EXPECT_EQ(run.status, 2);

  const SimRun quiet =
      RunOnSim("EST5EDT,13,2,0,7200,11,1,0,7200", SimClock(2025, 7, 15, 10, 30, 0, 0, 300), true);
  EXPECT_EQ(quiet.Output(),
            kHead + Lines({"The current time zone setting is -0500",
                           "ERROR in parameter 10, missing value.  Legal values are 0 to 86399"}));
  EXPECT_EQ(std::string(quiet.state.error, quiet.state.errorSize),
            "corvel: TZ is in error; the time zone was not set\n");
  EXPECT_EQ(quiet.status, 2);
}

TEST(Run, DisabledRulesLeaveTheClock) {
  for (const char* tz : {"JST-9JDT,4,1,0,0,4,1,0,0,3600", "EST5EDT,3,0,9,7200,3,2,0,7200,3600"}) {
    SCOPED_TRACE(tz);
    const SimRun run = RunOnSim(tz, SimClock(2025, 7, 15, 10, 30));
    const std::string out = run.Output();
    const std::string disabled = "Summer time adjustments are disabled.\r\n";
    ASSERT_GE(out.size(), disabled.size());
    EXPECT_EQ(out.substr(out.size() - disabled.size()), disabled);
    EXPECT_EQ(run.state.clock.timezone, -1);
    EXPECT_EQ(run.state.clockWrites, 0U);
  }
  EXPECT_NE(RunOnSim("JST-9JDT,4,1,0,0,4,1,0,0,3600", SimClock(2025, 7, 15, 10, 30))
                .Output()
                .find("Your base time zone is +0900\r\nSummer time adjustments are disabled.\r\n"),
            std::string::npos);
  // In 2026 the same rules differ (start 9 March, end 8 March): summer
  // spans the turn of the year and the run goes on.
  EXPECT_EQ(RunOnSim("EST5EDT,3,0,9,7200,3,2,0,7200,3600", SimClock(2026, 7, 15, 10, 30))
                .state.clock.timezone,
            240);
}

TEST(Run, ZoneAlreadySetIsReportedButNotWritten) {
  const SimRun run = RunOnSim("EST5EDT", SimClock(2025, 7, 15, 10, 30, 0, 0, 240));
  EXPECT_NE(run.Output().find("Time zone has been set to -0400\r\n"), std::string::npos);
  EXPECT_EQ(run.state.clockWrites, 0U);
}

// A zone that cannot be set is reported to everyone and ends with status 1.
TEST(Run, RefusedZone) {
  const std::string range = "Time zone could not be set to +54708: out of range\r\n";
  SimRun run = RunOnSim("X-546:8Y", SimClock(2025, 7, 15, 10, 30, 0, 0, 300));
  EXPECT_NE(run.Output().find("Your base time zone is +54608\r\nYou are now on summer time\r\n" +
                              range + "Summer time  ends  at "),
            std::string::npos);
  EXPECT_EQ(run.state.clock.timezone, 300);
  EXPECT_EQ(run.status, 1);

  run = RunOnSim("X-546:8Y", SimClock(2025, 7, 15, 10, 30, 0, 0, 300), true);
  EXPECT_EQ(run.Output(), kHead + Lines({"The current time zone setting is -0500"}) + range);
  EXPECT_EQ(std::string(run.state.error, run.state.errorSize),
            "corvel: Time zone could not be set to +54708: out of range\n");
  EXPECT_EQ(run.status, 1);

  // In winter the zone fits the record but not the kernel, which takes 15
  // hours either way at most.
  run = RunOnSim("X-546:8Y", SimClock(2025, 1, 15, 10, 30, 0, 0, 300), true);
  EXPECT_EQ(run.state.clock.timezone, 300);
  EXPECT_EQ(std::string(run.state.error, run.state.errorSize),
            "corvel: Time zone could not be set to +54608: out of range\n");
  EXPECT_EQ(run.status, 1);
  run = RunOnSim("X-15Y,1,0,1,0,1,0,1,60,0", SimClock(2025, 1, 15, 10, 30, 0, 0, 300), true);
  EXPECT_EQ(run.state.clock.timezone, -900);
  EXPECT_EQ(run.status, 0);
  run = RunOnSim("X-15:01Y,1,0,1,0,1,0,1,60,0", SimClock(2025, 1, 15, 10, 30, 0, 0, 300), true);
  EXPECT_EQ(run.state.clock.timezone, 300);
  EXPECT_EQ(run.status, 1);

  SimRun refused;
  refused.state.tz = "EST5EDT";
  refused.state.clock = SimClock(2025, 7, 15, 10, 30, 0, 0, 300);
  refused.state.detached = true;
  refused.state.refusal = "Operation not permitted";
  refused.status = RunCorvel(MakeSimPlatform(refused.state));
  EXPECT_EQ(refused.Output(),
            kHead + Lines({"The current time zone setting is -0500",
                           "Time zone could not be set to -0400: Operation not permitted"}));
  EXPECT_EQ(std::string(refused.state.error, refused.state.errorSize),
            "corvel: Time zone could not be set to -0400: Operation not permitted\n");
  EXPECT_EQ(refused.status, 1);
}

TEST(Run, OutOfRangeBaseZoneIsAnError) {
  const SimRun run = RunOnSim("X547Y", SimClock(2025, 7, 15, 10, 30, 0, 0, 300));
  EXPECT_NE(run.Output().find("     X547Y\r\nERROR IN TZ STRING: Base time zone is out of range\r\n"
                              "No summer time corrections included in TZ.\r\n"),
            std::string::npos);
  EXPECT_EQ(run.state.clockWrites, 0U);
  EXPECT_EQ(run.status, 2);
}

TEST(Run, OutputToAFileIsTheSameBytes) {
  SimRun run;
  run.state.tz = "EST5EDT";
  run.state.clock = SimClock(2025, 7, 15, 10, 30, 0, 0, 300);
  run.state.outputKind = OutputKind::File;
  RunCorvel(MakeSimPlatform(run.state));
  const SimRun stream = RunOnSim("EST5EDT", SimClock(2025, 7, 15, 10, 30, 0, 0, 300));
  EXPECT_EQ(run.Output(), stream.Output());
  EXPECT_LT(run.state.outputCalls, stream.state.outputCalls);
}

}  // namespace

// corvel-sim on the simulated host: its settings from the environment, the
// run's report to standard output, the run's own errors and the clock line
// to standard error, and each refusal with its status.
TEST(RunSimulated, SettingsAndStreamsOnTheSimulatedHost) {
  SetProgramName("corvel-sim");
  const std::string tz = "EST5EDT,3,2,0,7200,11,1,0,7200,3600";
  const struct {
    const char* name;
    std::map<std::string, std::string> environment;
    int outputError;
    int status;
    std::vector<std::string> lines;
    std::string errors;    // what standard error ends with
    std::string reported;  // what the report holds ("" for no report)
  } cases[] = {
      {"no clock: the usage too",
       {{"TZ", tz}},
       0,
       kExitBadSimSetting,
       {"corvel-sim: CORVEL_SIM_CLOCK is not set: it gives the simulated clock's local date and "
        "time, as in CORVEL_SIM_CLOCK='2027-03-14 02:30' TZ=EST5EDT corvel-sim"},
       kSimUsage,
       ""},
      {"a clock that is no date",
       {{"CORVEL_SIM_CLOCK", "2027-02-30 12:00"}},
       0,
       kExitBadSimSetting,
       {"corvel-sim: CORVEL_SIM_CLOCK: expected a valid date and time, YYYY-MM-DD "
        "HH:MM[:SS[.hh]]"},
       "",
       ""},
      {"a zone out of range",
       {{"CORVEL_SIM_CLOCK", "2027-07-01 12:00"}, {"CORVEL_SIM_ZONE", "40000"}},
       0,
       kExitBadSimSetting,
       {"corvel-sim: CORVEL_SIM_ZONE: expected an integer from -32768 to 32767"},
       "",
       ""},
      {"detached neither 0 nor 1",
       {{"CORVEL_SIM_CLOCK", "2027-07-01 12:00"}, {"CORVEL_SIM_DETACHED", "yes"}},
       0,
       kExitBadSimSetting,
       {"corvel-sim: CORVEL_SIM_DETACHED: expected 0 or 1"},
       "",
       ""},
      {"summer: the zone set, the clock line last",
       {{"CORVEL_SIM_CLOCK", "2027-07-01 12:00"}, {"TZ", tz}},
       0,
       0,
       {},
       "clock 2027-07-01 12:00:00.00 zone 240 writes 1\n",
       tz},
      {"standard output fails: said, the status says the report was lost",
       {{"CORVEL_SIM_CLOCK", "2027-07-01 12:00"}, {"TZ", tz}},
       EPIPE,
       kExitReportLost,
       {std::string("corvel-sim: standard output: write error: ") + std::strerror(EPIPE)},
       "clock 2027-07-01 12:00:00.00 zone 240 writes 1\n",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimHost sim;
    sim.environment = c.environment;
    sim.outputError = c.outputError;
    const Host host = sim.MakeHost();
    EXPECT_EQ(RunSimulated(host), c.status) << sim.output;
    EXPECT_EQ(sim.lines, c.lines);
    EXPECT_TRUE(sim.errors.ends_with(c.errors)) << sim.errors;
    if (c.reported.empty()) {
      EXPECT_EQ(sim.output, "");
    } else {
      EXPECT_NE(sim.output.find(c.reported), std::string::npos) << sim.output;
    }
    EXPECT_STREQ(ProgramName(), "corvel-sim");
  }
}

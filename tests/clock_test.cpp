/*
 * Runs ReadClock and SetSystemZone on a simulated platform and checks both the clock they leave
 * and the calls they make. A SimState holds the clock record, the number of writes and the trace
 * of calls; MakeSimPlatform ties a Platform to it, so the tests read the outcome from the same
 * state. Order matters in the trace: the clock is read and written only after the must-complete
 * section is entered and the priority raised, and both are undone in reverse.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/sim_run.h"

namespace {

// Copies just the recorded part of the trace, so that a whole sequence can be compared at once.
std::vector<SimCall> Trace(const SimState& s) {
  return {s.trace, s.trace + s.traceSize};
}

TEST(ReadClock, ZoneAndMoment) {
  for (const int zone : {-1, 300, -60, 0}) {
    SimState s;
    s.clock = SimClock(2025, 7, 15, 10, 29, 59, 99, zone);
    const Platform p = MakeSimPlatform(s);
    CalendarTime now;
    // 7 is none of the zones tried, so ReadClock has to write the output, even for -1 and 0.
    std::int32_t read = 7;
    ReadClock(p, now, read);
    EXPECT_EQ(read, zone);
    EXPECT_EQ(now.year, 2025U);
    EXPECT_EQ(now.dayOfYear, 195U);
    EXPECT_EQ(now.minuteOfDay, 629U);
    EXPECT_EQ(now.weekday, 2U);
  }
}

TEST(SetSystemZone, WritesTheZoneInsideAGuardedSection) {
  SimState s;
  s.clock = SimClock(2025, 7, 15, 10, 30, 12, 34, -1);
  const Platform p = MakeSimPlatform(s);
  EXPECT_EQ(SetSystemZone(p, 300), nullptr);
  EXPECT_EQ(s.clockWrites, 1U);
  EXPECT_EQ(s.clock.timezone, 300);
  // Date and time are written back exactly as read.
  const DATETIME expected = SimClock(2025, 7, 15, 10, 30, 12, 34, 300);
  EXPECT_EQ(s.clock.hundredths, expected.hundredths);
  EXPECT_EQ(s.clock.seconds, expected.seconds);
  EXPECT_EQ(s.clock.day, expected.day);
  EXPECT_EQ(Trace(s),
            (std::vector<SimCall>{SimCall::EnterMustComplete, SimCall::PriorityTimeCritical,
                                  SimCall::GetDateTime, SimCall::SetDateTime,
                                  SimCall::PriorityRegular, SimCall::ExitMustComplete}));
}

TEST(SetSystemZone, SameZoneWritesNothingButStillGuards) {
  SimState s;
  s.clock = SimClock(2025, 7, 15, 10, 30, 0, 0, 240);
  const Platform p = MakeSimPlatform(s);
  // The current zone is known only after the read inside the section, so even a call that changes
  // nothing enters and leaves it.
  EXPECT_EQ(SetSystemZone(p, 240), nullptr);
  EXPECT_EQ(s.clockWrites, 0U);
  EXPECT_EQ(Trace(s), (std::vector<SimCall>{SimCall::EnterMustComplete,
                                            SimCall::PriorityTimeCritical, SimCall::GetDateTime,
                                            SimCall::PriorityRegular, SimCall::ExitMustComplete}));
}

TEST(SetSystemZone, RefusalsLeaveTheClockAndCloseTheSection) {
  SimState s;
  s.clock = SimClock(2025, 7, 15, 10, 30, 0, 0, 300);
  s.refusal = "Operation not permitted";
  const Platform p = MakeSimPlatform(s);
  EXPECT_STREQ(SetSystemZone(p, 240), "Operation not permitted");
  EXPECT_EQ(s.clock.timezone, 300);
  // A refused write must still leave the section.
  EXPECT_EQ(Trace(s).back(), SimCall::ExitMustComplete);

  SimState range;
  range.clock = s.clock;
  const Platform q = MakeSimPlatform(range);
  EXPECT_STREQ(SetSystemZone(q, -32769), "out of range");
  EXPECT_STREQ(SetSystemZone(q, 32768), "out of range");
  EXPECT_EQ(range.traceSize, 0U);  // nothing entered, nothing written
  // Within the record's range, the simulated kernel refuses what Linux does:
  // more than 15 hours either way.
  EXPECT_STREQ(SetSystemZone(q, -32768), "out of range");
  EXPECT_STREQ(SetSystemZone(q, 901), "out of range");
  EXPECT_STREQ(SetSystemZone(q, -901), "out of range");
  EXPECT_EQ(range.clock.timezone, 300);
  // 900 minutes is exactly 15 hours, the last value accepted on either side.
  EXPECT_EQ(SetSystemZone(q, -900), nullptr);
  EXPECT_EQ(range.clock.timezone, -900);
  EXPECT_EQ(SetSystemZone(q, 900), nullptr);
  EXPECT_EQ(range.clock.timezone, 900);
}

}  // namespace

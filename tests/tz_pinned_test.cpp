// SPDX-License-Identifier: MIT
// A TZ value pinned in the environment or /etc/default/corvel: how it is
// read, and what the admin is told when it cannot be.
#include <gtest/gtest.h>

#include <string>

#include "tz/advice.h"
#include "tz/posix_value.h"

namespace {

constexpr UtcTime kNow{1798761600};  // 2027-01-01 00:00 UTC

TEST(ReadPinned, OwnConvertedCannotSayOrInvalid) {
  struct Case {
    const char* value;
    ValueFault fault;
    PinnedKind kind;  // without a fault
    const char* out;  // the converted value, or the reason
  };
  constexpr ValueFault kNone = ValueFault::None;
  constexpr ValueFault kCannotSay = ValueFault::NotExpressible;
  constexpr ValueFault kInvalid = ValueFault::NotPosix;
  constexpr PinnedKind kOwn = PinnedKind::Own;
  constexpr PinnedKind kConverted = PinnedKind::Converted;
  const Case cases[] = {
      // corvel's own form, with its rule part: as it is.
      {"EST5EDT,3,2,0,7200,11,1,0,7200,3600", kNone, kOwn, ""},
      // A POSIX value, read as the C library reads it.
      {"EST5EDT", kNone, kConverted, "EST5EDT,3,2,0,7200,11,1,0,7200,3600"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", kNone, kConverted, "CET-1CEST,3,-1,0,7200,10,-1,0,10800,3600"},
      {"<+04>-4", kNone, kConverted, "STD-4STD,1,0,1,0,1,0,1,60,0"},
      // Valid POSIX that neither the value for good nor the year's can say.
      {"XST5XDT,M3.2.0/2:00:30,M11.1.0", kCannotSay, kConverted,
       "a change of offset at a time with seconds"},
      // Two equal rules: summer time all year but for an hour, to the C
      // library; no value for good or for the year says that.
      {"EST5EDT,M3.2.0,M3.2.0", kCannotSay, kConverted,
       "the year's two changes fall at one local time, which corvel reads as no summer time"},
      // Neither form.
      {"Europe/Berlin", kInvalid, kConverted, "neither corvel's grammar nor a POSIX TZ value"},
      {"CET-1CEST,M13.5.0,M10.5.0/3", kInvalid, kConverted,
       "neither corvel's grammar nor a POSIX TZ value"},
      // Nothing but numbers after the comma is corvel's form, never read as
      // POSIX day numbers: cut short, it is refused.
      {"garbage,,", kInvalid, kOwn, "corvel's form, in error"},
      {"EST5EDT,3,2", kInvalid, kOwn, "corvel's form, in error"},
      {"XST5XDT,59,300", kInvalid, kOwn, "corvel's form, in error"},
  };
  for (const Case& c : cases) {
    char buffer[160];
    Text out = MakeText(buffer);
    PinnedKind kind = PinnedKind::Own;
    const Fault fault = ReadPinned(c.value, kNow, out, kind);
    EXPECT_EQ(fault.kind, c.fault) << c.value;
    if (Failed(fault)) {
      ASSERT_NE(fault.reason, nullptr) << c.value;
      EXPECT_STREQ(fault.reason, c.out) << c.value;
    } else {
      EXPECT_EQ(kind, c.kind) << c.value;
      EXPECT_STREQ(out.data, c.kind == PinnedKind::Converted ? c.out : "") << c.value;
    }
  }
}

TEST(Advice, ProblemAndNextStep) {
  struct Case {
    const char* value;
    const char* problem;
    const char* next;
  };
  const Case cases[] = {
      {"Europe/Berlin", "TZ=Europe/Berlin is a zone name, not a TZ value",
       "corvel-tz Europe/Berlin prints its value; or leave TZ out to follow the system zone"},
      {":Europe/Berlin", "TZ=:Europe/Berlin is a zone name, not a TZ value",
       "corvel-tz Europe/Berlin prints its value; or leave TZ out to follow the system zone"},
      {"UTC", "TZ=UTC is a zone name, not a TZ value",
       "corvel-tz UTC prints its value; or leave TZ out to follow the system zone"},
      {"EST5EDT,13,2,0,7200,11,1,0,7200,3600",
       "TZ=EST5EDT,13,2,0,7200,11,1,0,7200,3600 is not a value corvel can read",
       "see why with TZ='EST5EDT,13,2,0,7200,11,1,0,7200,3600' "
       "CORVEL_SIM_CLOCK='2027-01-01 00:00' corvel-sim"},
      {"it's", "TZ=it's is a zone name, not a TZ value",
       "corvel-tz 'it'\\''s' prints its value; or leave TZ out to follow the system zone"},
      // A command in the advice is quoted word by word for the shell.
      {"it's;rm -rf /", "TZ=it's;rm -rf / is a zone name, not a TZ value",
       "corvel-tz 'it'\\''s;rm -rf /' prints its value; or leave TZ out to follow the system zone"},
      {"EST5EDT,3,2\x1b[2J", "TZ=EST5EDT,3,2\\033[2J is not a valid POSIX TZ value",
       "see why with corvel-tz --posix $'EST5EDT,3,2\\033[2J'"},
      // Neither a zone name nor corvel's form: a POSIX value in error,
      // which corvel-tz --posix explains.
      {"a'5", "TZ=a'5 is not a valid POSIX TZ value", "see why with corvel-tz --posix 'a'\\''5'"},
      {"CET-1CEST,M13.5.0,M10.5.0/3",
       "TZ=CET-1CEST,M13.5.0,M10.5.0/3 is not a valid POSIX TZ value",
       "see why with corvel-tz --posix 'CET-1CEST,M13.5.0,M10.5.0/3'"},
      // corvel's form cut short: how many numbers it has of the nine.
      {"EST5EDT,3,2",
       "TZ=EST5EDT,3,2 has 2 of the 9 numbers of corvel's rule part (two rules of month, week, "
       "day and seconds, then the shift)",
       "see why with TZ='EST5EDT,3,2' CORVEL_SIM_CLOCK='2027-01-01 00:00' corvel-sim"},
      {"garbage,,",
       "TZ=garbage,, has 0 of the 9 numbers of corvel's rule part (two rules of month, week, "
       "day and seconds, then the shift)",
       "see why with TZ='garbage,,' CORVEL_SIM_CLOCK='2027-01-01 00:00' corvel-sim"},
  };
  for (const Case& c : cases) {
    char buffer[600];
    Text line = MakeText(buffer);
    AppendValueProblem(line, c.value);
    EXPECT_STREQ(line.data, c.problem);
    Rewind(line, 0);
    AppendValueNextStep(line, c.value, kNow);
    EXPECT_STREQ(line.data, c.next);
  }
}

// A name shaped as a zone that the database does not hold: said so, and
// not sent to corvel-tz, which would fail the same way.
TEST(Advice, NoSuchZone) {
  char buffer[600];
  Text line = MakeText(buffer);
  AppendValueProblem(line, ":garbage", "/usr/share/zoneinfo");
  EXPECT_STREQ(line.data, "TZ=:garbage: no zone named garbage in /usr/share/zoneinfo");
  Rewind(line, 0);
  AppendValueNextStep(line, ":garbage", kNow, "/usr/share/zoneinfo");
  EXPECT_STREQ(line.data,
               "leave TZ out to follow the system zone, or write a TZ value "
               "(corvel-tz ZONE prints a zone's)");
  EXPECT_STREQ(ZoneNameOf(":Europe/Berlin"), "Europe/Berlin");
  EXPECT_EQ(ZoneNameOf("EST5EDT,M3.2.0,M11.1.0"), nullptr);
}

}  // namespace

// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "report/console.h"
#include "report/datetime_display.h"
#include "report/tz_notes.h"
#include "tests/sim_run.h"

namespace {

// Checks the exact bytes that the report's writers put out: numbers, zone offsets, bounded
// strings, dates and notes on a TZ value. Most tests pass a lambda to Written, which runs it on a
// fresh SimConsole, flushes and returns the text, so no output carries over between cases. The
// flush has to come before the text is read, since a console may still hold bytes back. The
// buffering test and the last notes test build their own consoles, because they need to choose the
// output kind or the interactive flag.
std::string Written(const std::function<void(Console&)>& write) {
  SimConsole c;
  write(c.out);
  FlushOutput(c.out);
  return c.Text();
}

TEST(NumberWriters, WriteCardinal) {
  // Covers both ends of the unsigned 32-bit range, and 10, whose trailing zero must survive.
  const std::pair<std::uint32_t, const char*> cases[] = {
      {0, "0"}, {7, "7"}, {2009, "2009"}, {4294967295U, "4294967295"}, {10, "10"}};
  for (const auto& [n, text] : cases) {
    // The init-capture copies n, since a structured binding cannot be captured by plain name
    // before C++20.
    EXPECT_EQ(Written([n = n](Console& o) { WriteCardinal(o, n); }), text) << n;
  }
}

TEST(NumberWriters, WriteTwoDigitsAndDigit) {
  const std::pair<std::uint32_t, const char*> cases[] = {
      {7, "07"}, {0, "00"}, {59, "59"}, {10, "10"}};
  for (const auto& [n, text] : cases) {
    EXPECT_EQ(Written([n = n](Console& o) { WriteTwoDigits(o, n); }), text) << n;
  }
  EXPECT_EQ(Written([](Console& o) { WriteDigit(o, 9); }), "9");
}

TEST(NumberWriters, WriteInteger) {
  // INT32_MIN has no positive counterpart in 32 bits, so a writer that simply negated its argument
  // would overflow on it.
  const std::pair<std::int32_t, const char*> cases[] = {{-5, "-5"},
                                                        {0, "0"},
                                                        {3600, "3600"},
                                                        {-86399, "-86399"},
                                                        {INT32_MAX, "2147483647"},
                                                        {INT32_MIN, "-2147483648"}};
  for (const auto& [i, text] : cases) {
    EXPECT_EQ(Written([i = i](Console& o) { WriteInteger(o, i); }), text) << i;
  }
}

// Minutes west become hours and minutes with the sign turned round: 300 is 5 hours, so "-0500",
// and -330 is "+0530". Zero takes the minus sign. The hours grow past two digits when needed: 5999
// is 99:59, 6000 is 100:00, and -34208, beyond 16 bits, is 570:08.
TEST(NumberWriters, WriteOffset) {
  // The kernel's minutes west, as the report shows them.
  const std::pair<std::int32_t, const char*> cases[] = {
      {300, "-0500"},     {240, "-0400"},    {0, "-0000"},      {1, "-0001"},     {-60, "+0100"},
      {-330, "+0530"},    {-1, "+0001"},     {5999, "-9959"},   {6000, "-10000"}, {-6000, "+10000"},
      {-32768, "+54608"}, {32767, "-54607"}, {-34208, "+57008"}};
  for (const auto& [z, text] : cases) {
    EXPECT_EQ(Written([z = z](Console& o) { WriteOffset(o, OffsetOfZone(z)); }), text) << z;
  }
}

TEST(WriteString, StopsAtNulOrBound) {
  // The bound of 6 spans both strings, so only the first NUL can end the output at "ab".
  const char twoStrings[] = {'a', 'b', '\0', 'c', 'd', '\0'};
  // With no terminator here, the bound alone keeps the read inside the array.
  const char noNul[] = {'w', 'x', 'y', 'z'};
  const std::string seventy(70, 'q');
  EXPECT_EQ(Written([&](Console& o) { WriteString(o, twoStrings, 6); }), "ab");
  EXPECT_EQ(Written([&](Console& o) { WriteString(o, noNul, 4); }), "wxyz");
  EXPECT_EQ(Written([&](Console& o) { WriteString(o, seventy.c_str(), 64); }),
            std::string(64, 'q'));
  EXPECT_EQ(Written([&](Console& o) { WriteString(o, "abc", 0); }), "");
  EXPECT_EQ(Written([](Console& o) { WriteString(o, "literal"); }), "literal");
}

TEST(TextStream, EveryLineFeedGetsCarriageReturn) {
  EXPECT_EQ(Written([](Console& o) { WriteLine(o); }), "\r\n");
  EXPECT_EQ(Written([](Console& o) { WriteString(o, "a\nb"); }), "a\r\nb");
}

// A file collects bytes and hands them over at each line end or when full;
// anything else gets each call's bytes at once.
TEST(TextStream, BufferingFollowsTheKindOfOutput) {
  SimConsole file(true, OutputKind::File);
  WriteString(file.out, "abc");
  WriteCardinal(file.out, 42);
  EXPECT_EQ(file.state.outputCalls, 0U);
  WriteLine(file.out);
  // The text, the number and the line end all go out in a single call.
  EXPECT_EQ(file.state.outputCalls, 1U);
  EXPECT_EQ(file.Text(), "abc42\r\n");
  const std::string long300(300, 'x');
  // The line end has emptied the buffer, so these 300 bytes fill it once and the remainder waits
  // for the flush.
  WriteString(file.out, long300.c_str(), 300);
  EXPECT_EQ(file.state.outputCalls, 2U);  // the full buffer
  FlushOutput(file.out);
  EXPECT_EQ(file.state.outputCalls, 3U);
  EXPECT_EQ(file.Text(), "abc42\r\n" + long300);

  SimConsole stream(true, OutputKind::Stream);
  WriteString(stream.out, "abc");
  WriteCardinal(stream.out, 42);
  // One call for each write, with no flush needed before the text is read.
  EXPECT_EQ(stream.state.outputCalls, 2U);
  WriteString(stream.out, long300.c_str(), 300);
  EXPECT_EQ(stream.state.outputCalls, 4U);  // 256 then 44
  EXPECT_EQ(stream.Text(), "abc42" + long300);
}

TEST(WriteDateTime, ReportForm) {
  struct Case {
    LocalCalendarTime t;
    const char* text;
  };
  // Days count from 0 at 1 January and weekdays from 0 at Sunday. Day 66 of 2009 is 8 March, as
  // January and February take 59 days; day 59 of the leap year 2012 is 29 February. Minute 1439 is
  // 23:59.
  const Case cases[] = {
      {{2009, 66, 120, 0}, "02:00, Sunday 8 Mar 2009"},
      {{2009, 304, 120, 0}, "02:00, Sunday 1 Nov 2009"},
      {{2011, 364, 1439, 6}, "23:59, Saturday 31 Dec 2011"},
      {{2010, 0, 5, 5}, "00:05, Friday 1 Jan 2010"},
      {{2012, 59, 0, 3}, "00:00, Wednesday 29 Feb 2012"},
      {{2025, 195, 630, 2}, "10:30, Tuesday 15 Jul 2025"},
      // The weekday shown is the record's own, not worked out from the date.
      {{2025, 195, 630, 4}, "10:30, Thursday 15 Jul 2025"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Written([&](Console& o) { WriteDateTime(o, c.t); }), c.text);
  }
}

// The value argument brings its own leading comma and wording, because a missing value has no
// number to show.
std::string Error(int number, const char* value, const char* lo, const char* hi) {
  return std::string("ERROR in parameter ") + std::to_string(number) + value +
         ".  Legal values are " + lo + " to " + hi + "\r\n";
}

TEST(TzNotes, ParameterLineWording) {
  EXPECT_EQ(Written([](Console& out) {
              ReportParameterError(out, 2, 13, 1, 12);
              ReportParameterError(out, 7, -5, -4, 4);
              ReportParameterError(out, 10, MissingValue, 0, 86399);
            }),
            Error(2, ", value 13", "1", "12") + Error(7, ", value -5", "-4", "4") +
                Error(10, ", missing value", "0", "86399"));
}

// Every kind of note, as the parse of a value gives them, in order; a run
// without a terminal hears only of the missing shift.
TEST(TzNotes, EachKindInOrderAndOnlyTheMissingShiftWhenDetached) {
  const std::string defaults =
      "No summer time corrections included in TZ.\r\nUsing North American rules by default.\r\n";
  const std::string tooLong = "ERROR IN TZ STRING: TZ is longer than 64 characters\r\n";
  struct Case {
    std::string tz;
    std::string interactive;
    std::string detached;
  };
  // Parameters are numbered from 2 after the zone names, so the fourth case's 13 is parameter 2
  // and the absent last one is 10. The legal range can depend on the parameter before: 4 follows a
  // 2 and allows 0 to 6, while 8 follows a 0 and allows 1 to 31. In the last case the 5 lies past
  // the 64-character window, so the base zone counts as non-numeric.
  const Case cases[] = {
      {"EST5EDT", defaults, ""},
      {"EST", "ERROR IN TZ STRING: Base time zone is non-numeric\r\n" + defaults, ""},
      {"X547Y", "ERROR IN TZ STRING: Base time zone is out of range\r\n" + defaults, ""},
      {"EST5EDT,13,2,7,7200,11,0,0,90000",
       Error(2, ", value 13", "1", "12") + Error(4, ", value 7", "0", "6") +
           Error(8, ", value 0", "1", "31") + Error(9, ", value 90000", "0", "86399") +
           Error(10, ", missing value", "0", "86399"),
       Error(10, ", missing value", "0", "86399")},
      {std::string(64, 'A') + "5EDT",
       "ERROR IN TZ STRING: Base time zone is non-numeric\r\n" + defaults + tooLong, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz);
    ZoneSpec spec;
    TzNotes notes;
    ParseZoneSpec(c.tz, spec, &notes);
    // One parse serves both runs: the notes hold everything found, and the choice of what to show
    // is made only on writing.
    for (const bool interactive : {true, false}) {
      SimConsole console(interactive);
      WriteTzNotes(console.out, notes);
      FlushOutput(console.out);
      EXPECT_EQ(console.Text(), interactive ? c.interactive : c.detached);
    }
  }
}

}  // namespace

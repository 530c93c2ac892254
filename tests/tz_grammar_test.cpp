// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>

#include "tz/grammar.h"

namespace {

// The notes of a parse, one token each, in order: the tables below read as
// the report's lines would, without depending on their wording.
std::string Describe(const TzNotes& notes, bool interactive) {
  std::string out;
  for (std::size_t i = 0; i < notes.count; ++i) {
    const TzNote& n = notes.notes[i];
    if (!interactive && !n.always) {
      continue;
    }
    switch (n.kind) {
      case TzNoteKind::BaseOutOfRange:
        out += "[base out of range]";
        break;
      case TzNoteKind::BaseNonNumeric:
        out += "[base non-numeric]";
        break;
      case TzNoteKind::DefaultRules:
        out += "[default rules]";
        break;
      case TzNoteKind::TooLong:
        out += "[too long]";
        break;
      case TzNoteKind::Parameter:
        out += "[" + std::to_string(n.parameter) +
               (n.value == MissingValue ? std::string(" missing") : " " + std::to_string(n.value)) +
               " " + std::to_string(n.lo) + ".." + std::to_string(n.hi) + "]";
        break;
    }
  }
  return out;
}

const std::string kDefaultLines = "[default rules]";

struct Parsed {
  bool result;
  ZoneSpec spec;
  std::string text;  // the notes
};

// Fields start at a sentinel so that a field the parse left alone shows.
constexpr std::int32_t kUntouched = 12345;

Parsed Parse(const char* tz, bool interactive = true) {
  Parsed p{false, {}, {}};
  p.spec.baseOffset = OffsetOfZone(kUntouched);
  p.spec.summerShift = kUntouched;
  TzNotes notes;
  p.result = ParseZoneSpec(tz, p.spec, &notes);
  p.text = Describe(notes, interactive);
  return p;
}

// A parameter's note: ", value V" or ", missing value", as the report says.
std::string Error(int number, const char* value, const char* lo, const char* hi) {
  const std::string v = value;
  const std::string shown = v == ", missing value" ? std::string(" missing")
                                                   : " " + v.substr(std::string(", value ").size());
  return "[" + std::to_string(number) + shown + " " + lo + ".." + hi + "]";
}

void ExpectRule(const TransitionRule& r, std::int32_t month, std::int32_t week, std::int32_t day,
                std::int32_t seconds) {
  EXPECT_EQ(r.month, month);
  EXPECT_EQ(r.week, week);
  EXPECT_EQ(r.day, day);
  EXPECT_EQ(r.seconds, seconds);
}

TEST(ParseZoneSpec, ValidValues) {
  struct Case {
    const char* tz;
    std::int32_t base, shift;  // minutes west, minutes ahead
    TransitionRule start, end;
    bool defaults;
  };
  const TransitionRule usStart{3, 2, 0, 7200}, usEnd{11, 1, 0, 7200};
  const Case cases[] = {
      {"EST5EDT", 300, 60, usStart, usEnd, true},
      {"EST5EDT,", 300, 60, usStart, usEnd, true},
      {"EST5EDT,3,2,0,7200,11,1,0,7200,3600", 300, 60, usStart, usEnd, false},
      {"CET-1CEST,3,-1,0,7200,10,-1,0,10800,3600",
       -60,
       60,
       {3, -1, 0, 7200},
       {10, -1, 0, 10800},
       false},
      {"IST-5:30", -330, 60, usStart, usEnd, true},
      {"GMT0", 0, 60, usStart, usEnd, true},
      {"5", 300, 60, usStart, usEnd, true},
      {"EST5EDT4", 300, 60, usStart, usEnd, true},
      {"EST5:-30", 270, 60, usStart, usEnd, true},
      {"EST-5:-30", -270, 60, usStart, usEnd, true},
      {"EST5:75", 375, 60, usStart, usEnd, true},
      {"EST5:", 300, 60, usStart, usEnd, true},
      {"EST5:00:30EDT", 300, 60, usStart, usEnd, true},
      {"EST+5EDT", 300, 60, usStart, usEnd, true},
      // A sign may stand for the comma; a lone sign is 0; trailing text is ignored.
      {"X0Y,3-1,0,7200,10,-,5,0,3600,junk", 0, 60, {3, -1, 0, 7200}, {10, 0, 5, 0}, false},
      {"X0Y,1,-4,6,0,12,4,0,86399,0", 0, 0, {1, -4, 6, 0}, {12, 4, 0, 86399}, false},
      {"X0Y,3,0,1,0,3,0,31,0,29", 0, 0, {3, 0, 1, 0}, {3, 0, 31, 0}, false},
      {"X0Y,3,0,1,0,3,0,31,0,30", 0, 1, {3, 0, 1, 0}, {3, 0, 31, 0}, false},
      {"X0Y,3,0,1,0,3,0,31,0,1799", 0, 30, {3, 0, 1, 0}, {3, 0, 31, 0}, false},
      {"X0Y,3,0,1,0,3,0,31,0,86399", 0, 1440, {3, 0, 1, 0}, {3, 0, 31, 0}, false},
      {"X546:7Y", 32767, 60, usStart, usEnd, true},
      {"X-546:8Y", -32768, 60, usStart, usEnd, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz);
    const Parsed p = Parse(c.tz);
    EXPECT_TRUE(p.result);
    EXPECT_EQ(p.text, c.defaults ? kDefaultLines : "");
    EXPECT_EQ(MinutesWest(p.spec.baseOffset), c.base);
    EXPECT_EQ(p.spec.summerShift, c.shift);
    ExpectRule(p.spec.startRule, c.start.month, c.start.week, c.start.day, c.start.seconds);
    ExpectRule(p.spec.endRule, c.end.month, c.end.week, c.end.day, c.end.seconds);
  }
}

TEST(ParseZoneSpec, ErrorLinesInOrder) {
  const std::string allMissing =
      Error(2, ", missing value", "1", "12") + Error(3, ", missing value", "-4", "4") +
      Error(4, ", missing value", "0", "6") + Error(5, ", missing value", "0", "86399") +
      Error(6, ", missing value", "1", "12") + Error(7, ", missing value", "-4", "4") +
      Error(8, ", missing value", "0", "6") + Error(9, ", missing value", "0", "86399") +
      Error(10, ", missing value", "0", "86399");
  const std::string nonNumeric = "[base non-numeric]";
  const std::string outOfRange = "[base out of range]";
  const std::pair<const char*, std::string> cases[] = {
      {"EST5EDT,13,2,7,7200,11,0,0,90000",
       Error(2, ", value 13", "1", "12") + Error(4, ", value 7", "0", "6") +
           Error(8, ", value 0", "1", "31") + Error(9, ", value 90000", "0", "86399") +
           Error(10, ", missing value", "0", "86399")},
      {"EST,3,2,0,7200,11,1,0,7200,3600", nonNumeric},
      {"EST", nonNumeric + kDefaultLines},
      {"", nonNumeric + kDefaultLines},
      {"EST-X,3", nonNumeric + allMissing},
      {"EST5EDT,,", allMissing},
      {"EST5EDT,3, 2,0,7200,11,1,0,7200,3600", Error(3, ", missing value", "-4", "4") +
                                                   Error(4, ", missing value", "0", "6") +
                                                   allMissing.substr(allMissing.find("[5 "))},
      {"EST5EDT,3,2,0,7200,11,1,0,7200,+3600", Error(10, ", missing value", "0", "86399")},
      {"EST5EDT,3,2,0,7200,11,1,0,7200,86400", Error(10, ", value 86400", "0", "86399")},
      {"EST5EDT,0,-5,-1,-1,11,0,32,86400,0",
       Error(2, ", value 0", "1", "12") + Error(3, ", value -5", "-4", "4") +
           Error(4, ", value -1", "0", "6") + Error(5, ", value -1", "0", "86399") +
           Error(8, ", value 32", "1", "31") + Error(9, ", value 86400", "0", "86399")},
      {"EST5EDT,3,,,7200,11,1,0,7200,3600",
       Error(3, ", missing value", "-4", "4") + Error(4, ", missing value", "0", "6")},
      // Hours beyond what the clock's zone field can hold.
      {"X547Y", outOfRange + kDefaultLines},
      {"X-546:9Y,3,2,0,7200,11,1,0,7200,99999",
       outOfRange + Error(10, ", value 99999", "0", "86399")},
      {"X99999999999999999999Y", outOfRange + kDefaultLines},
  };
  for (const auto& [tz, lines] : cases) {
    SCOPED_TRACE(tz);
    const Parsed p = Parse(tz);
    EXPECT_FALSE(p.result);
    EXPECT_EQ(p.text, lines);
  }
}

TEST(ParseZoneSpec, FieldsWrittenOnFailure) {
  // Non-numeric base: baseOffset untouched, rules and shift still read.
  Parsed p = Parse("EST,3,2,0,7200,11,1,0,7200,3600");
  EXPECT_EQ(MinutesWest(p.spec.baseOffset), kUntouched);
  EXPECT_EQ(p.spec.summerShift, 60);
  ExpectRule(p.spec.startRule, 3, 2, 0, 7200);

  // Missing shift: summerShift untouched, absent fields hold MissingValue.
  p = Parse("EST5EDT,13,2,7,7200,11,0,0,90000");
  EXPECT_EQ(MinutesWest(p.spec.baseOffset), 300);
  EXPECT_EQ(p.spec.summerShift, kUntouched);
  ExpectRule(p.spec.startRule, 13, 2, 7, 7200);
  ExpectRule(p.spec.endRule, 11, 0, 0, 90000);
  p = Parse("EST5EDT,,");
  ExpectRule(p.spec.endRule, MissingValue, MissingValue, MissingValue, MissingValue);

  // An out-of-range shift is still converted and stored.
  p = Parse("EST5EDT,3,2,0,7200,11,1,0,7200,2147483647");
  EXPECT_EQ(p.spec.summerShift, 35791394);

  // Out-of-range base: not written.
  p = Parse("X547Y");
  EXPECT_EQ(MinutesWest(p.spec.baseOffset), kUntouched);
}

TEST(ParseZoneSpec, DetachedWritesOnlyTheMissingShiftLine) {
  EXPECT_EQ(Parse("EST5EDT,13,2,7,7200,11,0,0,90000", false).text,
            Error(10, ", missing value", "0", "86399"));
  EXPECT_EQ(Parse("EST", false).text, "");
  EXPECT_EQ(Parse("X547Y,,", false).text, Error(10, ", missing value", "0", "86399"));
}

TEST(ReadNumber, SaturatesAndConsumesEveryDigit) {
  const std::pair<const char*, std::int32_t> cases[] = {{"2147483647x", 2147483647},
                                                        {"2147483648x", 2147483647},
                                                        {"99999999999999999999x", 2147483647},
                                                        {"-99999999999999999999x", -2147483647},
                                                        {"+12x", 12},
                                                        {"-x", 0},
                                                        {"x", 0},
                                                        {"007x", 7}};
  for (const auto& [text, value] : cases) {
    Cursor c{text, 0};
    EXPECT_EQ(ReadNumber(c), value) << text;
    EXPECT_EQ(Current(c), 'x') << text;
  }
}

// The parse sees a window of 64 characters; the rest reads as the end.
TEST(ParseZoneSpec, AParseThatReachesThe64thCharacterIsAnError) {
  const std::string window = "[too long]";
  const std::string berlinRules = ",3,-1,0,7200,10,-1,0,10800,3600";
  // Exactly 64 characters: all of it is read.
  const std::string fits = "CET-1" + std::string(64 - 5 - berlinRules.size(), 'S') + berlinRules;
  ASSERT_EQ(fits.size(), 64U);
  Parsed p = Parse(fits.c_str());
  EXPECT_TRUE(p.result);
  EXPECT_EQ(p.spec.summerShift, 60);
  EXPECT_EQ(p.text, "");

  // 67: the Berlin rules with a longer summer name would read a shift of 3
  // minutes in place of an hour.
  const std::string berlin = "CET-1" + std::string(31, 'S') + berlinRules;
  ASSERT_EQ(berlin.size(), 67U);
  p = Parse(berlin.c_str());
  EXPECT_FALSE(p.result);
  EXPECT_EQ(p.text, window);

  // The digit at position 63 is read; the summer name runs past the window.
  const std::string name63(63, 'A');
  p = Parse((name63 + "5EDT,3,2,0,7200,11,1,0,7200,3600").c_str());
  EXPECT_FALSE(p.result);
  EXPECT_EQ(p.text, kDefaultLines + window);

  // A 64-character zone name: nothing numeric inside the window.
  p = Parse((std::string(64, 'A') + "5EDT").c_str());
  EXPECT_FALSE(p.result);
  EXPECT_EQ(p.text, "[base non-numeric]" + kDefaultLines + window);

  // Rules cut off by the window: the shift beyond it is missing too.
  const std::string rules = "EST5EDT" + std::string(36, 'x') + ",3,2,0,7200,11,1,0,7200,3600";
  p = Parse(rules.c_str());
  EXPECT_FALSE(p.result);
  EXPECT_EQ(p.text, Error(10, ", missing value", "0", "86399") + window);

  // Whatever follows a complete parse inside the window is not looked at.
  p = Parse(("EST5EDT,3,2,0,7200,11,1,0,7200,3600" + std::string(40, ' ')).c_str());
  EXPECT_TRUE(p.result);
}

}  // namespace

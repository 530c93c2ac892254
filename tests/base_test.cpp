// SPDX-License-Identifier: MIT
// The base room: the bounded text every line is built in.
#include "base/text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Text, KeepsWhatFitsAndRemembersTheRest) {
  char buffer[8];
  Text t = MakeText(buffer);
  Append(t, "abcdef");
  EXPECT_FALSE(t.overflow);
  Append(t, "ghij");
  EXPECT_TRUE(t.overflow);
  EXPECT_STREQ(t.data, "abcdefg");  // one byte kept for the NUL
  Rewind(t, 3);
  EXPECT_FALSE(t.overflow);
  EXPECT_STREQ(t.data, "abc");
  Append(t, "xyz", 2);
  EXPECT_STREQ(t.data, "abcxy");
}

TEST(Text, Numbers) {
  struct Case {
    void (*append)(Text&);
    const char* text;
  };
  const Case cases[] = {
      {[](Text& t) { AppendUnsigned(t, 0); }, "0"},
      {[](Text& t) { AppendUnsigned(t, 4294967295U); }, "4294967295"},
      {[](Text& t) { AppendSigned(t, INT64_MIN); }, "-9223372036854775808"},
      {[](Text& t) { AppendSigned(t, -7); }, "-7"},
      {[](Text& t) { AppendPadded(t, 7, 3); }, "007"},
      {[](Text& t) { AppendPadded(t, 12345, 2); }, "12345"},
      {[](Text& t) { AppendOffset(t, 300); }, "-0500"},
      {[](Text& t) { AppendOffset(t, -330); }, "+0530"},
      {[](Text& t) { AppendOffset(t, 0); }, "-0000"},
      {[](Text& t) { AppendOffset(t, -32768); }, "+54608"},
  };
  for (const Case& c : cases) {
    char buffer[32];
    Text t = MakeText(buffer);
    c.append(t);
    EXPECT_STREQ(t.data, c.text);
  }
}

// Every message names a value the same way, cut at the same length.
TEST(AppendTzAssignment, CutAtTheShownLength) {
  char buffer[200];
  Text t = MakeText(buffer);
  AppendTzAssignment(t, "EST5EDT");
  EXPECT_STREQ(t.data, "TZ=EST5EDT");
  Rewind(t, 0);
  const std::string longValue(150, 'x');
  AppendTzAssignment(t, longValue.c_str());
  EXPECT_EQ(std::string(t.data), "TZ=" + std::string(kShownValue, 'x'));
}

TEST(ParseUnsigned, DigitsUpToSixtyFourBits) {
  struct Case {
    const char* text;
    unsigned long long value;
    bool ok;
    char rest;
  };
  const Case cases[] = {
      {"0", 0, true, '\0'},
      {"42:7", 42, true, ':'},
      {"18446744073709551615", 18446744073709551615ULL, true, '\0'},
      {"18446744073709551616", 0, false, '\0'},
      {"", 0, false, '\0'},
      {"-1", 0, false, '\0'},
  };
  for (const Case& c : cases) {
    unsigned long long value = 99;
    const char* rest = ParseUnsigned(c.text, value);
    EXPECT_EQ(rest != nullptr, c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
      EXPECT_EQ(*rest, c.rest) << c.text;
    }
  }
}

}  // namespace

// SPDX-License-Identifier: MIT
// The base room: the bounded text every line is built in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include "base/divide.h"
#include "base/text.h"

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

// A text with no buffer takes nothing and says so; one that is full keeps
// its NUL.
TEST(Text, NoRoomAtAll) {
  Text none;
  Append(none, "");
  EXPECT_FALSE(none.overflow);
  Append(none, "x");
  EXPECT_TRUE(none.overflow);
  EXPECT_EQ(none.size, 0U);
  char buffer[4];
  Text t = MakeText(buffer);
  Append(t, "abc");
  EXPECT_FALSE(t.overflow);
  Append(t, "d");
  EXPECT_TRUE(t.overflow);
  EXPECT_STREQ(t.data, "abc");
}

// Room at the end, written in place: all of it or none, the NUL after it
// kept; a text with no buffer has none.
TEST(Text, RoomForBytesWrittenInPlace) {
  struct Case {
    std::size_t count;
    const char* text;  // after "abc" and the room filled with '#'; nullptr: no room
  };
  // Eight bytes: "abc", the room, and the NUL's.
  const Case cases[] = {
      {0, "abc"}, {1, "abc#"}, {4, "abc####"}, {5, nullptr}, {SIZE_MAX, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    char buffer[8];
    Text t = MakeText(buffer);
    Append(t, "abc");
    char* const room = AppendRoom(t, c.count);
    if (c.text == nullptr) {
      EXPECT_EQ(room, nullptr);
      EXPECT_TRUE(t.overflow);
      EXPECT_STREQ(t.data, "abc");
      continue;
    }
    ASSERT_EQ(room, buffer + 3);
    EXPECT_EQ(t.size, 3 + c.count);
    EXPECT_EQ(buffer[t.size], '\0');
    for (std::size_t i = 0; i < c.count; ++i) {
      room[i] = '#';
    }
    EXPECT_FALSE(t.overflow);
    EXPECT_STREQ(t.data, c.text);
  }
  Text none;
  EXPECT_EQ(AppendRoom(none, 0), nullptr);
  EXPECT_TRUE(none.overflow);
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
      {[](Text& t) { AppendOffset(t, 300, OffsetForm::Extended); }, "-05:00"},
      {[](Text& t) { AppendOffset(t, -345, OffsetForm::Extended); }, "+05:45"},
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

TEST(FindText, FirstPlaceOrNone) {
  const struct {
    const char* text;
    const char* part;
    int at;  // -1: not found
  } cases[] = {
      {"../usr/share/zoneinfo/Europe/Berlin", "zoneinfo/", 13},
      {"zoneinfo/", "zoneinfo/", 0},
      {"zoneinf", "zoneinfo/", -1},
      {"a..b..", "..", 1},
      {"a.b", "..", -1},
      {"", "x", -1},
      {"abc", "", 0},
      {"OnCalendar=2027-03-28 01:00:00 UTC\n", "2027-03-28 01:00:00", 11},
  };
  for (const auto& c : cases) {
    const char* found = FindText(c.text, c.part);
    EXPECT_EQ(found == nullptr ? -1 : static_cast<int>(found - c.text), c.at)
        << c.text << " / " << c.part;
  }
}

// The division a 32-bit MIPS build gives the compiler for 64-bit numbers:
// the edges as C++ divides them, and random pairs held to the identity
// dividend = quotient * divisor + remainder, which holds whatever division
// the CPU has.
TEST(Divide, AsCppDividesAtTheEdges) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const struct {
    std::int64_t dividend, divisor, quotient, remainder;
  } cases[] = {
      {7, 2, 3, 1},
      {-7, 2, -3, -1},
      {7, -2, -3, 1},
      {-7, -2, 3, -1},
      {0, 5, 0, 0},
      {kMax, 1, kMax, 0},
      {kMin, 1, kMin, 0},
      {kMin, -2, std::int64_t{1} << 62, 0},
      {kMin, kMax, -1, -1},
      {kMax, kMin, 0, kMax},
      {-1, kMin, 0, -1},
      // Seconds past 2106, beyond 32 bits: the long way.
      {std::int64_t{4398046511104}, 86400, 50903316, 8704},
      {-std::int64_t{4398046511104}, 86400, -50903316, -8704},
      {std::int64_t{1} << 32, (std::int64_t{1} << 32) + 1, 0, std::int64_t{1} << 32},
      {(std::int64_t{1} << 40) + 3, std::int64_t{1} << 33, 128, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DivideSigned(c.dividend, c.divisor), c.quotient) << c.dividend << " / " << c.divisor;
    EXPECT_EQ(RemainderSigned(c.dividend, c.divisor), c.remainder)
        << c.dividend << " % " << c.divisor;
  }
  const Quotient top = DivideUnsigned(~std::uint64_t{0}, 10);
  EXPECT_EQ(top.quotient, 1844674407370955161U);
  EXPECT_EQ(top.remainder, 5U);
  static_assert(DivideSigned(-146097, 400) == -365);
}

TEST(Divide, QuotientTimesDivisorPlusRemainder) {
  std::mt19937_64 random(20261219);
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t dividend = random() >> (random() % 64);
    const std::uint64_t divisor = (random() >> (random() % 64)) | 1U;
    const Quotient q = DivideUnsigned(dividend, divisor);
    ASSERT_LT(q.remainder, divisor) << dividend << " / " << divisor;
    ASSERT_EQ(q.quotient * divisor + q.remainder, dividend) << dividend << " / " << divisor;
    // No overflow in the product: the quotient is at most dividend / divisor.
    ASSERT_LE(q.quotient, dividend) << dividend << " / " << divisor;
  }
}

// Bytes from outside as a terminal may show them: controls, DEL, C1 and
// bytes that are not UTF-8 as octal escapes; printable text and UTF-8 as
// they are; applied twice, the same.
TEST(AppendVisible, ControlsEscapedTextKept) {
  const std::pair<std::string, std::string> cases[] = {
      {"EST5EDT", "EST5EDT"},
      {"a\x1b[31mred", "a\\033[31mred"},
      {"tab\there\nline\r", "tab\\011here\\012line\\015"},
      {"del\x7f", "del\\177"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"csi\xc2\x9b"
       "2J",
       "csi\\302\\2332J"},                 // U+009B, the C1 CSI
      {"latin1 \xfc", "latin1 \\374"},     // not UTF-8
      {"cut \xe2\x82", "cut \\342\\202"},  // a sequence cut short
      {"back\\slash", "back\\slash"},
  };
  for (const auto& [input, shown] : cases) {
    char buffer[128];
    Text t = MakeText(buffer);
    AppendVisible(t, input.c_str());
    EXPECT_EQ(std::string(t.data), shown) << input;
    char again[128];
    Text twice = MakeText(again);
    AppendVisible(twice, t.data);
    EXPECT_STREQ(twice.data, t.data);
  }
  char buffer[32];
  Text bounded = MakeText(buffer);
  AppendVisible(bounded, "\x1b\x1b\x1b", 2);
  EXPECT_STREQ(bounded.data, "\\033\\033");
}

// Words of a suggested command: a shell reads each back as it was.
TEST(AppendShellWord, EachWordReadBackAsItWas) {
  const std::pair<std::string, std::string> cases[] = {
      {"Europe/Berlin", "Europe/Berlin"},
      {"EST5EDT,M3.2.0,M11.1.0", "EST5EDT,M3.2.0,M11.1.0"},
      {"it's;rm -rf /", "'it'\\''s;rm -rf /'"},
      {"<+04>-4", "'<+04>-4'"},
      {"$(reboot)", "'$(reboot)'"},
      {"", "''"},
      {"a\x1b[2Jb'c\\", "$'a\\033[2Jb\\'c\\\\'"},
  };
  for (const auto& [word, quoted] : cases) {
    char buffer[128];
    Text t = MakeText(buffer);
    AppendShellWord(t, word.c_str());
    EXPECT_EQ(std::string(t.data), quoted) << word;
    // bash and BusyBox ash read $'...'; the plain forms any POSIX shell.
    // The command goes by a file, which no other shell reads first.
    char script[] = "/tmp/corvel-word-XXXXXX";
    const int fd = mkstemp(script);
    ASSERT_GE(fd, 0);
    const std::string text = "printf %s " + std::string(t.data) + "\n";
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    FILE* shell = popen(("bash " + std::string(script)).c_str(), "r");
    ASSERT_NE(shell, nullptr);
    std::string back;
    char chunk[128];
    for (std::size_t n; (n = fread(chunk, 1, sizeof chunk, shell)) > 0;) {
      back.append(chunk, n);
    }
    EXPECT_EQ(pclose(shell), 0);
    unlink(script);
    EXPECT_EQ(back, word);
  }
}

}  // namespace

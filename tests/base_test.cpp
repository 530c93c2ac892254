// SPDX-License-Identifier: MIT
// The base room: the bounded text every line is built in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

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

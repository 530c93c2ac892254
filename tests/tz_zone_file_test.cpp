// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/every_zone.h"
#include "tests/sim_run.h"
#include "tests/zone_bytes.h"
#include "tests/zones.h"
#include "tz/convert.h"
#include "tz/grammar.h"
#include "tz/posix_tz.h"
#include "tz/tzif.h"

namespace {

// Every check here happens at this moment, whatever the clock says.
const std::int64_t kNow = 1798761600;  // 2027-01-01 00:00 UTC

struct Converted {
  bool ok;
  std::string text;  // the value, or the reason
};

Converted FromFooter(const std::string& footer) {
  PosixTz tz;
  if (Failed(ParsePosixTz(footer.data(), footer.size(), tz))) {
    return {false, "malformed"};
  }
  char buffer[160];
  Text out = MakeText(buffer);
  if (const Fault fault = ConvertPosixTz(tz, out); Failed(fault)) {
    return {false, fault.reason};
  }
  return {true, out.data};
}

TEST(ZoneFile, FootersAndTheirValues) {
  const std::pair<const char*, const char*> cases[] = {
      {"EST5EDT,M3.2.0,M11.1.0", "EST5EDT,3,2,0,7200,11,1,0,7200,3600"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", "CET-1CEST,3,-1,0,7200,10,-1,0,10800,3600"},
      {"GMT0BST,M3.5.0/1,M10.5.0", "GMT0BST,3,-1,0,3600,10,-1,0,7200,3600"},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", "AEST-10AEDT,10,1,0,7200,4,1,0,10800,3600"},
      {"ACST-9:30ACDT,M10.1.0,M4.1.0/3", "ACST-9:30ACDT,10,1,0,7200,4,1,0,10800,3600"},
      {"NST3:30NDT,M3.2.0,M11.1.0", "NST3:30NDT,3,2,0,7200,11,1,0,7200,3600"},
      {"<+1245>-12:45<+1345>,M9.5.0/2:45,M4.1.0/3:45", "STD-12:45DST,9,-1,0,9900,4,1,0,13500,3600"},
      // A 30-minute and a 2-hour shift.
      {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", "STD-10:30DST,10,1,0,7200,4,1,0,7200,1800"},
      {"XST3XDT1,M3.2.0,M11.1.0", "XST3XDT,3,2,0,7200,11,1,0,7200,7200"},
      // Summer time behind winter time: the seasons swapped.
      {"IST-1GMT0,M10.5.0,M3.5.0/1", "GMT0IST,3,-1,0,3600,10,-1,0,7200,3600"},
      // Fixed zones: a shift of 0 with distinct rules.
      {"JST-9", "JST-9JST,1,0,1,0,1,0,1,60,0"},
      {"<+0545>-5:45", "STD-5:45STD,1,0,1,0,1,0,1,60,0"},
      {"<-03>3", "STD3STD,1,0,1,0,1,0,1,60,0"},
      // Days of the year: Jn never counts 29 February; n only before March.
      {"XST5XDT,J60/1,J305", "XST5XDT,3,0,1,3600,11,0,1,7200,3600"},
      {"XST5XDT,0,58/0:30", "XST5XDT,1,0,1,7200,2,0,28,1800,3600"},
  };
  for (const auto& [footer, value] : cases) {
    SCOPED_TRACE(footer);
    const Converted c = FromFooter(footer);
    EXPECT_TRUE(c.ok) << c.text;
    EXPECT_EQ(c.text, value);
    ZoneSpec spec;
    EXPECT_TRUE(ParseZoneSpec(c.text.c_str(), spec)) << c.text;
  }
}

TEST(ZoneFile, RefusesWhatTheGrammarCannotSay) {
  const std::pair<const char*, const char*> cases[] = {
      {"IST-2IDT,M3.4.4/26,M10.5.0", "a transition time outside 0 to 24 hours"},
      {"<+13>-13<+14>,M9.1.6/24,M4.1.0", "a transition time outside 0 to 24 hours"},
      {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", "a transition time outside 0 to 24 hours"},
      {"XST5XDT,59,300", "a zero-based day on or after 1 March"},
      {"XST5XDT,J60,300", "a zero-based day on or after 1 March"},
      {"XST5XDT,M3.2.0/2:00:30,M11.1.0", "a transition time with seconds"},
      {"LMT0:01:15", "a UTC offset with seconds"},
      // Read by the grammar as no summer time at all, by the C library as
      // summer time all year but for an hour.
      {"EST5EDT,M3.2.0,M3.2.0",
       "its two rules are the same: summer time all year but for one span a year"},
      {"CET-1CEST,M10.5.0/3,M10.5.0/3",
       "its two rules are the same: summer time all year but for one span a year"},
  };
  for (const auto& [footer, reason] : cases) {
    SCOPED_TRACE(footer);
    const Converted c = FromFooter(footer);
    EXPECT_FALSE(c.ok);
    EXPECT_EQ(c.text, reason);
  }
  for (const char* bad :
       {"", "EST", "ES5", "EST5EDT,M3.2.0", "EST5EDT,M13.1.0,M11.1.0", "EST5EDT,M3.6.0,M11.1.0",
        "EST5EDT,M3.2.7,M11.1.0", "<EST5", "EST25", "EST5EDT,M3.2.0,M11.1.0,", "EST5EDT,J0,J1"}) {
    EXPECT_EQ(FromFooter(bad).text, "malformed") << bad;
  }
}

// A small version 2 file: header, an empty 32-bit block, a 64-bit block
// with the given transitions and types, and the footer.
std::string MakeTzif(const std::vector<std::pair<std::int64_t, std::uint8_t>>& transitions,
                     const std::vector<std::int32_t>& offsets, const std::string& footer,
                     char version = '2') {
  auto be = [](std::string& s, std::uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  auto header = [&](std::string& s, std::uint32_t timecnt, std::uint32_t typecnt) {
    s += "TZif";
    s += version;
    s += std::string(15, '\0');
    for (std::uint32_t count : {0U, 0U, 0U, timecnt, typecnt, 4U}) be(s, count, 4);
  };
  std::string s;
  header(s, 0, 1);
  s += std::string(6, '\0') + "XYZ";
  s += '\0';
  header(s, static_cast<std::uint32_t>(transitions.size()),
         static_cast<std::uint32_t>(offsets.size()));
  for (const auto& t : transitions) be(s, static_cast<std::uint64_t>(t.first), 8);
  for (const auto& t : transitions) s += static_cast<char>(t.second);
  for (std::int32_t o : offsets) {
    be(s, static_cast<std::uint32_t>(o), 4);
    s += '\0';
    s += '\0';
  }
  s += std::string("XYZ") + '\0';
  return s + "\n" + footer + "\n";
}

ValueFault Convert(const std::string& file, std::int64_t now, std::string& text) {
  char buffer[160];
  Text out = MakeText(buffer);
  const Fault fault =
      ConvertBytes(reinterpret_cast<const unsigned char*>(file.data()), file.size(), now, out);
  text = Failed(fault) ? fault.reason : out.data;
  return fault.kind;
}

std::int64_t Utc(int y, unsigned m, unsigned d, int h = 0, int min = 0) {
  using namespace std::chrono;
  return (sys_days{year{y} / month{m} / day{d}} + hours{h} + minutes{min}).time_since_epoch() /
         seconds{1};
}

TEST(ZoneFile, FileTransitionsMustFollowTheRules) {
  const std::string footer = "EST5EDT,M3.2.0,M11.1.0";
  const std::int64_t now = Utc(2026, 12, 16);
  std::string text;
  // The file's future transitions are the rules': converted.
  const std::string good =
      MakeTzif({{Utc(2027, 3, 14, 7), 1}, {Utc(2027, 11, 7, 6), 0}}, {-18000, -14400}, footer);
  EXPECT_EQ(Convert(good, now, text), ValueFault::None) << text;
  EXPECT_EQ(text, "EST5EDT,3,2,0,7200,11,1,0,7200,3600");
  // One of them a week off, a missing one, an extra one: refused.
  for (const auto& transitions : std::vector<std::vector<std::pair<std::int64_t, std::uint8_t>>>{
           {{Utc(2027, 3, 21, 7), 1}, {Utc(2027, 11, 7, 6), 0}},
           {{Utc(2027, 3, 14, 7), 1}, {Utc(2027, 11, 7, 6), 0}, {Utc(2028, 11, 5, 6), 1}},
           {{Utc(2027, 3, 14, 7), 1}, {Utc(2027, 6, 1, 7), 0}, {Utc(2027, 11, 7, 6), 0}}}) {
    EXPECT_EQ(Convert(MakeTzif(transitions, {-18000, -14400}, footer), now, text),
              ValueFault::NotExpressible);
    EXPECT_EQ(text, "the file's own transitions from now on do not follow its rules");
  }
  // The offset in force now disagrees with the rules.
  EXPECT_EQ(
      Convert(MakeTzif({{Utc(2026, 1, 1), 1}, {Utc(2027, 3, 14, 7), 1}}, {-18000, -14400}, footer),
              now, text),
      ValueFault::NotExpressible);
  // A transition centuries ahead cannot be checked: refused, and at once.
  EXPECT_EQ(Convert(MakeTzif({{Utc(2027, 3, 14, 7), 1}, {std::int64_t{1} << 59, 0}},
                             {-18000, -14400}, footer),
                    now, text),
            ValueFault::NotExpressible);
  EXPECT_EQ(text, "transitions too far ahead to check");
  // A transition that changes the name only is no change.
  EXPECT_EQ(Convert(MakeTzif({{Utc(2027, 1, 1), 2}, {Utc(2027, 3, 14, 7), 1}},
                             {-18000, -14400, -18000}, footer),
                    now, text),
            ValueFault::None)
      << text;
  // Version 1: no footer, no rules for the future.
  EXPECT_EQ(Convert(MakeTzif({}, {0}, "", '\0').substr(0, 44 + 6 + 4), now, text),
            ValueFault::NotExpressible);
  // A malformed footer is a damaged file.
  EXPECT_EQ(Convert(MakeTzif({}, {0}, "EST5EDT,M3"), now, text), ValueFault::NotAZoneFile);
}

TEST(ZoneFile, DamagedFilesAreRefusedWithoutReadingOutOfBounds) {
  std::string text;
  const std::string good = MakeTzif({{Utc(2027, 3, 14, 7), 1}, {Utc(2027, 11, 7, 6), 0}},
                                    {-18000, -14400}, "EST5EDT,M3.2.0,M11.1.0");
  const std::int64_t now = Utc(2026, 12, 16);
  ASSERT_EQ(Convert(good, now, text), ValueFault::None) << text;
  // Truncated at every length: a copy of exactly that many bytes, so that
  // the sanitizers see any read beyond it.
  for (std::size_t n = 0; n < good.size(); ++n) {
    const std::vector<unsigned char> cut(good.begin(), good.begin() + static_cast<long>(n));
    char buffer[160];
    Text out = MakeText(buffer);
    EXPECT_EQ(ConvertBytes(cut.data(), cut.size(), now, out).kind, ValueFault::NotAZoneFile) << n;
  }
  // Counts that lie: each count of the 64-bit header made huge.
  const std::size_t second = 44 + 6 + 4;
  for (std::size_t field = 0; field < 6; ++field) {
    std::string bad = good;
    bad[second + 20 + 4 * field] = '\x7f';
    EXPECT_EQ(Convert(bad, now, text), ValueFault::NotAZoneFile) << field;
  }
  std::string bad = good;
  bad[0] = 'X';
  EXPECT_EQ(Convert(bad, now, text), ValueFault::NotAZoneFile);
  EXPECT_EQ(text, "not a TZif file");
  // Text and junk are no TZif file, whatever their length; only a file that
  // begins as one can be cut short.
  for (const std::string& other :
       {std::string("EST5EDT,M3.2.0,M11.1.0\nCET-1CEST,M3.5.0,M10.5.0/3\n"),
        std::string("\x01\x02\xff junk", 8), std::string("TZ"), std::string(100, '\0')}) {
    EXPECT_EQ(Convert(other, now, text), ValueFault::NotAZoneFile);
    EXPECT_EQ(text, "not a TZif file");
  }
  EXPECT_EQ(Convert(good.substr(0, 20), now, text), ValueFault::NotAZoneFile);
  EXPECT_EQ(text, "truncated header");
  bad = good;
  bad[4] = '9';
  EXPECT_EQ(Convert(bad, now, text), ValueFault::NotAZoneFile);
  // A transition naming a type that does not exist.
  bad = good;
  bad[second + 44 + 16] = 7;
  EXPECT_EQ(Convert(bad, now, text), ValueFault::NotAZoneFile);
}

// Offsets and times out of any zone's range are damage, refused by the
// reader before the arithmetic on them could overflow: a UTC offset of 25
// hours or more, a transition beyond 2**59 seconds (RFC 8536's earliest).
TEST(ZoneFile, OffsetsAndTimesOutOfRangeAreRefused) {
  const std::string footer = "EST5EDT,M3.2.0,M11.1.0";
  const std::int64_t now = Utc(2026, 12, 16);
  const std::int64_t big = std::int64_t{1} << 59;
  struct Case {
    const char* name;
    std::vector<std::pair<std::int64_t, std::uint8_t>> transitions;
    std::vector<std::int32_t> offsets;
    const char* reason;  // nullptr: read, whatever the conversion says
  };
  const Case cases[] = {
      {"offset INT32_MAX", {}, {INT32_MAX}, "a UTC offset of 25 hours or more"},
      {"offset INT32_MIN", {}, {INT32_MIN}, "a UTC offset of 25 hours or more"},
      {"offset +25:00", {}, {90000}, "a UTC offset of 25 hours or more"},
      {"offset -25:00", {}, {-90000}, "a UTC offset of 25 hours or more"},
      {"second type +596523:14",
       {{Utc(2020, 1, 1), 1}},
       {0, 2147483640},
       "a UTC offset of 25 hours or more"},
      {"offset +24:59:59", {}, {89999}, nullptr},
      {"time INT64_MAX",
       {{INT64_MAX, 0}},
       {-18000},
       "a transition time beyond 2**59 seconds from 1970"},
      {"time INT64_MIN",
       {{INT64_MIN, 0}},
       {-18000},
       "a transition time beyond 2**59 seconds from 1970"},
      {"time 2**59 + 1",
       {{big + 1, 0}},
       {-18000},
       "a transition time beyond 2**59 seconds from 1970"},
      {"time -2**59", {{-big, 0}}, {-18000}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    const ValueFault kind = Convert(MakeTzif(c.transitions, c.offsets, footer), now, text);
    if (c.reason != nullptr) {
      EXPECT_EQ(kind, ValueFault::NotAZoneFile);
      EXPECT_EQ(text, c.reason);
    } else {
      EXPECT_NE(kind, ValueFault::NotAZoneFile) << text;
    }
  }
}

// Every zone of the database kept in tests/ converts or is refused with a
// reason; which are refused is fixed by that database.
TEST(ZoneFile, EveryZoneConvertsOrIsRefused) {
  // A fixed zone at the very minute its value's rules fall (New Year's,
  // 00:00): no change, and so none missing from the file.
  for (const std::int64_t now : {kNow, kNow + 30, kNow - 60}) {
    const std::vector<unsigned char> abidjan = CompiledZone("Africa/Abidjan");
    std::string text;
    char buffer[160];
    Text out = MakeText(buffer);
    const Fault fault = ConvertBytes(abidjan.data(), abidjan.size(), now, out);
    EXPECT_FALSE(Failed(fault)) << fault.reason;
    EXPECT_STREQ(out.data, "GMT0GMT,1,0,1,0,1,0,1,60,0");
  }
  const std::string refused = EveryZoneConvertsOrIsRefused(CompiledZoneDirectory(), kNow, 500);
  EXPECT_LT(std::count(refused.begin(), refused.end(), '\n'), 40) << refused;
}

DATETIME LocalClock(std::int64_t utc, std::int32_t east) {
  using namespace std::chrono;
  const sys_seconds local{seconds{utc + east}};
  const sys_days day = floor<days>(local);
  const year_month_day date{day};
  const hh_mm_ss<seconds> time{local - day};
  return SimClock(static_cast<int>(date.year()), static_cast<int>(unsigned{date.month()}),
                  static_cast<int>(unsigned{date.day()}), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()), 0, 0, -east / 60);
}

// For real zones, the converted value on the simulated clock sets the
// zone's real offset around each of its transitions in the next five years.
// The transitions and offsets come from the file's own list.
TEST(ZoneFile, ConvertedValuesSetTheRealOffsetAroundEveryTransition) {
  const std::int64_t now = kNow;
  for (const char* zone :
       {"America/New_York", "America/St_Johns", "Europe/London", "Europe/Berlin", "Europe/Dublin",
        "Australia/Sydney", "Australia/Adelaide", "Australia/Lord_Howe", "Pacific/Chatham",
        "Pacific/Auckland", "America/Chicago", "Asia/Tokyo", "Asia/Kolkata", "Asia/Kathmandu"}) {
    SCOPED_TRACE(zone);
    const std::vector<unsigned char> data = CompiledZone(zone);
    char buffer[160];
    Text out = MakeText(buffer);
    const Fault fault = ConvertBytes(data.data(), data.size(), now, out);
    ASSERT_FALSE(Failed(fault)) << fault.reason;
    TzifFile file;
    ASSERT_FALSE(Failed(ReadTzif(data.data(), data.size(), file)));
    int checked = 0;
    for (std::uint32_t i = 1; i < file.transitionCount; ++i) {
      const std::int64_t t = TransitionTime(file, i);
      if (t < now || t > now + 5LL * 366 * 86400) continue;
      const std::int32_t before = SecondsEast(TransitionOffset(file, i - 1));
      const std::int32_t after = SecondsEast(TransitionOffset(file, i));
      if (before == after) continue;
      ++checked;
      // Whichever of the two zones the kernel holds, the run sets the true one.
      for (const std::int64_t s : {t - 3600, t - 60, t, t + 60, t + 3600}) {
        const std::int32_t truth = s < t ? before : after;
        for (const std::int32_t held : {before, after}) {
          const SimRun run = RunOnSim(out.data, LocalClock(s, held), true);
          EXPECT_EQ(run.state.clock.timezone, -truth / 60)
              << out.data << " at " << s - t << " s from " << t << ", zone held " << held;
        }
      }
    }
    const bool fixed = std::string(out.data).ends_with(",1,0,1,60,0");
    EXPECT_EQ(checked == 0, fixed) << out.data;
  }
}

}  // namespace

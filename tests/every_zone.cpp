// SPDX-License-Identifier: MIT
#include "tests/every_zone.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/sim_run.h"
#include "tests/zone_bytes.h"
#include "tests/zones.h"
#include "tz/grammar.h"

namespace {

constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kHour = 3600;

}  // namespace

std::string EveryZoneConvertsOrIsRefused(const std::string& directory, std::int64_t now,
                                         int minConverted) {
  int converted = 0;
  std::string refused;
  for (const std::string& zone : ZoneNames(directory)) {
    std::string path = directory;
    path += '/';
    path += zone;
    const std::vector<unsigned char> data = ReadBytes(path);
    char buffer[160];
    Text out = MakeText(buffer);
    const Fault fault = ConvertBytes(data.data(), data.size(), now, out);
    // A refusal is allowed, but not this kind: it would mean the reader failed to recognise a file
    // from the database.
    EXPECT_NE(fault.kind, ValueFault::NotAZoneFile) << zone << ": " << fault.reason;
    if (!Failed(fault)) {
      ZoneSpec spec;
      EXPECT_TRUE(ParseZoneSpec(out.data, spec)) << zone << ": " << out.data;
      ++converted;
    } else {
      EXPECT_NE(fault.reason, nullptr) << zone;
      refused += zone;
      refused += ": ";
      refused += fault.reason != nullptr ? fault.reason : "?";
      refused += '\n';
    }
  }
  EXPECT_GE(converted, minConverted);
  return refused;
}

int EveryZoneForFiveYears(const std::string& directory, std::int64_t now) {
  const std::vector<std::string> zones = ZoneNames(directory);
  // With an empty directory the loop below would check nothing and still find nothing wrong.
  EXPECT_GT(zones.size(), 300U) << "no tz database under " << directory;
  // Five times 366 days covers five calendar years whatever leap days they hold.
  const std::int64_t until = now + kDay * 5 * 366;
  int wrong = 0;
  int spans = 0;
  std::size_t checked = 0;
  for (const std::string& zone : zones) {
    std::string path = directory;
    path += '/';
    path += zone;
    const std::vector<unsigned char> bytes = ReadBytes(path);
    ZoneFile file;
    if (const Fault fault = ReadZoneFile(bytes.data(), bytes.size(), file); Failed(fault)) {
      ADD_FAILURE() << zone << ": " << fault.reason;
      continue;
    }
    OffsetChanges changes;
    EXPECT_TRUE(ZoneChanges(file.file, Footer(file), UtcTime{now}, UtcTime{until}, changes))
        << zone;
    std::vector<std::int64_t> instants;
    for (std::size_t i = 0; i < changes.count; ++i) {
      const std::int64_t t = changes.changes[i].time.seconds;
      // An hour and a minute on both sides, and the change itself, catch a value that switches too
      // early or too late.
      instants.insert(instants.end(), {t - 3600, t - 60, t, t + 60, t + 3600});
      // A run every minute (cron, where nothing else schedules) is right
      // within the minute because every change falls on a whole minute.
      EXPECT_EQ(t % 60, 0) << zone << " changes at " << t;
    }
    // Starts on a whole minute. The seven extra hours shift the time of day from sample to sample.
    for (std::int64_t t = now - now % 60; t < until; t += kDay * 11 + kHour * 7) {
      instants.push_back(t);
    }
    // LibcOffset is given only a time, so the zone has to be in force before the first call.
    const LibcZone libc(zone, directory);
    for (const std::int64_t t : instants) {
      char buffer[160];
      Text out = MakeText(buffer);
      MomentKind kind = MomentKind::ForGood;
      if (const Fault fault = MomentValueTzif(file, UtcTime{t}, out, kind); Failed(fault)) {
        ADD_FAILURE() << zone << " at " << t << ": " << fault.reason;
        continue;
      }
      spans += kind == MomentKind::Span ? 1 : 0;
      ++checked;
      // The C library counts seconds east, the kernel minutes west: -18000 becomes 300.
      const int expected = static_cast<int>(-LibcOffset(t) / 60);
      // A run at t, with the zone of the minute before in the kernel, as
      // between runs.
      const int got = ZoneSetByRunAt(out.data, t, LibcOffset(t - 60));
      // Only a mismatch reaches the increment, so wrong counts them all while the first ten are
      // printed.
      if (got != expected && ++wrong <= 10) {
        ADD_FAILURE() << zone << " " << out.data << " at " << t << ": set " << got
                      << ", the file says " << expected;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  // The regular samples alone give about 162 instants a zone, so 100 leaves room and still notices
  // a loop that skips most of them.
  EXPECT_GT(checked, zones.size() * 100) << "too few instants: " << checked;
  return spans;
}

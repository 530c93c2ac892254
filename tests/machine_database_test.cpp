// SPDX-License-Identifier: MIT
// This machine's own tz database, as installed, against corvel's reading
// and the C library's: what a tzdata upgrade could break. The other suites
// use the database kept in tests/ and a fixed now; these use the machine's
// and its clock.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "tests/every_zone.h"

namespace {

const char* const kInstalled = "/usr/share/zoneinfo";

std::int64_t Now() {
  return static_cast<std::int64_t>(std::time(nullptr));
}

TEST(MachineDatabase, EveryInstalledZoneConvertsOrIsRefused) {
  ASSERT_TRUE(std::filesystem::exists(std::string(kInstalled) + "/America/New_York"))
      << "no tz database installed (tzdata)";
  const std::string refused = EveryZoneConvertsOrIsRefused(kInstalled, Now(), 500);
  RecordProperty("refused", refused);
}

TEST(MachineDatabase, EveryInstalledZoneAtEveryMomentOfFiveYears) {
  EveryZoneForFiveYears(kInstalled, Now());
}

}  // namespace

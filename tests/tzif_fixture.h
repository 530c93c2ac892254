// SPDX-License-Identifier: MIT
// Zone files made up for a test: listed changes of offset and a footer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TzifChange {
  std::int64_t time;    // seconds since 1970 UTC
  std::int32_t offset;  // seconds east of UTC from then on
};

// A version 2 file: an empty version 1 block, then the 64-bit block with the
// changes (their offsets as types, in order of first use) and the footer.
std::string SyntheticTzif(const std::vector<TzifChange>& changes, const std::string& footer);

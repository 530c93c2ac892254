// SPDX-License-Identifier: MIT
#include "tests/tzif_fixture.h"

// Builds the bytes in file order, after gathering the distinct offsets, whose positions become the
// type numbers the changes refer to.
std::string SyntheticTzif(const std::vector<TzifChange>& changes, const std::string& footer) {
  std::vector<std::int32_t> offsets;
  for (const TzifChange& c : changes) {
    bool known = false;
    for (std::int32_t o : offsets) {
      known = known || o == c.offset;
    }
    if (!known) {
      offsets.push_back(c.offset);
    }
  }
  std::string out;
  const auto be = [&out](std::uint64_t v, int bytes) {
    // Most significant byte first: be(3600, 4) appends 00 00 0e 10.
    for (int i = bytes - 1; i >= 0; --i) {
      out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    }
  };
  const auto header = [&](std::uint32_t timecnt, std::uint32_t typecnt, std::uint32_t charcnt) {
    out += "TZif2";
    out.append(15, '\0');
    for (std::uint32_t v : {0U, 0U, 0U, timecnt, typecnt, charcnt}) {
      be(v, 4);
    }
  };
  header(0, 1, 4);
  be(0, 4);
  out.push_back(0);
  out.push_back(0);
  // Length 4 takes in the literal's closing NUL, matching the header's count of 4.
  out.append("UTC", 4);
  header(static_cast<std::uint32_t>(changes.size()), static_cast<std::uint32_t>(offsets.size()), 4);
  for (const TzifChange& c : changes) {
    be(static_cast<std::uint64_t>(c.time), 8);
  }
  for (const TzifChange& c : changes) {
    std::size_t i = 0;
    // Needs no end check: the first loop listed every change's offset.
    while (offsets[i] != c.offset) {
      ++i;
    }
    out.push_back(static_cast<char>(i));
  }
  for (std::int32_t o : offsets) {
    be(static_cast<std::uint32_t>(o), 4);
    // Standard time, then name index 0: all types share the name "ABC".
    out.push_back(0);
    out.push_back(0);
  }
  out.append("ABC", 4);
  out += "\n" + footer + "\n";
  return out;
}

// SPDX-License-Identifier: MIT
// The kernel's time-zone field (struct timezone, tz_minuteswest): read, and
// written the one way Corvel writes it. corvel's Linux host and the
// launcher's early setting of the zone both go through here.
#pragma once

#include <cstdint>

#include "calendar/zone_spec.h"

// The kernel takes a zone of at most 15 hours either way.
inline constexpr std::int32_t kKernelZoneLimit = 900;
constexpr bool WithinKernelLimit(std::int32_t minutesWest) {
  return minutesWest >= -kKernelZoneLimit && minutesWest <= kKernelZoneLimit;
}
// Whether the kernel takes both zones of a value, its standard one and its
// summer one.
constexpr bool WithinKernelRange(const ZoneSpec& spec) {
  return WithinKernelLimit(MinutesWest(spec.baseOffset)) &&
         WithinKernelLimit(MinutesWest(SummerOffset(spec)));
}

// The field now into minutesWest. 0, or the errno value of the failed read
// (minutesWest is then 0, which is no evidence of anything).
int ReadKernelZone(std::int32_t& minutesWest);

// Makes the field minutesWest. The first zone set after boot without a time
// makes the kernel shift the clock by that zone; a field that reads 0 may
// not have been set since boot, so 0 is written first, which shifts nothing
// and uses that up. 0, or the errno value of the refusal.
int WriteKernelZone(std::int32_t minutesWest);

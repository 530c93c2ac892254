// SPDX-License-Identifier: MIT
// When the zone next changes: the first change of offset after an instant
// that a zone source (or a TZ pinned in the environment) gives.
#pragma once

#include <cstdint>

#include "calendar/civil.h"
#include "calendar/zone_spec.h"
#include "follow/zone_source.h"

struct Change {
  UtcTime instant;
  std::int32_t zone = 0;  // minutes west from then on, as the kernel keeps it
};

// The first change of offset after now and at most horizon seconds ahead.
// False when there is none: UTC, a fixed zone, disabled rules, a source
// that cannot be read.
bool NextChange(const ZoneSource& source, const char* pinned, UtcTime now, std::int64_t horizon,
                Change& change);

// The same for a value's own rules.
bool NextChangeOfSpec(const ZoneSpec& spec, UtcTime now, std::int64_t horizon, Change& change);

// The zone in force at an instant, in minutes west as the kernel keeps it.
// False when the source cannot say: unread, malformed, an invalid value.
bool ZoneAt(const ZoneSource& source, const char* pinned, UtcTime when, std::int32_t& zone);

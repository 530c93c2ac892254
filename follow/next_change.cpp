// SPDX-License-Identifier: MIT
#include "follow/next_change.h"

#include <cstring>

#include "calendar/instants.h"
#include "tz/changes.h"
#include "tz/posix_value.h"

namespace {

// The first of the changes, in the kernel's minutes west.
bool FirstChange(const OffsetChanges& changes, Change& change) {
  if (changes.count == 0) {
    return false;
  }
  change.instant = UtcTime{changes.changes[0].time};
  // Minutes west has the opposite sign of an offset east of UTC: a change to UTC+2 is stored as
  // -120.
  change.zone = MinutesWest(changes.changes[0].after);
  return true;
}

bool NextChangeOfFile(const TzifFile& file, const PosixTz* footer, UtcTime now,
                      std::int64_t horizon, Change& change) {
  OffsetChanges changes;
  // Both bounds are moved one second on: with now 1000 and horizon 60 they are 1001 and 1061, so a
  // change at 1000 is already past and one at 1060 still counts.
  return ZoneChanges(file, footer, After(now, 1), After(now, horizon + 1), changes) &&
         FirstChange(changes, change);
}

bool NextChangeOfPosix(const char* text, std::size_t length, UtcTime now, std::int64_t horizon,
                       Change& change) {
  PosixZone zone;
  return MakePosixZone(text, length, zone) &&
         NextChangeOfFile(zone.file, &zone.tz, now, horizon, change);
}

}  // namespace

bool NextChangeOfSpec(const ZoneSpec& spec, UtcTime now, std::int64_t horizon, Change& change) {
  OffsetChanges changes;
  SpecChanges(spec, After(now, 1), After(now, horizon + 1), changes);
  return FirstChange(changes, change);
}

bool NextChange(const ZoneSource& source, const char* pinned, UtcTime now, std::int64_t horizon,
                Change& change) {
  // A pinned value replaces the source altogether: when it reads in neither form the answer is
  // false, without falling back to the source.
  if (pinned != nullptr) {
    ZoneSpec spec;
    if (ReadOwnForm(pinned, spec)) {
      return NextChangeOfSpec(spec, now, horizon, change);
    }
    return NextChangeOfPosix(pinned, std::strlen(pinned), now, horizon, change);
  }
  if (source.posix != nullptr) {
    return NextChangeOfPosix(source.posix, source.posixLength, now, horizon, change);
  }
  if (source.parsed) {
    return NextChangeOfFile(source.zone.file, Footer(source.zone), now, horizon, change);
  }
  return false;
}

bool ZoneAt(const ZoneSource& source, const char* pinned, UtcTime when, std::int32_t& zone) {
  // Filled by the two POSIX branches alone, which go on to the shared lookup at the end; the other
  // branches return by themselves.
  PosixZone posix;
  if (pinned != nullptr) {
    ZoneSpec spec;
    if (ReadOwnForm(pinned, spec)) {
      zone = ZoneAtInstant(spec, when);
      return true;
    }
    if (!MakePosixZone(pinned, std::strlen(pinned), posix)) {
      return false;
    }
  } else if (source.utc) {
    // UTC needs its own answer here, since false would mean that the zone is unknown, not that it
    // is 0.
    zone = 0;
    return true;
  } else if (source.posix != nullptr) {
    if (!MakePosixZone(source.posix, source.posixLength, posix)) {
      return false;
    }
  } else if (source.parsed) {
    zone = MinutesWest(OffsetAt(source.zone.file, Footer(source.zone), when));
    return true;
  } else {
    return false;
  }
  zone = MinutesWest(OffsetAt(posix.file, &posix.tz, when));
  return true;
}

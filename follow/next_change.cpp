// SPDX-License-Identifier: MIT
#include "follow/next_change.h"

#include <cstring>
#include <initializer_list>

#include "calendar/instants.h"
#include "tz/changes.h"
#include "tz/posix_value.h"

namespace {

bool NextChangeOfFile(const TzifFile& file, const PosixTz* footer, std::int64_t now,
                      std::int64_t horizon, Change& change) {
  OffsetChanges changes;
  if (!ZoneChanges(file, footer, now + 1, now + horizon + 1, changes) || changes.count == 0) {
    return false;
  }
  change.instant = changes.changes[0].time;
  change.zone = MinutesWest(changes.changes[0].after);
  return true;
}

bool NextChangeOfPosix(const char* text, std::size_t length, std::int64_t now, std::int64_t horizon,
                       Change& change) {
  PosixZone zone;
  return MakePosixZone(text, length, zone) &&
         NextChangeOfFile(zone.file, &zone.tz, now, horizon, change);
}

}  // namespace

bool NextChangeOfSpec(const ZoneSpec& spec, std::int64_t now, std::int64_t horizon,
                      Change& change) {
  if (spec.summerShift == 0) {
    return false;  // the same zone on both sides of every moment
  }
  bool found = false;
  const std::uint32_t year = UtcMoment(now).year;
  for (std::uint32_t y = year - 1; y <= year + 2; ++y) {
    CalendarTime start;
    CalendarTime end;
    if (!YearInstants(spec, y, start, end)) {
      continue;
    }
    for (const std::int64_t t : {UtcSeconds(start), UtcSeconds(end)}) {
      if (t > now && t <= now + horizon && (!found || t < change.instant)) {
        change.instant = t;
        found = true;
      }
    }
  }
  if (found) {
    change.zone = ZoneAtInstant(spec, change.instant);
  }
  return found;
}

bool NextChange(const ZoneSource& source, const char* pinned, std::int64_t now,
                std::int64_t horizon, Change& change) {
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

bool ZoneAt(const ZoneSource& source, const char* pinned, std::int64_t when, std::int32_t& zone) {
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

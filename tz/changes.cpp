// SPDX-License-Identifier: MIT
#include "tz/changes.h"

#include "calendar/civil.h"
#include "calendar/instants.h"

namespace {

// Lists the changes of UTC offset within a span, either from a zone file's transitions and footer
// rules or from a ZoneSpec's yearly rules. Both sources feed one Walk, which must get its events
// in time order: those before the span only settle the initial offset, those inside it can become
// entries, and later ones are ignored. OffsetAt reuses the zone file path over a short span to
// find the offset at one instant.
std::int64_t YearOf(UtcTime t) {
  return CivilFromDays(SplitSeconds(t.seconds).days).year;
}

// Walks events in time order and keeps the changes of offset within the span.
struct Walk {
  OffsetChanges& out;
  UtcTime from;
  UtcTime to;
  UtcOffset current;
  bool started = false;

  void Consider(UtcTime time, UtcOffset offset) {
    if (time >= to) {
      return;
    }
    if (time < from) {
      current = offset;
      return;
    }
    // The first event at or after from fixes the initial offset, even when that event changes
    // nothing itself.
    if (!started) {
      out.initial = current;
      started = true;
    }
    if (offset == current) {
      return;
    }
    // Two rules at one instant (a year's end and the next year's start):
    // one change, or none.
    if (out.count > 0 && out.changes[out.count - 1].time == time) {
      OffsetChange& last = out.changes[out.count - 1];
      last.after = offset;
      // If a year's end at T goes from +2 h to +1 h and the next year's start at T returns to +2
      // h, before equals the new offset and the entry is dropped.
      if (last.before == offset) {
        --out.count;
      }
    } else if (out.count == kMaxOffsetChanges) {
      out.truncated = true;
      return;
    } else {
      out.changes[out.count++] = OffsetChange{time, current, offset};
    }
    current = offset;
  }
};

}  // namespace

Fault ReadZoneFile(const unsigned char* data, std::size_t size, ZoneFile& zone) {
  if (const Fault fault = ReadTzif(data, size, zone.file); Failed(fault)) {
    return fault;
  }
  zone.hasFooter = zone.file.footerLength > 0;
  // hasFooter is already true when this parse fails, so zone may be used only after a result that
  // is not Failed.
  if (zone.hasFooter && Failed(ParsePosixTz(zone.file.footer, zone.file.footerLength, zone.tz))) {
    return Fault{ValueFault::NotAZoneFile, "a malformed TZ string in the footer"};
  }
  return {};
}

UtcTime PosixRuleInstant(std::int64_t year, const PosixRule& rule, UtcOffset offset) {
  const std::int64_t january1 = DaysFromCivil(CivilDate{year, 1, 1});
  std::int64_t day = january1;
  switch (rule.kind) {
    // Day 60 is 1 March: 59 days after 1 January in a common year, 60 in a leap year.
    case PosixRuleKind::Julian1:
      // 1 to 365, 29 February never counted.
      day += rule.day - 1 + (IsLeapYear(year) && rule.day >= 60 ? 1 : 0);
      break;
    case PosixRuleKind::Julian0:
      day += rule.day;
      break;
    case PosixRuleKind::MonthWeekDay:
      day = NthWeekdayOfMonth(year, static_cast<std::uint32_t>(rule.month), rule.week,
                              static_cast<std::uint32_t>(rule.day));
      break;
  }
  // The rule's time is read on the local clock of the offset in force.
  return ToUtc(LocalTime{day * kSecondsPerDay + rule.time}, offset);
}

bool ZoneChanges(const TzifFile& file, const PosixTz* footer, UtcTime from, UtcTime to,
                 OffsetChanges& out) {
  out.count = 0;
  out.truncated = false;
  Walk walk{out, from, to, TypeOffset(file, 0)};
  UtcTime lastListed{INT64_MIN};
  for (std::uint32_t i = 0; i < file.transitionCount; ++i) {
    lastListed = UtcTime{TransitionTime(file, i)};
    walk.Consider(lastListed, TransitionOffset(file, i));
  }
  if (footer != nullptr && footer->hasDst && lastListed < to) {
    // Starting a year early lets rules before the span set the offset in force at its start; the
    // extra year at the end catches a local 1 January that is still 31 December in UTC.
    const std::int64_t firstYear = (lastListed > from ? YearOf(lastListed) : YearOf(from)) - 1;
    const std::int64_t lastYear = YearOf(to) + 1;
    if (lastYear - firstYear > 1000) {
      return false;
    }
    const UtcOffset standard = footer->stdOffset;
    const UtcOffset summer = footer->dstOffset;
    for (std::int64_t year = firstYear; year <= lastYear; ++year) {
      // Each rule is read on the clock it ends: 02:00 at +1 h starts summer at 01:00 UTC, and
      // 03:00 at +2 h ends it at 01:00 UTC.
      const UtcTime start = PosixRuleInstant(year, footer->start, standard);
      const UtcTime end = PosixRuleInstant(year, footer->end, summer);
      const bool startFirst = start < end;
      const UtcTime times[2] = {startFirst ? start : end, startFirst ? end : start};
      const UtcOffset offsets[2] = {startFirst ? summer : standard, startFirst ? standard : summer};
      for (int k = 0; k < 2; ++k) {
        // The file's own transitions take precedence: a rule counts only strictly after the last
        // listed one.
        if (times[k] > lastListed) {
          walk.Consider(times[k], offsets[k]);
        }
      }
    }
  }
  if (!walk.started) {
    out.initial = walk.current;
  }
  return true;
}

void SpecChanges(const ZoneSpec& spec, UtcTime from, UtcTime to, OffsetChanges& out) {
  out.count = 0;
  out.truncated = false;
  const UtcOffset standard = spec.baseOffset;
  const UtcOffset summer = SummerOffset(spec);
  Walk walk{out, from, to, standard};
  // A local year's instants may fall in the UTC year before or after.
  const std::int64_t lastYear = YearOf(to) + 1;
  for (std::int64_t year = YearOf(from) - 1; year <= lastYear; ++year) {
    UtcTime starts;
    UtcTime ends;
    // A skipped year adds no events, so the offset already in force carries on through it.
    if (year < 0 || !YearInstants(spec, static_cast<std::uint32_t>(year), starts, ends)) {
      continue;
    }
    if (starts < ends) {
      walk.Consider(starts, summer);
      walk.Consider(ends, standard);
    } else {
      walk.Consider(ends, standard);
      walk.Consider(starts, summer);
    }
  }
  if (!walk.started) {
    out.initial = walk.current;
  }
}

UtcOffset OffsetAt(const TzifFile& file, const PosixTz* footer, UtcTime when) {
  // The changes of the day up to and including this second.
  OffsetChanges changes;
  // The span excludes its end, so one second is added to count a change at when itself.
  if (!ZoneChanges(file, footer, UtcTime{when.seconds - kSecondsPerDay}, UtcTime{when.seconds + 1},
                   changes)) {
    return changes.initial;
  }
  return changes.count > 0 ? changes.changes[changes.count - 1].after : changes.initial;
}

const char* FooterName(const PosixTz* footer, UtcOffset offset, const char* fallback) {
  // Standard time is tested first, so its name wins if both offsets are equal.
  if (footer != nullptr && footer->stdOffset == offset) {
    return footer->stdName;
  }
  if (footer != nullptr && footer->hasDst && footer->dstOffset == offset) {
    return footer->dstName;
  }
  return fallback;
}

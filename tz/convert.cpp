// SPDX-License-Identifier: MIT
#include "tz/convert.h"

#include <algorithm>

#include "calendar/calendar.h"
#include "calendar/civil.h"
#include "calendar/instants.h"
#include "tz/changes.h"
#include "tz/grammar.h"

namespace {

bool AllLetters(const char* name) {
  for (const char* p = name; *p != '\0'; ++p) {
    if (!((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z'))) {
      return false;
    }
  }
  return true;
}

}  // namespace

void AppendName(Text& out, const char* name, const char* fallback) {
  Append(out, AllLetters(name) ? name : fallback);
}

void AppendBase(Text& out, UtcOffset offset) {
  const std::int32_t west = MinutesWest(offset);
  const std::int32_t magnitude = west < 0 ? -west : west;
  if (west < 0) {
    Append(out, '-');
  }
  AppendUnsigned(out, static_cast<std::uint32_t>(magnitude / 60));
  if (magnitude % 60 != 0) {
    Append(out, ':');
    AppendPadded(out, static_cast<std::uint32_t>(magnitude % 60), 2);
  }
}

void AppendFixedZone(Text& out, const char* name, UtcOffset offset) {
  AppendName(out, name, "STD");
  AppendBase(out, offset);
  AppendName(out, name, "STD");
  Append(out, ",1,0,1,0,1,0,1,60,0");
}

namespace {

Fault ConvertRule(const PosixRule& rule, TransitionRule& out) {
  if (rule.time < 0 || rule.time >= kSecondsPerDay) {
    return CannotSay("a transition time outside 0 to 24 hours");
  }
  if (rule.time % 60 != 0) {
    return CannotSay("a transition time with seconds");
  }
  out.seconds = rule.time;
  switch (rule.kind) {
    case PosixRuleKind::MonthWeekDay:
      out.month = rule.month;
      out.week = rule.week == 5 ? -1 : rule.week;
      out.day = rule.day;
      return {};
    case PosixRuleKind::Julian1: {
      // A day of a common year: 29 February is never counted.
      std::int32_t month = 1;
      while (static_cast<std::uint32_t>(rule.day) > DaysBeforeMonth[month + 1]) {
        ++month;
      }
      out.month = month;
      out.week = 0;
      out.day = rule.day - static_cast<std::int32_t>(DaysBeforeMonth[month]);
      return {};
    }
    case PosixRuleKind::Julian0:
      // Counts 29 February in leap years: a fixed date only before March.
      if (rule.day >= 59) {
        return CannotSay("a zero-based day on or after 1 March");
      }
      out.month = rule.day < 31 ? 1 : 2;
      out.week = 0;
      out.day = rule.day < 31 ? rule.day + 1 : rule.day - 30;
      return {};
  }
  return CannotSay("an unknown kind of rule");
}

}  // namespace

void AppendRule(Text& out, const TransitionRule& rule) {
  Append(out, ',');
  AppendSigned(out, rule.month);
  Append(out, ',');
  AppendSigned(out, rule.week);
  Append(out, ',');
  AppendSigned(out, rule.day);
  Append(out, ',');
  AppendSigned(out, rule.seconds);
}

namespace {

struct Event {
  UtcTime time;
  UtcOffset offset;  // from then on
};

constexpr std::size_t kMaxEvents = 512;
// How far ahead the file's transitions are checked; real files end by 2100.
constexpr std::int64_t kCheckedSeconds = 200LL * 366 * kSecondsPerDay;
// The rules' changes are compared a span at a time, each far within what
// one OffsetChanges holds (two a year).
constexpr std::int64_t kComparedSpan = 10LL * 366 * kSecondsPerDay;

// Whether the rules' changes of offset from now to last (included) are the
// file's events, and the rules' offset just before now.
bool RulesGiveEvents(const ZoneSpec& spec, UtcTime now, UtcTime last, const Event* events,
                     std::size_t count, UtcOffset& offsetNow) {
  std::size_t next = 0;
  for (UtcTime from = now; from <= last;) {
    const UtcTime to{std::min(from.seconds + kComparedSpan, last.seconds + 1)};
    OffsetChanges changes;
    SpecChanges(spec, from, to, changes);
    if (from == now) {
      offsetNow = changes.initial;
    }
    for (std::size_t i = 0; i < changes.count; ++i, ++next) {
      const OffsetChange& c = changes.changes[i];
      if (next == count || events[next].time != c.time || events[next].offset != c.after) {
        return false;
      }
    }
    from = to;
  }
  return next == count;
}

}  // namespace

Fault ConvertPosixTz(const PosixTz& tz, Text& out) {
  if (!WholeMinutes(tz.stdOffset) || (tz.hasDst && !WholeMinutes(tz.dstOffset))) {
    return CannotSay("a UTC offset with seconds");
  }
  if (!tz.hasDst) {
    AppendFixedZone(out, tz.stdName, tz.stdOffset);
    return out.overflow ? CannotSay(kValueTooLong) : Fault{};
  }
  // Summer time behind winter time is written with the seasons swapped.
  const bool swapped = tz.dstOffset < tz.stdOffset;
  const char* winterName = swapped ? tz.dstName : tz.stdName;
  const char* summerName = swapped ? tz.stdName : tz.dstName;
  const UtcOffset winter = swapped ? tz.dstOffset : tz.stdOffset;
  const UtcOffset summer = swapped ? tz.stdOffset : tz.dstOffset;
  const std::int32_t shift = SecondsAhead(summer, winter);
  if (shift > kLastSecondOfDay) {
    return CannotSay("a summer shift of a day or more");
  }
  TransitionRule start, end;
  if (const Fault fault = ConvertRule(swapped ? tz.end : tz.start, start); Failed(fault)) {
    return fault;
  }
  if (const Fault fault = ConvertRule(swapped ? tz.start : tz.end, end); Failed(fault)) {
    return fault;
  }
  // The C library reads two equal rules as summer time all year but for the
  // shift's span after the end; the grammar reads them as no summer time.
  if (start.month == end.month && start.week == end.week && start.day == end.day &&
      start.seconds == end.seconds) {
    return CannotSay("its two rules are the same: summer time all year but for one span a year");
  }
  AppendName(out, winterName, "STD");
  AppendBase(out, winter);
  AppendName(out, summerName, "DST");
  AppendRule(out, start);
  AppendRule(out, end);
  Append(out, ',');
  AppendSigned(out, shift);
  return out.overflow ? CannotSay(kValueTooLong) : Fault{};
}

Fault AgreesWithFile(const TzifFile& file, const ZoneSpec& spec, UtcTime now) {
  // The file's offset now, and its changes of offset from now on.
  Event fileEvents[kMaxEvents];
  std::size_t fileCount = 0;
  // Before the first transition the first type is in force.
  UtcOffset fileNow = TypeOffset(file, 0);
  // After the last one the footer is, which the rules are by construction.
  const bool fileGovernsNow =
      file.transitionCount > 0 && UtcTime{TransitionTime(file, file.transitionCount - 1)} >= now;
  UtcOffset previous = fileNow;
  UtcTime lastTime = now;
  for (std::uint32_t i = 0; i < file.transitionCount; ++i) {
    const UtcTime t{TransitionTime(file, i)};
    const UtcOffset offset = TransitionOffset(file, i);
    if (t < now) {
      fileNow = offset;
      previous = offset;
      continue;
    }
    if (offset == previous) {
      continue;  // a change of name only
    }
    if (t.seconds - now.seconds > kCheckedSeconds) {
      return CannotSay("transitions too far ahead to check");
    }
    if (fileCount == kMaxEvents) {
      return CannotSay("too many future transitions to check");
    }
    fileEvents[fileCount++] = Event{t, offset};
    previous = offset;
    lastTime = t;
  }
  UtcOffset ruleNow;
  const bool same = RulesGiveEvents(spec, now, lastTime, fileEvents, fileCount, ruleNow);
  if (fileGovernsNow && ruleNow != fileNow) {
    return CannotSay("the rules give another offset now than the file");
  }
  if (!same) {
    return CannotSay("the file's own transitions from now on do not follow its rules");
  }
  return {};
}

Fault ConvertTzif(const ZoneFile& zone, UtcTime now, Text& out) {
  const TzifFile& file = zone.file;
  if (file.version == 1) {
    return CannotSay("a version 1 file has no rules for the future");
  }
  if (!zone.hasFooter) {
    return CannotSay("the file has no rules for the future");
  }
  if (const Fault fault = ConvertPosixTz(zone.tz, out); Failed(fault)) {
    return fault;
  }
  ZoneSpec spec;
  if (!ParseZoneSpec(out.data, spec)) {
    return CannotSay("the rules do not fit the grammar");
  }
  return AgreesWithFile(file, spec, now);
}

// SPDX-License-Identifier: MIT
#include "tz/year_exact.h"

#include "calendar/civil.h"
#include "calendar/instants.h"
#include "tz/changes.h"
#include "tz/convert.h"
#include "tz/grammar.h"

namespace {

LocalTime LocalYearStart(std::int64_t year) {
  return LocalTime{DaysFromCivil(CivilDate{year, 1, 1}) * kSecondsPerDay};
}

// A local moment as a day-of-the-month rule.
TransitionRule DayRule(LocalTime local) {
  const auto [days, second] = SplitSeconds(local.seconds);
  const CivilDate date = CivilFromDays(days);
  return TransitionRule{static_cast<std::int32_t>(date.month), 0,
                        static_cast<std::int32_t>(date.day), static_cast<std::int32_t>(second)};
}

// The value's own instants for the year must be the file's changes.
bool SameInstant(UtcTime instant, const OffsetChange* change) {
  return change == nullptr || instant == change->time;
}

// The changes of offset whose local moment (in the offset before each, as
// the grammar reads a start in winter time and an end in summer time) falls
// in a local year: at most two, and the offset in force at its start.
struct YearChanges {
  OffsetChanges all;
  const OffsetChange* changes[2] = {nullptr, nullptr};
  std::size_t count = 0;
  UtcOffset initial;
};
Fault ChangesOfYear(const TzifFile& file, const PosixTz* footer, std::int64_t year,
                    YearChanges& out) {
  const LocalTime yearStart = LocalYearStart(year);
  const LocalTime yearEnd = LocalYearStart(year + 1);
  // Offsets lie within a day of UTC: three days either side of the year's
  // bounds read as UTC hold every change whose local moment falls in it.
  constexpr std::int64_t kMargin = 3 * kSecondsPerDay;
  const UtcTime from = After(ToUtc(yearStart, UtcOffset{}), -kMargin);
  const UtcTime to = After(ToUtc(yearEnd, UtcOffset{}), kMargin);
  if (!ZoneChanges(file, footer, from, to, out.all) || out.all.truncated) {
    return CannotSay("too many changes of offset around the year");
  }
  out.initial = out.all.initial;
  for (std::size_t i = 0; i < out.all.count; ++i) {
    const OffsetChange& c = out.all.changes[i];
    const LocalTime local = ToLocal(c.time, c.before);
    if (local < yearStart) {
      out.initial = c.after;
    } else if (local < yearEnd) {
      if (out.count == 2) {
        return CannotSay("more than two changes of offset in the year");
      }
      out.changes[out.count++] = &c;
    }
  }
  return {};
}

// The year's two offsets, winter the lesser; a year without a change has
// its one offset as both. A fault where the grammar cannot hold them.
struct YearOffsets {
  UtcOffset winter;
  UtcOffset summer;
};
Fault OffsetsOfYear(const YearChanges& ofYear, YearOffsets& offsets) {
  const OffsetChange* const* changes = ofYear.changes;
  const std::size_t count = ofYear.count;
  const UtcOffset initial = ofYear.initial;
  for (std::size_t i = 0; i < count; ++i) {
    if (changes[i]->time.seconds % kSecondsPerMinute != 0) {
      return CannotSay("a change of offset at a time with seconds");
    }
  }
  if (count == 2 && changes[1]->after != initial) {
    return CannotSay("changes between more than two offsets in the year");
  }
  const UtcOffset other = count > 0 ? changes[0]->after : initial;
  const UtcOffset winter = initial < other ? initial : other;
  const UtcOffset summer = initial < other ? other : initial;
  if (!WholeMinutes(winter) || !WholeMinutes(summer)) {
    return CannotSay("a UTC offset with seconds");
  }
  // As the footer's grammar has it; a zone file's types could say more.
  if (SecondsEast(winter) < -kSecondsPerDay || SecondsEast(summer) > kSecondsPerDay) {
    return CannotSay("a UTC offset beyond 24 hours");
  }
  if (SecondsAhead(summer, winter) > kLastSecondOfDay) {
    return CannotSay("a summer shift of a day or more");
  }
  offsets = YearOffsets{winter, summer};
  return {};
}

// The value of a year without a change: its one offset.
Fault FixedValue(const PosixTz* footer, UtcOffset offset, Text& out) {
  AppendFixedZone(out, FooterName(footer, offset, "STD"), offset);
  ZoneSpec spec;
  if (out.overflow || !ParseZoneSpec(out.data, spec)) {
    return CannotSay("the value does not fit the grammar");
  }
  return {};
}

// The rules of a year with changes, and the change each stands for (none
// where the year holds only the other).
struct YearRules {
  const OffsetChange* startChange = nullptr;
  const OffsetChange* endChange = nullptr;
  TransitionRule start;
  TransitionRule end;
};
Fault RulesOfYear(const YearChanges& ofYear, UtcOffset summer, std::int64_t localYear,
                  YearRules& rules) {
  // The start moment is read in winter time and the end moment in summer
  // time: each is the local time before its change.
  const OffsetChange*& startChange = rules.startChange;
  const OffsetChange*& endChange = rules.endChange;
  for (std::size_t i = 0; i < ofYear.count; ++i) {
    (ofYear.changes[i]->after == summer ? startChange : endChange) = ofYear.changes[i];
  }
  if (startChange == nullptr && endChange == nullptr) {
    return CannotSay("no change of offset in the year");  // count is not 0: never
  }
  if (startChange != nullptr && endChange != nullptr) {
    rules.start = DayRule(ToLocal(startChange->time, startChange->before));
    rules.end = DayRule(ToLocal(endChange->time, endChange->before));
  } else if (startChange != nullptr) {
    // Summer time from the change to the year's end: an end on 1 January at
    // 00:00 has always passed, and a start later than the end reads as a
    // season that spans the new year.
    rules.start = DayRule(ToLocal(startChange->time, startChange->before));
    rules.end = TransitionRule{1, 0, 1, 0};
  } else {
    // Summer time from the year's start to the change. A start in the year's
    // last minute keeps the first hour right whatever zone the field holds,
    // which a start on 1 January would not (a reading then with the summer
    // zone in the field counts as one from the hour that spring skips); the
    // cost is that minute, which reads as summer time.
    rules.start = TransitionRule{12, 0, 31, kLastMinuteOfDay};
    rules.end = DayRule(ToLocal(endChange->time, endChange->before));
  }
  // Moments that coincide would disable the rules.
  LocalCalendarTime startMoment, endMoment;
  RuleInstant(static_cast<std::uint32_t>(localYear), rules.start, startMoment);
  RuleInstant(static_cast<std::uint32_t>(localYear), rules.end, endMoment);
  if (SameMoment(startMoment, endMoment)) {
    return CannotSay(
        "the year's two changes fall at one local time, which corvel reads as no summer time");
  }
  return {};
}

// The value of a year with changes, held to the file's changes.
Fault RuleValue(const PosixTz* footer, const YearOffsets& offsets, const YearRules& rules,
                std::int64_t localYear, Text& out) {
  const UtcOffset winter = offsets.winter;
  const UtcOffset summer = offsets.summer;
  AppendName(out, FooterName(footer, winter, "STD"), "STD");
  AppendBase(out, winter);
  AppendName(out, FooterName(footer, summer, "DST"), "DST");
  AppendRule(out, rules.start);
  AppendRule(out, rules.end);
  Append(out, ',');
  AppendSigned(out, SecondsAhead(summer, winter));
  if (out.overflow) {
    return CannotSay(kValueTooLong);
  }

  ZoneSpec spec;
  UtcTime startInstant, endInstant;
  if (!ParseZoneSpec(out.data, spec) ||
      !YearInstants(spec, static_cast<std::uint32_t>(localYear), startInstant, endInstant) ||
      !SameInstant(startInstant, rules.startChange) || !SameInstant(endInstant, rules.endChange)) {
    return CannotSay("the value does not give the year's changes");
  }
  return {};
}

}  // namespace

std::int64_t LocalYear(const TzifFile& file, const PosixTz* footer, UtcTime when) {
  const LocalTime local = ToLocal(when, OffsetAt(file, footer, when));
  return CivilFromDays(SplitSeconds(local.seconds).days).year;
}

Fault YearExactValue(const TzifFile& file, const PosixTz* footer, UtcTime when, Text& out) {
  const std::int64_t localYear = LocalYear(file, footer, when);
  if (localYear < 1902 || localYear > 2099) {
    return CannotSay("a year outside 1902 to 2099");
  }
  YearChanges ofYear;
  if (const Fault fault = ChangesOfYear(file, footer, localYear, ofYear); Failed(fault)) {
    return fault;
  }
  YearOffsets offsets;
  if (const Fault fault = OffsetsOfYear(ofYear, offsets); Failed(fault)) {
    return fault;
  }
  if (ofYear.count == 0) {
    return FixedValue(footer, offsets.winter, out);
  }
  YearRules rules;
  if (const Fault fault = RulesOfYear(ofYear, offsets.summer, localYear, rules); Failed(fault)) {
    return fault;
  }
  return RuleValue(footer, offsets, rules, localYear, out);
}

Fault YearExactTzif(const ZoneFile& zone, UtcTime when, Text& out) {
  const TzifFile& file = zone.file;
  if (!zone.hasFooter && file.transitionCount > 0 &&
      UtcTime{TransitionTime(file, file.transitionCount - 1)} < when) {
    return CannotSay("the file has no rules for the future");
  }
  return YearExactValue(file, Footer(zone), when, out);
}

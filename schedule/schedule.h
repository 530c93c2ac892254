// SPDX-License-Identifier: MIT
// The instants, in UTC, at which a zone's summer time starts and ends, and
// the timer drop-in that runs corvel at each of them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/text.h"
#include "calendar/zone_spec.h"
#include "tz/changes.h"

// How far ahead transitions are scheduled, in years.
inline constexpr std::uint32_t kScheduleYears = 10;
// A TZ value's rules give two a year; a zone file may give more.
inline constexpr std::size_t kMaxInstants = kMaxOffsetChanges;

struct Schedule {
  UtcTime instants[kMaxInstants];  // whole minutes, earliest first
  std::size_t count = 0;
};

// What a schedule made at now covers: from its minute up to the same
// date and time ten years on (29 February: 1 March), included; to is past
// that minute, as the changes' spans take it.
struct ScheduleSpan {
  UtcTime from;
  UtcTime to;
};
ScheduleSpan SpanFrom(UtcTime now);

// A zone's changes of offset over the span (tz/changes.h), each at the
// first whole minute at or after it: a run never comes before its change.
void ScheduleChanges(const OffsetChanges& changes, Schedule& schedule);
// The schedule of corvel's own form of a zone, made at now.
void ScheduleOfSpec(const ZoneSpec& spec, UtcTime now, Schedule& schedule);

// The drop-in for corvel.timer: a header naming its maker and its source,
// then one OnCalendar= line a transition.
// what says where the instants come from ("TZ in /etc/default/corvel").
void ComposeDropIn(const Schedule& schedule, const char* what, Text& out);

// corvel-early.timer, which the generator makes whole: it starts
// corvel.service kEarlySeconds before each instant of the schedule, and
// corvel-tz then waits for the instant itself, so that the zone changes at
// it rather than when systemd has started the service.
inline constexpr std::int64_t kEarlySeconds = 10;
void ComposeEarlyTimer(const Schedule& schedule, const char* what, Text& out);

// True when the instants of a drop-in already written (its text, maybe
// empty) differ from the schedule's, over the time both cover: from now to
// the written drop-in's last instant. Instants that have passed, or that the
// horizon has since brought in, are no difference.
bool ScheduleDiffers(const char* written, std::size_t size, const Schedule& schedule, UtcTime now);

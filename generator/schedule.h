// The instants, in UTC, at which a zone's summer time starts and ends, and
// the timer drop-in that runs corvel at each of them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "calendar/calendar.h"
#include "calendar/instants.h"
#include "report/text.h"
#include "tzspec/zone_spec.h"

// How far ahead transitions are scheduled, in years.
inline constexpr std::uint32_t kScheduleYears = 10;
inline constexpr std::size_t kMaxInstants = 2 * (kScheduleYears + 1);

struct Schedule {
  CalendarTime instants[kMaxInstants];  // UTC, earliest first
  std::size_t count = 0;
};

// Every transition from nowUtc to the same date and time ten years on, both
// included. A year whose two moments coincide has none: the program leaves
// the zone alone then. Nor has a shift of 0 (a fixed zone written with two
// rules): the zone is the same on both sides of its moments.
void ScheduleTransitions(const ZoneSpec& spec, const CalendarTime& nowUtc, Schedule& schedule);

// The drop-in for corvel.timer: a header naming its maker and its source,
// then one OnCalendar= line a transition.
void ComposeDropIn(const Schedule& schedule, const char* sourcePath, Text& out);

// "YYYY-MM-DD HH:MM:SS UTC"
void AppendUtcInstant(Text& out, const CalendarTime& t);


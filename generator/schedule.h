// The instants, in UTC, at which a zone's summer time starts and ends, and
// the timer drop-in that runs corvel at each of them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "calendar/calendar.h"
#include "report/text.h"
#include "tzspec/zone_spec.h"

// How far ahead transitions are scheduled, in years.
inline constexpr std::uint32_t kScheduleYears = 10;
inline constexpr std::size_t kMaxInstants = 2 * (kScheduleYears + 1);

struct Schedule {
  CalendarTime instants[kMaxInstants];  // UTC, earliest first
  std::size_t count = 0;
};

// The UTC instants at which summer time starts and ends in a local year. A
// start moment is local winter time and an end moment local summer time;
// each is made UTC with the zone in force just before it. False when the
// two moments coincide: the program leaves the zone alone that year.
bool YearInstants(const ZoneSpec& spec, std::uint32_t year, CalendarTime& start, CalendarTime& end);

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

// The UTC moment of a count of seconds since 1970-01-01 UTC, to the minute.
CalendarTime UtcMoment(std::int64_t seconds);
// The other way: seconds since 1970-01-01 UTC of a UTC moment.
std::int64_t UtcSeconds(const CalendarTime& t);

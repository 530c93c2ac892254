// SPDX-License-Identifier: MIT
// The parsed TZ value: base zone, summer shift and the two transition rules.
#pragma once

#include <cstdint>

#include "calendar/civil.h"

// A rule parameter that was not given.
inline constexpr std::int32_t MissingValue = INT32_MIN;

struct TransitionRule {
  std::int32_t month = 0;    // 1 to 12
  std::int32_t week = 0;     // 1..4 from the start, -1..-4 from the end, 0: day of month
  std::int32_t day = 0;      // weekday 0..6, or day of month 1..31 when week is 0
  std::int32_t seconds = 0;  // time of day, seconds after midnight
};

// The North American rules, which a value without a rule part follows:
// from the second Sunday of March to the first Sunday of November, at
// 02:00, one hour ahead.
inline constexpr TransitionRule kUsStartRule{3, 2, 0, 7200};
inline constexpr TransitionRule kUsEndRule{11, 1, 0, 7200};
inline constexpr std::int32_t kUsShiftSeconds = 3600;

struct ZoneSpec {
  UtcOffset baseOffset;          // the base (winter) zone, whole minutes
  std::int32_t summerShift = 0;  // minutes summer time is ahead
  TransitionRule startRule;
  TransitionRule endRule;
};

// Summer time's offset: the base one, the shift further east.
constexpr UtcOffset SummerOffset(const ZoneSpec& spec) {
  return Ahead(spec.baseOffset, static_cast<std::int32_t>(spec.summerShift * kSecondsPerMinute));
}

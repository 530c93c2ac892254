// SPDX-License-Identifier: MIT
// A clock record for a true date, with its true weekday, for any test.
#pragma once

#include <chrono>
#include <cstdint>

#include "calendar/datetime.h"

// The date must exist. For 30 February 2025 the conversion to sys_days would run on to 2 March,
// and the record would carry that day's weekday beside the 30th.
inline DATETIME SimClock(int year, int month, int day, int hours, int minutes, int seconds = 0,
                         int hundredths = 0, int zone = -1) {
  using namespace std::chrono;
  const year_month_day date{std::chrono::year{year},
                            std::chrono::month{static_cast<unsigned>(month)},
                            std::chrono::day{static_cast<unsigned>(day)}};
  DATETIME d;
  d.year = static_cast<std::uint16_t>(year);
  d.month = static_cast<std::uint8_t>(month);
  d.day = static_cast<std::uint8_t>(day);
  d.hours = static_cast<std::uint8_t>(hours);
  d.minutes = static_cast<std::uint8_t>(minutes);
  d.seconds = static_cast<std::uint8_t>(seconds);
  d.hundredths = static_cast<std::uint8_t>(hundredths);
  // The zone is minutes west in 16 bits, so callers have to stay within -32768 to 32767.
  d.timezone = static_cast<std::int16_t>(zone);
  // Sunday is 0; 15 July 2025, a Tuesday, gives 2.
  d.weekday = static_cast<std::uint8_t>(weekday{sys_days{date}}.c_encoding());
  return d;
}

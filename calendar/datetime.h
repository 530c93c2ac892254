// SPDX-License-Identifier: MIT
// The clock's date-time record, with the field names the clock
// interface has always used. Date and time are local time.
#pragma once

#include <cstdint>

struct DATETIME {
  std::uint8_t hours = 0;
  std::uint8_t minutes = 0;
  std::uint8_t seconds = 0;
  std::uint8_t hundredths = 0;
  std::uint8_t day = 1;
  std::uint8_t month = 1;
  std::uint16_t year = 0;
  std::int16_t timezone = -1;  // minutes west of UTC; -1 is undefined
  std::uint8_t weekday = 0;    // 0 = Sunday
};

// SPDX-License-Identifier: MIT
#include "host/clock.h"

#include <cstdint>

// Reads the clock through DosGetDateTime, and changes its zone by reading a whole record,
// replacing that one field and writing the record back.
void ReadClock(const Platform& platform, LocalCalendarTime& now, std::int32_t& zone) {
  DATETIME record;
  DosGetDateTime(platform, record);
  zone = record.timezone;
  FromDateTime(now, record);
}

const char* SetSystemZone(const Platform& platform, UtcOffset offset) {
  const std::int32_t zone = MinutesWest(offset);
  // Checked before anything is entered, so that a refusal leaves no trace.
  if (zone < INT16_MIN || zone > INT16_MAX) {
    return "out of range";
  }
  DosEnterMustComplete(platform);
  DosSetPriority(platform, Priority::TimeCritical);
  DATETIME record;
  DosGetDateTime(platform, record);
  const char* refusal = nullptr;
  // The record also carries the time just read, so the raised priority keeps the gap before the
  // write short.
  if (record.timezone != zone) {
    record.timezone = static_cast<std::int16_t>(zone);
    refusal = DosSetDateTime(platform, record);
  }
  DosSetPriority(platform, Priority::Regular);
  DosExitMustComplete(platform);
  return refusal;
}

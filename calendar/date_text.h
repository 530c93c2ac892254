// SPDX-License-Identifier: MIT
// Dates and times as text, in the one form every program reads and
// writes: YYYY-MM-DD HH:MM[:SS[.hh]]. The report's own form ("02:00,
// Sunday 8 Mar 2009") is report/'s.
#pragma once

#include <cstdint>

#include "base/text.h"
#include "calendar/civil.h"

struct CivilTime {
  std::int64_t year = 1970;
  std::uint32_t month = 1;  // 1 to 12
  std::uint32_t day = 1;    // 1 to 31
  std::uint32_t hour = 0;
  std::uint32_t minute = 0;
  std::uint32_t second = 0;
  std::uint32_t hundredths = 0;
};

// What a text may hold after the date.
struct DateTimeSyntax {
  bool timeRequired = true;  // else YYYY-MM-DD alone is midnight
  bool letterT = false;      // 'T' as well as ' ' between date and time
  bool hundredths = false;   // :SS.hh
  bool zulu = false;         // a final 'Z' (the time is UTC anyway)
};

// The whole text, a valid date and time of day; false for anything else.
bool ParseCivilTime(const char* text, const DateTimeSyntax& syntax, CivilTime& out);

enum class TimeDigits { Minutes, Seconds, Hundredths };
// "YYYY-MM-DD HH:MM", with ":SS" and ".hh" as digits asks.
void AppendCivilTime(Text& out, const CivilTime& t, TimeDigits digits);
// "HH:MM", with ":SS" and ".hh" as digits asks.
void AppendTimeOfDay(Text& out, const CivilTime& t, TimeDigits digits);

// "Jan" to "Dec" for months 1 to 12, "month?" for any other.
const char* MonthAbbreviation(std::uint32_t month);

// The date and time an instant is in UTC, or a local clock reads; and the
// instant a date and time in UTC names. Raw seconds become neither: the
// caller says which clock they count.
CivilTime CivilTimeOf(UtcTime at);
CivilTime CivilTimeOf(LocalTime reading);
UtcTime UtcOfCivilTime(const CivilTime& t);
// Seconds since 1970 as "YYYY-MM-DD HH:MM:SS UTC", as systemd's
// OnCalendar= and the status show an instant.
void AppendUtcInstant(Text& out, UtcTime at);

// SPDX-License-Identifier: MIT
// The TZ string of a TZif footer (POSIX, with the RFC 8536 extensions):
// std offset [dst [offset] [,start[/time],end[/time]]].
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/text.h"
#include "calendar/civil.h"
#include "calendar/zone_spec.h"
#include "tz/fault.h"

enum class PosixRuleKind { MonthWeekDay, Julian1, Julian0 };

struct PosixRule {
  PosixRuleKind kind = PosixRuleKind::MonthWeekDay;
  std::int32_t month = 0;    // 1 to 12
  std::int32_t week = 0;     // 1 to 5, 5 the last
  std::int32_t day = 0;      // weekday 0 to 6; the day 1 to 365 (Jn) or 0 to 365 (n)
  std::int32_t time = 7200;  // seconds after local midnight, -167 to 167 hours
};

inline constexpr std::size_t kPosixNameSize = 16;

struct PosixTz {
  char stdName[kPosixNameSize] = {};
  UtcOffset stdOffset;  // the text says it west of UTC
  bool hasDst = false;
  char dstName[kPosixNameSize] = {};
  UtcOffset dstOffset;
  PosixRule start;
  PosixRule end;
};

// None, or NotPosix; where the string is wrong goes after why, when given:
// the first fault found, for the admin who wrote it ("month 13", "an
// unterminated <", "unexpected 'x' at character 5").
Fault ParsePosixTz(const char* text, std::size_t length, PosixTz& tz, Text* why = nullptr);

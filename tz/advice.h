// SPDX-License-Identifier: MIT
// What to tell an admin about a TZ value that corvel's grammar cannot read:
// the reason, and what to do next. The launcher and the generator both say
// it, so that the journal shows the same advice whichever wrote it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/text.h"
#include "calendar/civil.h"

// What a value was meant to be, from its shape alone.
enum class ValueShape {
  ZoneName,    // ":Europe/Berlin", "Europe/Berlin", "UTC": a colon, a slash
               // without a comma, or no digit at all
  CorvelForm,  // a comma, and nothing after it but numbers: corvel's rule part
  Posix,       // anything else: a POSIX TZ value ("CET-1CEST,M3.5.0,M10.5.0/3")
};
ValueShape ShapeOf(const char* value);
inline bool LooksLikeZoneName(const char* value) {
  return ShapeOf(value) == ValueShape::ZoneName;
}
// The zone a value shaped as a zone name names (without its ':'), else
// nullptr.
inline const char* ZoneNameOf(const char* value) {
  return value != nullptr && LooksLikeZoneName(value) ? (value[0] == ':' ? value + 1 : value)
                                                      : nullptr;
}
// The numbers of corvel's rule part: two rules of four, then the shift.
inline constexpr std::size_t kRuleNumbers = 9;
// How many numbers a value's rule part holds (what follows its first comma).
std::size_t RuleNumbers(const char* value);

// Appends "TZ=VALUE is ..." for a value that failed to be read: a zone
// name, corvel's form with too few numbers (and how many), or what else.
// missingFrom: the zone directory where a value shaped as a zone name was
// looked for and not found, or nullptr.
void AppendValueProblem(Text& line, const char* value, const char* missingFrom = nullptr);
// Appends what to do next about it: a zone name is sent to corvel-tz, which
// prints its value; corvel's form to corvel-sim, which shows why at the UTC
// moment now; a POSIX value to corvel-tz --posix, which names the
// field in error. Nothing here suggests corvel, which would change the
// kernel zone.
// A name that is no zone at all is sent to neither.
void AppendValueNextStep(Text& line, const char* value, UtcTime now,
                         const char* missingFrom = nullptr);

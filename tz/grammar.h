// SPDX-License-Identifier: MIT
// Corvel's TZ grammar as a pure function: a value in, the zone spec and
// what is wrong with it out. Nothing here reads the environment or writes
// a line; the run reports the notes, the helpers only want the spec.
//
// Grammar: zone name, base offset [+|-]hours[:minutes[:seconds]], summer
// zone name, then optionally ",month,week,day,seconds" twice and the shift in
// seconds. Without a rule part the North American rules apply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "calendar/zone_spec.h"

// The parse sees at most this many characters of the value; a parse that
// reaches the window's end of a longer value is an error.
inline constexpr std::uint32_t kTzWindow = 64;

// What the parse found worth saying, in the order it found it.
enum class TzNoteKind : std::uint8_t {
  BaseOutOfRange,  // the base zone does not fit the clock's field
  BaseNonNumeric,  // no digits where the base zone belongs
  DefaultRules,    // no rule part: the North American rules apply
  Parameter,       // rule parameter `parameter` is missing or out of lo..hi
  TooLong,         // the window cut the value
};

struct TzNote {
  TzNoteKind kind = TzNoteKind::Parameter;
  std::uint32_t parameter = 0;  // 2 to 10
  std::int32_t value = 0;       // MissingValue when not given
  std::int32_t lo = 0;
  std::int32_t hi = 0;
  // Said even to a run without a terminal: a missing shift.
  bool always = false;
};

// Nine parameters, one base note, the default-rules note, the cut.
inline constexpr std::size_t kMaxTzNotes = 12;
struct TzNotes {
  TzNote notes[kMaxTzNotes];
  std::size_t count = 0;
};

// Parses a value into spec; true only when every part of it is valid.
// Fields are written as far as the parse gets, so a caller uses spec only
// after true. notes, when given, receives what is wrong and the use of the
// default rules.
bool ParseZoneSpec(std::string_view value, ZoneSpec& spec, TzNotes* notes = nullptr);

// The parse cursor and its readers, exposed for tests.
struct Cursor {
  std::string_view text;
  std::uint32_t position = 0;
};
char Current(const Cursor& c);
bool ReadSign(Cursor& c);
// Digits beyond 32 bits read as 2147483647 and are still consumed.
std::int32_t ReadNumber(Cursor& c);
// The four parameters of a rule, numbered from first.
bool ReadRule(Cursor& c, std::uint32_t first, TransitionRule& rule, TzNotes* notes = nullptr);

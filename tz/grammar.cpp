// SPDX-License-Identifier: MIT
#include "tz/grammar.h"

#include <cstdint>

#include "calendar/civil.h"

namespace {

constexpr std::int32_t kLargestNumber = INT32_MAX;
constexpr std::int64_t kZoneFieldMin = INT16_MIN;
constexpr std::int64_t kZoneFieldMax = INT16_MAX;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsSign(char c) {
  return c == '+' || c == '-';
}
bool IsZoneNameStop(char c) {
  return IsSign(c) || c == ',' || IsDigit(c);
}
bool IsParameterStart(char c) {
  return IsSign(c) || IsDigit(c);
}

// True when the value has a character at the window's end: a parse that
// gets there has not seen all of it.
bool LongerThanWindow(std::string_view value) {
  for (std::uint32_t i = 0; i <= kTzWindow; ++i) {
    if (i == value.size() || value[i] == '\0') {
      return false;
    }
  }
  return true;
}

bool CutByWindow(const Cursor& c, std::string_view value) {
  return c.text.data() == value.data() && c.position >= kTzWindow && LongerThanWindow(value);
}

// Only ever called on a character that is not the end of the text.
void Advance(Cursor& c) {
  ++c.position;
}

void Note(TzNotes* notes, TzNote note) {
  if (notes != nullptr && notes->count < kMaxTzNotes) {
    notes->notes[notes->count++] = note;
  }
}

bool CheckParameter(TzNotes* notes, std::uint32_t number, std::int32_t value, std::int32_t lo,
                    std::int32_t hi) {
  if (value != MissingValue && lo <= value && value <= hi) {
    return true;
  }
  Note(notes, TzNote{TzNoteKind::Parameter, number, value, lo, hi, false});
  return false;
}

}  // namespace

// The text is a window of 64 characters: from position 64 on it reads as
// ended. The position only moves past characters that are not the end, so
// nothing beyond the text is ever read.
char Current(const Cursor& c) {
  return c.position < kTzWindow && c.position < c.text.size() ? c.text[c.position] : '\0';
}

bool ReadSign(Cursor& c) {
  const char ch = Current(c);
  if (ch == '+') {
    Advance(c);
    return false;
  }
  if (ch == '-') {
    Advance(c);
    return true;
  }
  return false;
}

std::int32_t ReadNumber(Cursor& c) {
  const bool negative = ReadSign(c);
  std::int32_t value = 0;
  while (IsDigit(Current(c))) {
    const std::int32_t digit = Current(c) - '0';
    value = value > (kLargestNumber - digit) / 10 ? kLargestNumber : value * 10 + digit;
    Advance(c);
  }
  return negative ? -value : value;
}

bool ReadRule(Cursor& c, std::uint32_t first, TransitionRule& rule, TzNotes* notes) {
  std::int32_t* const fields[4] = {&rule.month, &rule.week, &rule.day, &rule.seconds};
  for (std::int32_t* field : fields) {
    *field = IsParameterStart(Current(c)) ? ReadNumber(c) : MissingValue;
    if (Current(c) == ',') {
      Advance(c);
    }
  }
  bool valid = CheckParameter(notes, first, rule.month, 1, 12);
  valid = CheckParameter(notes, first + 1, rule.week, -4, 4) && valid;
  const bool dayOfMonth = rule.week == 0;
  valid =
      CheckParameter(notes, first + 2, rule.day, dayOfMonth ? 1 : 0, dayOfMonth ? 31 : 6) && valid;
  valid = CheckParameter(notes, first + 3, rule.seconds, 0, kLastSecondOfDay) && valid;
  return valid;
}

namespace {

// The base offset, [+|-]hours[:minutes[:seconds]], after the zone name,
// and the summer zone name after it; true when it is there and fits.
bool ReadBaseOffset(Cursor& c, ZoneSpec& spec, TzNotes* notes) {
  while (Current(c) != '\0' && !IsZoneNameStop(Current(c))) {
    Advance(c);
  }
  const bool negative = ReadSign(c);
  if (!IsDigit(Current(c))) {
    Note(notes, TzNote{TzNoteKind::BaseNonNumeric});
    return false;
  }
  // Wide arithmetic: hours and minutes may each be as large as 32 bits hold.
  std::int64_t minutes = std::int64_t{ReadNumber(c)} * 60;
  if (Current(c) == ':') {
    Advance(c);
    minutes += ReadNumber(c);
    if (Current(c) == ':') {
      Advance(c);
      while (IsDigit(Current(c))) {
        Advance(c);
      }
    }
  }
  if (negative) {
    minutes = -minutes;
  }
  bool valid = true;
  if (minutes < kZoneFieldMin || minutes > kZoneFieldMax) {
    Note(notes, TzNote{TzNoteKind::BaseOutOfRange});
    valid = false;
  } else {
    spec.baseOffset = OffsetOfZone(static_cast<std::int32_t>(minutes));
  }
  while (Current(c) != '\0' && Current(c) != ',') {
    Advance(c);
  }
  return valid;
}

// The rule part: the start and end rules and the shift in seconds, or
// none at all for the North American rules.
bool ReadRulePart(Cursor& c, ZoneSpec& spec, TzNotes* notes) {
  if (Current(c) == '\0') {
    Note(notes, TzNote{TzNoteKind::DefaultRules});
    spec.startRule = kUsStartRule;
    spec.endRule = kUsEndRule;
    spec.summerShift = kUsShiftSeconds / 60;
    return true;
  }
  bool valid = ReadRule(c, 2, spec.startRule, notes);
  valid = ReadRule(c, 6, spec.endRule, notes) && valid;
  if (!IsDigit(Current(c))) {
    Note(notes, TzNote{TzNoteKind::Parameter, 10, MissingValue, 0, kLastSecondOfDay, true});
    return false;
  }
  const std::int32_t seconds = ReadNumber(c);
  valid = CheckParameter(notes, 10, seconds, 0, kLastSecondOfDay) && valid;
  spec.summerShift = static_cast<std::int32_t>((std::int64_t{seconds} + 30) / 60);
  return valid;
}

}  // namespace

bool ParseZoneSpec(std::string_view value, ZoneSpec& spec, TzNotes* notes) {
  Cursor c{value, 0};
  bool valid = ReadBaseOffset(c, spec, notes);
  if (Current(c) == ',') {
    Advance(c);
  }
  const bool cut = CutByWindow(c, value);
  valid = ReadRulePart(c, spec, notes) && valid;
  // A value the window cut would be read as something its writer did not
  // write: an error, not a guess.
  if (cut || CutByWindow(c, value)) {
    Note(notes, TzNote{TzNoteKind::TooLong});
    valid = false;
  }
  return valid;
}

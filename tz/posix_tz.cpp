// SPDX-License-Identifier: MIT
#include "tz/posix_tz.h"

#include "calendar/civil.h"

namespace {

// Where the scan found the string wrong, the first place only.
struct Place {
  const char* what = nullptr;  // with a number, the text before it ("month ", "day J")
  std::int32_t number = 0;     // the field's value, when hasNumber
  bool hasNumber = false;
  // Stays 0 when no single character is to blame; AppendPlace tells the two sorts of message apart
  // by it.
  std::size_t position = 0;  // 1-based character, for a character out of place
  char character = '\0';     // that character; '\0' when the string ends early
};

struct Scan {
  // Bounded by length alone: a zone file's footer points into the file's bytes, with a newline
  // after it and no NUL.
  const char* text;
  std::size_t length;
  std::size_t pos = 0;
  Place fault;
  // Gives NUL at the end instead of reading past it, so callers that must tell the end from a real
  // character compare pos with length too.
  char Peek() const { return pos < length ? text[pos] : '\0'; }
  bool Take(char c) {
    if (Peek() != c || pos >= length) {
      return false;
    }
    ++pos;
    return true;
  }
};

bool IsAlpha(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The first fault is the one to tell: the rest follow from it.
bool Refuse(Scan& s, const char* what) {
  if (s.fault.what == nullptr) {
    s.fault.what = what;
  }
  return false;
}

bool RefuseField(Scan& s, const char* field, std::int32_t number) {
  if (s.fault.what == nullptr) {
    s.fault.what = field;
    s.fault.number = number;
    s.fault.hasNumber = true;
  }
  return false;
}

// The character at the scan is not what the string needs there.
bool Unexpected(Scan& s) {
  if (s.fault.what == nullptr) {
    s.fault.what = s.pos < s.length ? "unexpected" : "ends early";
    // For "EST" the offset is missing at pos 3, so position is 4, and AppendPlace says the string
    // ends early after character 3.
    s.fault.position = s.pos + 1;
    s.fault.character = s.Peek();
  }
  return false;
}

bool Expect(Scan& s, char c) {
  return s.Take(c) || Unexpected(s);
}

// Reads a bare name of letters, or a quoted one such as <+03> that may also hold digits and signs.
// The quotes are not stored.
bool ReadName(Scan& s, char (&name)[kPosixNameSize]) {
  std::size_t n = 0;
  if (s.Take('<')) {
    while (s.Peek() != '>') {
      const char c = s.Peek();
      if (s.pos >= s.length) {
        return Refuse(s, "an unterminated <");
      }
      if (!(IsAlpha(c) || IsDigit(c) || c == '+' || c == '-')) {
        return Unexpected(s);
      }
      // Keeps one byte for the NUL: with 15 characters stored, a sixteenth is refused.
      if (n + 1 >= kPosixNameSize) {
        return Refuse(s, "a name longer than 15 characters");
      }
      name[n++] = c;
      ++s.pos;
    }
    ++s.pos;
  } else {
    while (IsAlpha(s.Peek())) {
      if (n + 1 >= kPosixNameSize) {
        return Refuse(s, "a name longer than 15 characters");
      }
      name[n++] = s.Peek();
      ++s.pos;
    }
  }
  name[n] = '\0';
  if (n == 0) {
    return Unexpected(s);
  }
  return n >= 3 || Refuse(s, "a name shorter than 3 characters");
}

// The digit limit also keeps value from overflowing. One digit too many is itself the unexpected
// character: with a limit of 3, "1234" fails at the 4.
bool ReadNumber(Scan& s, std::int32_t maxDigits, std::int32_t& value) {
  value = 0;
  std::int32_t digits = 0;
  while (IsDigit(s.Peek())) {
    if (++digits > maxDigits) {
      return Unexpected(s);
    }
    value = value * 10 + (s.Peek() - '0');
    ++s.pos;
  }
  return digits > 0 || Unexpected(s);
}

// [+|-]hh[:mm[:ss]] in seconds, hours up to maxHours; field names it.
bool ReadTime(Scan& s, std::int32_t maxHours, const char* field, std::int32_t& seconds) {
  // The sign is kept aside because it covers the whole time: "-1:30" is summed to 5400 first and
  // then negated to -5400, not -3600 plus 1800.
  const bool negative = s.Peek() == '-';
  if (s.Peek() == '+' || s.Peek() == '-') {
    ++s.pos;
  }
  std::int32_t hours = 0, minutes = 0, secs = 0;
  // Three digits are read whatever maxHours is, so an offset of 25 is reported as a number out of
  // range rather than as a stray digit.
  if (!ReadNumber(s, 3, hours)) {
    return false;
  }
  if (hours > maxHours) {
    return RefuseField(s, field, hours);
  }
  if (s.Take(':')) {
    if (!ReadNumber(s, 2, minutes)) {
      return false;
    }
    if (minutes > 59) {
      return RefuseField(s, "minutes ", minutes);
    }
    if (s.Take(':')) {
      if (!ReadNumber(s, 2, secs)) {
        return false;
      }
      if (secs > 59) {
        return RefuseField(s, "seconds ", secs);
      }
    }
  }
  // At most 167 hours: well within 32 bits.
  seconds = static_cast<std::int32_t>(hours * kSecondsPerHour + minutes * kSecondsPerMinute + secs);
  if (negative) {
    seconds = -seconds;
  }
  return true;
}

bool ReadRule(Scan& s, PosixRule& rule) {
  if (s.Take('M')) {
    rule.kind = PosixRuleKind::MonthWeekDay;
    // The whole M form is read before its ranges are checked, so "M13.1" is reported as ending
    // early, not as month 13.
    if (!ReadNumber(s, 2, rule.month) || !Expect(s, '.') || !ReadNumber(s, 1, rule.week) ||
        !Expect(s, '.') || !ReadNumber(s, 1, rule.day)) {
      return false;
    }
    if (rule.month < 1 || rule.month > 12) {
      return RefuseField(s, "month ", rule.month);
    }
    if (rule.week < 1 || rule.week > 5) {
      return RefuseField(s, "week ", rule.week);
    }
    // Needs no lower bound, since ReadNumber takes no sign; 0 is a valid weekday.
    if (rule.day > 6) {
      return RefuseField(s, "weekday ", rule.day);
    }
  } else if (s.Take('J')) {
    rule.kind = PosixRuleKind::Julian1;
    if (!ReadNumber(s, 3, rule.day)) {
      return false;
    }
    if (rule.day < 1 || rule.day > 365) {
      return RefuseField(s, "day J", rule.day);
    }
  } else {
    rule.kind = PosixRuleKind::Julian0;
    if (!ReadNumber(s, 3, rule.day)) {
      return false;
    }
    if (rule.day > 365) {
      return RefuseField(s, "day ", rule.day);
    }
  }
  // 02:00 local time holds unless a /time follows, which may be negative or run past 24 hours.
  rule.time = 7200;
  if (s.Take('/')) {
    return ReadTime(s, 167, "rule time hours ", rule.time);
  }
  return true;
}

// An offset as the text writes it: a time west of UTC.
bool ReadOffset(Scan& s, const char* field, UtcOffset& offset) {
  std::int32_t west = 0;
  if (!ReadTime(s, 24, field, west)) {
    return false;
  }
  // In the text a positive number lies west of UTC: the 5 in "EST5" is 18000 seconds west, which
  // is -18000 east.
  offset = OffsetWest(west);
  return true;
}

bool Parse(Scan& s, PosixTz& tz) {
  if (!ReadName(s, tz.stdName) || !ReadOffset(s, "offset hours ", tz.stdOffset)) {
    return false;
  }
  if (s.pos == s.length) {
    return true;
  }
  tz.hasDst = true;
  if (!ReadName(s, tz.dstName)) {
    return false;
  }
  // Set before the optional offset is read, so it stands when none is given: "EST5EDT" has summer
  // time 4 hours west.
  tz.dstOffset = Ahead(tz.stdOffset, static_cast<std::int32_t>(kSecondsPerHour));
  // After the summer name, a comma starts the rules and the end of the string means none; anything
  // else has to be an offset.
  if (s.Peek() != ',' && s.pos < s.length && !ReadOffset(s, "summer offset hours ", tz.dstOffset)) {
    return false;
  }
  if (s.pos == s.length) {
    // No rules: the customary US ones.
    tz.start = PosixRule{PosixRuleKind::MonthWeekDay, kUsStartRule.month, kUsStartRule.week,
                         kUsStartRule.day, kUsStartRule.seconds};
    tz.end = PosixRule{PosixRuleKind::MonthWeekDay, kUsEndRule.month, kUsEndRule.week,
                       kUsEndRule.day, kUsEndRule.seconds};
    return true;
  }
  if (!Expect(s, ',') || !ReadRule(s, tz.start) || !Expect(s, ',') || !ReadRule(s, tz.end)) {
    return false;
  }
  // Text left over after the second rule makes the whole value invalid.
  return s.pos == s.length || Unexpected(s);
}

void AppendPlace(Text& out, const Place& place) {
  if (place.position != 0) {
    if (place.character == '\0') {
      Append(out, "it ends early, after character ");
      AppendUnsigned(out, static_cast<std::uint32_t>(place.position - 1));
      return;
    }
    Append(out, "unexpected ");
    if (ShownAsIs(&place.character, 1) == 1) {
      Append(out, '\'');
      Append(out, place.character);
      Append(out, '\'');
    } else {
      Append(out, "byte");
    }
    Append(out, " at character ");
    AppendUnsigned(out, static_cast<std::uint32_t>(place.position));
    return;
  }
  Append(out, place.what);
  if (place.hasNumber) {
    AppendSigned(out, place.number);
  }
}

}  // namespace

Fault ParsePosixTz(const char* text, std::size_t length, PosixTz& tz, Text* why) {
  // Parse fills tz as it goes, so earlier contents are cleared here; after a fault tz may be half
  // filled and must not be used.
  tz = PosixTz{};
  Scan s{text, length, 0, {}};
  if (Parse(s, tz)) {
    return Fault{};
  }
  // The returned fault is the same for every bad string; only why tells where it went wrong.
  if (why != nullptr && s.fault.what != nullptr) {
    AppendPlace(*why, s.fault);
  }
  return Fault{ValueFault::NotPosix, "not a valid POSIX TZ value"};
}

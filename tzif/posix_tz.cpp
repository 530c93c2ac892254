/*
 * Turns a POSIX TZ string into a PosixTz in one left-to-right pass, without copying or allocating.
 * ParsePosixTz hands a single Scan to the readers in grammar order; each consumes its piece and
 * leaves the position on the next character. There is no backtracking, so the first false ends the
 * parse, and tz may then be partly filled. Offsets keep the POSIX sign, seconds west of UTC.
 */
#include "tzif/posix_tz.h"

namespace {

// Bounded by length, so the text needs no terminating NUL. Peek gives '\0' at the end, which no
// reader accepts as part of a name or number, so their loops stop there.
struct Scan {
  const char* text;
  std::size_t length;
  std::size_t pos = 0;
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

bool ReadName(Scan& s, char (&name)[kPosixNameSize]) {
  std::size_t n = 0;
  if (s.Take('<')) {
    while (s.Peek() != '>') {
      const char c = s.Peek();
      if (!(IsAlpha(c) || IsDigit(c) || c == '+' || c == '-') || n + 1 >= kPosixNameSize) {
        return false;
      }
      name[n++] = c;
      ++s.pos;
    }
    ++s.pos;
  } else {
    while (IsAlpha(s.Peek())) {
      if (n + 1 >= kPosixNameSize) {
        return false;
      }
      name[n++] = s.Peek();
      ++s.pos;
    }
  }
  name[n] = '\0';
  return n >= 3;
}

bool ReadNumber(Scan& s, std::int32_t maxDigits, std::int32_t& value) {
  value = 0;
  std::int32_t digits = 0;
  while (IsDigit(s.Peek())) {
    // A longer run of digits fails instead of being split, and the cap keeps value far from
    // overflow.
    if (++digits > maxDigits) {
      return false;
    }
    value = value * 10 + (s.Peek() - '0');
    ++s.pos;
  }
  return digits > 0;
}

// [+|-]hh[:mm[:ss]] in seconds, hours up to maxHours.
bool ReadTime(Scan& s, std::int32_t maxHours, std::int32_t& seconds) {
  // Kept apart from the number so that a zero hour keeps its sign: -0:30 gives -1800.
  const bool negative = s.Peek() == '-';
  if (s.Peek() == '+' || s.Peek() == '-') {
    ++s.pos;
  }
  std::int32_t hours = 0, minutes = 0, secs = 0;
  if (!ReadNumber(s, 3, hours) || hours > maxHours) {
    return false;
  }
  if (s.Take(':')) {
    if (!ReadNumber(s, 2, minutes) || minutes > 59) {
      return false;
    }
    if (s.Take(':') && (!ReadNumber(s, 2, secs) || secs > 59)) {
      return false;
    }
  }
  seconds = hours * 3600 + minutes * 60 + secs;
  if (negative) {
    seconds = -seconds;
  }
  return true;
}

bool ReadRule(Scan& s, PosixRule& rule) {
  if (s.Take('M')) {
    rule.kind = PosixRuleKind::MonthWeekDay;
    if (!ReadNumber(s, 2, rule.month) || !s.Take('.') || !ReadNumber(s, 1, rule.week) ||
        !s.Take('.') || !ReadNumber(s, 1, rule.day)) {
      return false;
    }
    if (rule.month < 1 || rule.month > 12 || rule.week < 1 || rule.week > 5 || rule.day > 6) {
      return false;
    }
  } else if (s.Take('J')) {
    rule.kind = PosixRuleKind::Julian1;
    if (!ReadNumber(s, 3, rule.day) || rule.day < 1 || rule.day > 365) {
      return false;
    }
  } else {
    rule.kind = PosixRuleKind::Julian0;
    if (!ReadNumber(s, 3, rule.day) || rule.day > 365) {
      return false;
    }
  }
  rule.time = 7200;
  if (s.Take('/')) {
    return ReadTime(s, 167, rule.time);
  }
  return true;
}

}  // namespace

bool ParsePosixTz(const char* text, std::size_t length, PosixTz& tz) {
  tz = PosixTz{};
  Scan s{text, length};
  if (!ReadName(s, tz.stdName) || !ReadTime(s, 24, tz.stdWest)) {
    return false;
  }
  if (s.pos == length) {
    return true;
  }
  tz.hasDst = true;
  if (!ReadName(s, tz.dstName)) {
    return false;
  }
  // Summer time defaults to one hour further east: CET-1CEST has stdWest -3600, so dstWest becomes
  // -7200.
  tz.dstWest = tz.stdWest - 3600;
  if (s.Peek() != ',' && s.pos < length && !ReadTime(s, 24, tz.dstWest)) {
    return false;
  }
  if (s.pos == length) {
    // No rules: the customary US ones.
    tz.start = PosixRule{PosixRuleKind::MonthWeekDay, 3, 2, 0, 7200};
    tz.end = PosixRule{PosixRuleKind::MonthWeekDay, 11, 1, 0, 7200};
    return true;
  }
  // Both rules are required once a comma appears, and anything left over, even a newline, refuses
  // the value.
  return s.Take(',') && ReadRule(s, tz.start) && s.Take(',') && ReadRule(s, tz.end) &&
         s.pos == length;
}

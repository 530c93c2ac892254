// SPDX-License-Identifier: MIT
#include "calendar/date_text.h"

#include "calendar/civil.h"

namespace {

// Exactly count digits at p.
bool Digits(const char*& p, int count, std::uint32_t& value) {
  // On failure p is left at the first character that is no digit. The NUL is one, so a short text
  // is not read past its end.
  value = 0;
  for (int i = 0; i < count; ++i, ++p) {
    if (*p < '0' || *p > '9') {
      return false;
    }
    value = value * 10 + static_cast<std::uint32_t>(*p - '0');
  }
  return true;
}

// Moves p on even when the character differs, possibly past the NUL, so a caller must stop reading
// after false.
bool Expect(const char*& p, char c) {
  return *p++ == c;
}

}  // namespace

bool ParseCivilTime(const char* text, const DateTimeSyntax& syntax, CivilTime& out) {
  const char* p = text;
  // Filled in apart from out, which stays untouched when the text is refused.
  CivilTime t;
  std::uint32_t year = 0;
  // The order of the || chain matters: it stops at the first mismatch, before p could be read
  // beyond the end.
  if (!Digits(p, 4, year) || !Expect(p, '-') || !Digits(p, 2, t.month) || !Expect(p, '-') ||
      !Digits(p, 2, t.day)) {
    return false;
  }
  t.year = year;
  const bool timeFollows = *p == ' ' || (syntax.letterT && *p == 'T');
  if (timeFollows) {
    ++p;
    if (!Digits(p, 2, t.hour) || !Expect(p, ':') || !Digits(p, 2, t.minute)) {
      return false;
    }
    if (*p == ':') {
      ++p;
      if (!Digits(p, 2, t.second)) {
        return false;
      }
      // The comma steps over the point before the digits are read. Where the syntax has no
      // hundredths, the point stays unread and fails the end test below.
      if (syntax.hundredths && *p == '.' && (++p, !Digits(p, 2, t.hundredths))) {
        return false;
      }
    }
  } else if (syntax.timeRequired) {
    return false;
  }
  // The Z is skipped without being recorded, and is also accepted right after a date when no time
  // is required.
  if (syntax.zulu && *p == 'Z') {
    ++p;
  }
  // The whole text must be used up. IsValidCivil turns the date into days and back, so 2023-02-29
  // returns as 1 March and is refused. Second 60 is refused as well; hundredths need no test, as
  // two digits cannot exceed 99.
  if (*p != '\0' || !IsValidCivil(CivilDate{t.year, t.month, t.day}) || t.hour > 23 ||
      t.minute > 59 || t.second > 59) {
    return false;
  }
  out = t;
  return true;
}

void AppendCivilTime(Text& out, const CivilTime& t, TimeDigits digits) {
  // Four digits at least, as the parser reads them.
  if (t.year >= 0 && t.year <= 9999) {
    AppendPadded(out, static_cast<std::uint32_t>(t.year), 4);
  } else {
    // Other years keep their sign and all digits, which the unsigned 32-bit cast above could not
    // promise. ParseCivilTime does not read them back, as it takes exactly four digits.
    AppendSigned(out, t.year);
  }
  Append(out, '-');
  AppendPadded(out, t.month, 2);
  Append(out, '-');
  AppendPadded(out, t.day, 2);
  Append(out, ' ');
  AppendTimeOfDay(out, t, digits);
}

void AppendTimeOfDay(Text& out, const CivilTime& t, TimeDigits digits) {
  AppendPadded(out, t.hour, 2);
  Append(out, ':');
  AppendPadded(out, t.minute, 2);
  if (digits != TimeDigits::Minutes) {
    Append(out, ':');
    AppendPadded(out, t.second, 2);
  }
  if (digits == TimeDigits::Hundredths) {
    Append(out, '.');
    AppendPadded(out, t.hundredths, 2);
  }
}

const char* MonthAbbreviation(std::uint32_t month) {
  constexpr const char* kNames[13] = {"month?", "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul",    "Aug", "Sep", "Oct", "Nov", "Dec"};
  // A month out of range picks entry 0, "month?", and does not index past the table.
  return kNames[month >= 1 && month <= 12 ? month : 0];
}

namespace {

CivilTime CivilTimeOfSeconds(std::int64_t seconds) {
  // The split rounds days downward, so times before 1970 work: -1 is day -1 and second 86399, or
  // 1969-12-31 23:59:59.
  const DaySplit split = SplitSeconds(seconds);
  const CivilDate date = CivilFromDays(split.days);
  CivilTime t;
  t.year = date.year;
  t.month = date.month;
  t.day = date.day;
  t.hour = static_cast<std::uint32_t>(split.secondOfDay / kSecondsPerHour);
  t.minute = static_cast<std::uint32_t>(split.secondOfDay / 60 % 60);
  t.second = static_cast<std::uint32_t>(split.secondOfDay % 60);
  return t;
}

}  // namespace

CivilTime CivilTimeOf(UtcTime at) {
  return CivilTimeOfSeconds(at.seconds);
}

// The reading is broken down as it stands, with no offset applied; the caller's type alone says
// which clock the fields belong to.
CivilTime CivilTimeOf(LocalTime reading) {
  return CivilTimeOfSeconds(reading.seconds);
}

UtcTime UtcOfCivilTime(const CivilTime& t) {
  // Takes the fields as UTC and drops the hundredths: 1970-01-02 01:00:00 gives 86400 + 3600 =
  // 90000. The widening to 64 bits comes before the products.
  return UtcTime{DaysFromCivil(CivilDate{t.year, t.month, t.day}) * kSecondsPerDay +
                 std::int64_t{t.hour} * kSecondsPerHour + std::int64_t{t.minute} * 60 + t.second};
}

void AppendUtcInstant(Text& out, UtcTime at) {
  AppendCivilTime(out, CivilTimeOf(at), TimeDigits::Seconds);
  Append(out, " UTC");
}

// SPDX-License-Identifier: MIT
#include "tz/advice.h"

#include "calendar/date_text.h"

namespace {

// Sorts a TZ value that could not be read by its characters alone, then appends to a line what is
// wrong with it or what to do next. The two appenders share no result: each calls ShapeOf again,
// so their sentences agree only when both get the same value and missingFrom. The value must be a
// terminated string, not null, since its first character is read without a check.
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// What corvel's rule part may hold: numbers, their signs, the commas and
// blanks between them.
bool IsRulePartCharacter(char c) {
  return IsDigit(c) || c == ',' || c == '+' || c == '-' || c == ' ';
}

}  // namespace

// An empty value holds no digit and so counts as a zone name. The slash matters when a name has
// digits: Etc/GMT+5 is a ZoneName, while EST5EDT, with a digit but no slash or comma, is Posix.
ValueShape ShapeOf(const char* value) {
  if (value[0] == ':') {
    return ValueShape::ZoneName;
  }
  const char* comma = nullptr;
  bool digit = false;
  bool slash = false;
  for (const char* p = value; *p != '\0'; ++p) {
    if (*p == ',' && comma == nullptr) {
      comma = p;
    }
    digit = digit || IsDigit(*p);
    slash = slash || *p == '/';
  }
  // Zone names hold no comma.
  if (comma == nullptr) {
    return slash || !digit ? ValueShape::ZoneName : ValueShape::Posix;
  }
  // The scan starts on the comma itself, which is an accepted character, so a value that ends at
  // its first comma is CorvelForm with 0 numbers.
  for (const char* p = comma; *p != '\0'; ++p) {
    if (!IsRulePartCharacter(*p)) {
      return ValueShape::Posix;
    }
  }
  return ValueShape::CorvelForm;
}

// Counts runs of digits, not fields: ",3,-2,0,7200" gives 4, and an empty field adds nothing.
// Without a comma the result is 0.
std::size_t RuleNumbers(const char* value) {
  const char* p = value;
  while (*p != '\0' && *p != ',') {
    ++p;
  }
  std::size_t count = 0;
  bool inNumber = false;
  for (; *p != '\0'; ++p) {
    if (IsDigit(*p) && !inNumber) {
      ++count;
    }
    inNumber = IsDigit(*p);
  }
  return count;
}

void AppendValueProblem(Text& line, const char* value, const char* missingFrom) {
  AppendTzAssignment(line, value);
  switch (ShapeOf(value)) {
    case ValueShape::ZoneName:
      if (missingFrom != nullptr) {
        Append(line, ": no zone named ");
        AppendVisible(line, value[0] == ':' ? value + 1 : value, kShownValue);
        Append(line, " in ");
        AppendVisible(line, missingFrom);
        return;
      }
      Append(line, " is a zone name, not a TZ value");
      return;
    case ValueShape::CorvelForm:
      // With nine or more numbers the count no longer explains the failure, so the general message
      // below is used.
      if (const std::size_t numbers = RuleNumbers(value); numbers < kRuleNumbers) {
        Append(line, " has ");
        AppendUnsigned(line, static_cast<std::uint32_t>(numbers));
        Append(line,
               " of the 9 numbers of corvel's rule part (two rules of month, week, day "
               "and seconds, then the shift)");
        return;
      }
      Append(line, " is not a value corvel can read");
      return;
    case ValueShape::Posix:
      Append(line, " is not a valid POSIX TZ value");
      return;
  }
}

void AppendValueNextStep(Text& line, const char* value, UtcTime now, const char* missingFrom) {
  const ValueShape shape = ShapeOf(value);
  if (shape == ValueShape::ZoneName && missingFrom != nullptr) {
    Append(line,
           "leave TZ out to follow the system zone, or write a TZ value (corvel-tz ZONE "
           "prints a zone's)");
    return;
  }
  if (shape == ValueShape::ZoneName) {
    Append(line, "corvel-tz ");
    AppendShellWord(line, value[0] == ':' ? value + 1 : value, kShownValue);
    Append(line, " prints its value; or leave TZ out to follow the system zone");
    return;
  }
  if (shape == ValueShape::Posix) {
    Append(line, "see why with corvel-tz --posix ");
    AppendShellQuoted(line, value, kShownValue);
    return;
  }
  // corvel-sim's clock need only be a valid moment: the parse does not
  // depend on it.
  Append(line, "see why with TZ=");
  AppendShellQuoted(line, value, kShownValue);
  Append(line, " CORVEL_SIM_CLOCK='");
  AppendCivilTime(line, CivilTimeOf(now), TimeDigits::Minutes);
  Append(line, "' corvel-sim");
}

#include "tz/advice.h"

#include "calendar/date_text.h"

bool LooksLikeZoneName(const char* value) {
  if (value[0] == ':') {
    return true;
  }
  bool digit = false;
  for (const char* p = value; *p != '\0'; ++p) {
    if (*p == '/') {
      return true;
    }
    digit = digit || (*p >= '0' && *p <= '9');
  }
  return !digit;
}

void AppendShellQuoted(Text& line, const char* value, std::size_t bound) {
  Append(line, '\'');
  for (std::size_t i = 0; i < bound && value[i] != '\0'; ++i) {
    if (value[i] == '\'') {
      Append(line, "'\\''");
    } else {
      Append(line, value[i]);
    }
  }
  Append(line, '\'');
}

void AppendValueProblem(Text& line, const char* value) {
  AppendTzAssignment(line, value);
  Append(line, LooksLikeZoneName(value) ? " is a zone name, not a TZ value"
                                        : " is not a value corvel can read");
}

void AppendValueNextStep(Text& line, const char* value, std::int64_t nowSeconds) {
  if (LooksLikeZoneName(value)) {
    Append(line, "corvel-tz ");
    Append(line, value[0] == ':' ? value + 1 : value, kShownValue);
    Append(line, " prints its value; or leave TZ out to follow the system zone");
    return;
  }
  // corvel-sim's clock need only be a valid moment: the parse does not
  // depend on it.
  Append(line, "see why with TZ=");
  AppendShellQuoted(line, value, kShownValue);
  Append(line, " CORVEL_SIM_CLOCK='");
  AppendCivilTime(line, CivilTimeFromSeconds(nowSeconds), TimeDigits::Minutes);
  Append(line, "' corvel-sim");
}

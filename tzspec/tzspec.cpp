#include "tzspec/tzspec.h"

#include <cstdint>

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
// gets there has not seen all of it. Reads no further than that.
bool LongerThanWindow(const char* value) {
  for (std::uint32_t i = 0; i <= kTzWindow; ++i) {
    if (value[i] == '\0') {
      return false;
    }
  }
  return true;
}

bool CutByWindow(const Cursor& c, const char* value) {
  return c.text == value && c.position >= kTzWindow && LongerThanWindow(value);
}

// Only ever called on a character that is not the end of the text.
void Advance(Cursor& c) {
  ++c.position;
}

}  // namespace

void ReportParameterError(Console& out, std::uint32_t number, std::int32_t value, std::int32_t lo,
                          std::int32_t hi) {
  WriteString(out, "ERROR in parameter ");
  WriteCardinal(out, number);
  if (value == MissingValue) {
    WriteString(out, ", missing value");
  } else {
    WriteString(out, ", value ");
    WriteInteger(out, value);
  }
  WriteString(out, ".  Legal values are ");
  WriteInteger(out, lo);
  WriteString(out, " to ");
  WriteInteger(out, hi);
  WriteLine(out);
}

bool CheckParameter(Console& out, std::uint32_t number, std::int32_t value, std::int32_t lo,
                    std::int32_t hi) {
  if (value != MissingValue && lo <= value && value <= hi) {
    return true;
  }
  if (out.interactive) {
    ReportParameterError(out, number, value, lo, hi);
  }
  return false;
}

const char* ReadTZ(const Platform& platform, Console& out) {
  const char* value = DosScanEnv(platform, "TZ");
  if (out.interactive) {
    WriteString(out, "The value of the TZ environment variable is");
    if (value == nullptr) {
      WriteString(out, " undefined");
      WriteLine(out);
    } else {
      WriteLine(out);
      WriteString(out, "     ");
      WriteString(out, value, kTzWindow);
      WriteLine(out);
    }
  }
  return value;
}

// The text is a window of 64 characters: from position 64 on it reads as
// ended. The position only moves past characters that are not the end, so
// nothing beyond the terminating NUL is ever read.
char Current(const Cursor& c) {
  return c.position < kTzWindow ? c.text[c.position] : '\0';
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

bool ReadRule(Console& out, Cursor& c, std::uint32_t first, TransitionRule& rule) {
  std::int32_t* const fields[4] = {&rule.month, &rule.week, &rule.day, &rule.seconds};
  for (std::int32_t* field : fields) {
    *field = IsParameterStart(Current(c)) ? ReadNumber(c) : MissingValue;
    if (Current(c) == ',') {
      Advance(c);
    }
  }
  bool valid = CheckParameter(out, first, rule.month, 1, 12);
  valid = CheckParameter(out, first + 1, rule.week, -4, 4) && valid;
  const bool dayOfMonth = rule.week == 0;
  valid =
      CheckParameter(out, first + 2, rule.day, dayOfMonth ? 1 : 0, dayOfMonth ? 31 : 6) && valid;
  valid = CheckParameter(out, first + 3, rule.seconds, 0, 86399) && valid;
  return valid;
}

bool ParseZoneSpec(const Platform& platform, Console& out, ZoneSpec& spec) {
  const char* value = ReadTZ(platform, out);
  if (value == nullptr) {
    return false;
  }
  Cursor c{value, 0};
  bool valid = true;
  while (Current(c) != '\0' && !IsZoneNameStop(Current(c))) {
    Advance(c);
  }
  const bool negative = ReadSign(c);
  if (IsDigit(Current(c))) {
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
    if (minutes < kZoneFieldMin || minutes > kZoneFieldMax) {
      if (out.interactive) {
        WriteString(out, "ERROR IN TZ STRING: Base time zone is out of range");
        WriteLine(out);
      }
      valid = false;
    } else {
      spec.baseOffset = static_cast<std::int32_t>(minutes);
    }
    while (Current(c) != '\0' && Current(c) != ',') {
      Advance(c);
    }
  } else {
    if (out.interactive) {
      WriteString(out, "ERROR IN TZ STRING: Base time zone is non-numeric");
      WriteLine(out);
    }
    valid = false;
  }
  if (Current(c) == ',') {
    Advance(c);
  }
  bool cut = CutByWindow(c, value);
  if (Current(c) == '\0') {
    if (out.interactive) {
      WriteString(out, "No summer time corrections included in TZ.");
      WriteLine(out);
      WriteString(out, "Using North American rules by default.");
      WriteLine(out);
    }
    c = Cursor{kDefaultRules, 0};
  }
  valid = ReadRule(out, c, 2, spec.startRule) && valid;
  valid = ReadRule(out, c, 6, spec.endRule) && valid;
  if (IsDigit(Current(c))) {
    const std::int32_t seconds = ReadNumber(c);
    valid = CheckParameter(out, 10, seconds, 0, 86399) && valid;
    spec.summerShift = static_cast<std::int32_t>((std::int64_t{seconds} + 30) / 60);
  } else {
    ReportParameterError(out, 10, MissingValue, 0, 86399);
    valid = false;
  }
  // A value the window cut would be read as something its writer did not
  // write: an error, not a guess.
  if (cut || CutByWindow(c, value)) {
    if (out.interactive) {
      WriteString(out, "ERROR IN TZ STRING: TZ is longer than 64 characters");
      WriteLine(out);
    }
    valid = false;
  }
  return valid;
}

bool ParseZoneSpecQuietly(const char* value, ZoneSpec& spec) {
  // A host whose only service is the value; output goes nowhere.
  Platform quiet;
  quiet.self = const_cast<char*>(value);  // only ever read back as const
  quiet.scanEnv = [](void* self, const char* /*name*/) -> const char* {
    return static_cast<const char*>(self);
  };
  quiet.queryOutputKind = [](void* /*self*/) { return OutputKind::Stream; };
  quiet.write = [](void* /*self*/, const char* /*bytes*/, std::size_t /*count*/) {};
  Console out;
  OpenOutput(out, quiet, false);
  return ParseZoneSpec(quiet, out, spec);
}

// SPDX-License-Identifier: MIT
#include "tz/posix_value.h"

#include <cstring>

#include "tz/advice.h"
#include "tz/convert.h"
#include "tz/grammar.h"
#include "tz/moment.h"
#include "tz/year_exact.h"

namespace {

bool IsLineCharacter(unsigned char c) {
  return c >= 0x20 && c < 0x7f;
}

}  // namespace

bool MakePosixZone(const char* text, std::size_t length, PosixZone& zone) {
  if (Failed(ParsePosixTz(text, length, zone.tz))) {
    return false;
  }
  // The type record: the UTC offset in seconds east, big-endian, then
  // isdst 0 and the name's index 0.
  const auto east = static_cast<std::uint32_t>(SecondsEast(zone.tz.stdOffset));
  zone.type[0] = static_cast<unsigned char>(east >> 24);
  zone.type[1] = static_cast<unsigned char>(east >> 16);
  zone.type[2] = static_cast<unsigned char>(east >> 8);
  zone.type[3] = static_cast<unsigned char>(east);
  zone.file = TzifFile{};
  zone.file.version = 2;
  zone.file.timeSize = 8;
  zone.file.types = zone.type;
  zone.file.typeCount = 1;
  zone.file.footer = text;
  zone.file.footerLength = length;
  return true;
}

Fault PosixValue(const char* text, std::size_t length, bool year, UtcTime when, Text& out) {
  PosixZone zone;
  if (!MakePosixZone(text, length, zone)) {
    return Fault{ValueFault::NotPosix, "not a valid POSIX TZ value"};
  }
  return year ? YearExactValue(zone.file, &zone.tz, when, out) : ConvertPosixTz(zone.tz, out);
}

Fault PosixLastingValue(const char* text, std::size_t length, UtcTime when, Text& out) {
  const std::size_t start = out.size;
  const Fault fault = PosixValue(text, length, false, when, out);
  if (fault.kind != ValueFault::NotExpressible) {
    return fault;
  }
  Rewind(out, start);
  return PosixValue(text, length, true, when, out);
}

Fault PosixMomentValue(const char* text, std::size_t length, UtcTime when, Text& out) {
  const std::size_t start = out.size;
  const Fault fault = PosixLastingValue(text, length, when, out);
  if (fault.kind != ValueFault::NotExpressible) {
    return fault;
  }
  Rewind(out, start);
  // The offset in force until the next change, as for a zone file: the
  // resident mode and the timer act again then.
  PosixZone zone;
  (void)MakePosixZone(text, length, zone);
  AppendSpanValue(zone.file, &zone.tz, when, out);
  return out.overflow ? CannotSay(kValueTooLong) : Fault{};
}

void AppendPosixFault(Text& out, const char* text, std::size_t length) {
  PosixTz tz;
  (void)ParsePosixTz(text, length, tz, &out);
}

bool IsBlankFile(const unsigned char* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] != ' ' && data[i] != '\t' && data[i] != '\n' && data[i] != '\r') {
      return false;
    }
  }
  return true;
}

bool PosixLine(const unsigned char* data, std::size_t size, const char*& begin,
               std::size_t& length) {
  if (size >= 4 && std::memcmp(data, "TZif", 4) == 0) {
    return false;
  }
  std::size_t n = 0;
  while (n < size && IsLineCharacter(data[n])) {
    ++n;
  }
  // One line: its end, and nothing after it but more line ends.
  for (std::size_t i = n; i < size; ++i) {
    if (data[i] != '\n' && data[i] != '\r') {
      return false;
    }
  }
  begin = reinterpret_cast<const char*>(data);
  length = n;
  return n > 0;
}

bool ReadOwnForm(const char* value, ZoneSpec& spec) {
  return std::strchr(value, ',') != nullptr && ParseZoneSpec(value, spec);
}

Fault ReadPinned(const char* value, UtcTime when, Text& out, PinnedKind& kind) {
  ZoneSpec spec;
  kind = PinnedKind::Own;
  if (ReadOwnForm(value, spec)) {
    return {};
  }
  // Nothing but numbers after the comma is corvel's form, cut short or
  // wrong: not a POSIX value with day-number rules that nobody meant.
  if (ShapeOf(value) == ValueShape::CorvelForm) {
    return Fault{ValueFault::NotPosix, "corvel's form, in error"};
  }
  kind = PinnedKind::Converted;
  const Fault fault = PosixLastingValue(value, std::strlen(value), when, out);
  if (fault.kind == ValueFault::NotPosix) {
    return Fault{ValueFault::NotPosix, "neither corvel's grammar nor a POSIX TZ value"};
  }
  return fault;
}

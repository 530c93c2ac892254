// SPDX-License-Identifier: MIT
// Why a zone has no value in corvel's grammar: one named fault, with a
// reason in words beside it. Only the programs turn a fault into an exit
// status.
#pragma once

#include <cstdint>

enum class ValueFault : std::uint8_t {
  None,            // the value was written
  NotExpressible,  // the grammar cannot say it (for good, or for the year)
  NotPosix,        // the text is not a valid POSIX TZ value
  NotAZoneFile,    // the bytes are no zone file (TZif) that can be read
  BeyondADay,      // the file gives an offset a day or more from UTC: no zone
};

// What a reader or a conversion of tz/ gives back: None, or the named fault
// with its reason in words (static text) for the user.
struct Fault {
  ValueFault kind = ValueFault::None;
  const char* reason = nullptr;
};
constexpr bool Failed(const Fault& fault) {
  return fault.kind != ValueFault::None;
}
// The value would not fit the caller's buffer.
inline constexpr char kValueTooLong[] = "the value is too long";
// The grammar cannot say the zone (for good, or for the year), and why.
constexpr Fault CannotSay(const char* reason) {
  return Fault{ValueFault::NotExpressible, reason};
}

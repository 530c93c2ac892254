// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to the TZif reader, the lasting conversion, the
// value for one year and the value of a moment, as a whole file of exactly
// that size (so the sanitizers catch any read beyond it), and the same bytes
// as a POSIX TZ value; checks what must hold for every input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/zone_bytes.h"
#include "tz/convert.h"
#include "tz/grammar.h"
#include "tz/moment.h"
#include "tz/posix_value.h"
#include "tz/year_exact.h"

namespace {

void Require(bool condition) {
  if (!condition) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<unsigned char> file(data, data + size);
  TzifFile parsed;
  const char* reason = nullptr;
  if (ReadTzif(file.data(), file.size(), parsed, reason)) {
    // Every transition can be read.
    for (std::uint32_t i = 0; i < parsed.transitionCount; ++i) {
      (void)TransitionTime(parsed, i);
      (void)TransitionOffset(parsed, i);
    }
  } else {
    Require(reason != nullptr);
  }
  // 2026-12-16 00:00 UTC
  constexpr std::int64_t kNow = 1797379200;
  for (const int kind : {0, 1, 2, 3, 4}) {
    char buffer[160];
    Text out = MakeText(buffer);
    reason = nullptr;
    MomentKind moment = MomentKind::ForGood;
    const char* text = reinterpret_cast<const char*>(file.data());
    ValueFault fault = ValueFault::None;
    switch (kind) {
      case 0:
        fault = ConvertBytes(file.data(), file.size(), kNow, out, reason);
        Require(fault != ValueFault::NotPosix && fault != ValueFault::BeyondADay);
        break;
      case 1:
        fault = YearExactBytes(file.data(), file.size(), kNow, out, reason);
        Require(fault != ValueFault::NotPosix && fault != ValueFault::BeyondADay);
        break;
      case 2:
        fault = MomentBytes(file.data(), file.size(), kNow, out, moment, reason);
        // Every zone file has a value of the moment, unless it is no zone.
        Require(fault != ValueFault::NotExpressible && fault != ValueFault::NotPosix);
        break;
      default:
        fault = PosixValue(text, file.size(), kind == 4, UtcTime{kNow}, out, reason);
        Require(fault != ValueFault::NotAZoneFile && fault != ValueFault::BeyondADay);
        break;
    }
    if (fault == ValueFault::None) {
      // What is printed is a valid value that corvel accepts.
      ZoneSpec spec;
      Require(!out.overflow && std::strlen(out.data) == out.size);
      Require(ParseZoneSpec(out.data, spec));
    } else {
      Require(reason != nullptr && reason[0] != '\0');
    }
  }
  return 0;
}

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
  if (const Fault read = ReadTzif(file.data(), file.size(), parsed); !Failed(read)) {
    // Every transition can be read.
    for (std::uint32_t i = 0; i < parsed.transitionCount; ++i) {
      (void)TransitionTime(parsed, i);
      (void)TransitionOffset(parsed, i);
    }
  } else {
    Require(read.kind == ValueFault::NotAZoneFile && read.reason != nullptr);
  }
  // 2026-12-16 00:00 UTC
  constexpr std::int64_t kNow = 1797379200;
  for (const int kind : {0, 1, 2, 3, 4}) {
    char buffer[160];
    Text out = MakeText(buffer);
    MomentKind moment = MomentKind::ForGood;
    const char* text = reinterpret_cast<const char*>(file.data());
    Fault fault;
    switch (kind) {
      case 0:
        fault = ConvertBytes(file.data(), file.size(), kNow, out);
        Require(fault.kind != ValueFault::NotPosix && fault.kind != ValueFault::BeyondADay);
        break;
      case 1:
        fault = YearExactBytes(file.data(), file.size(), kNow, out);
        Require(fault.kind != ValueFault::NotPosix && fault.kind != ValueFault::BeyondADay);
        break;
      case 2:
        fault = MomentBytes(file.data(), file.size(), kNow, out, moment);
        // Every zone file has a value of the moment, unless it is no zone.
        Require(fault.kind != ValueFault::NotExpressible && fault.kind != ValueFault::NotPosix);
        break;
      default:
        fault = PosixValue(text, file.size(), kind == 4, UtcTime{kNow}, out);
        Require(fault.kind != ValueFault::NotAZoneFile && fault.kind != ValueFault::BeyondADay);
        break;
    }
    if (!Failed(fault)) {
      // What is printed is a valid value that corvel accepts.
      ZoneSpec spec;
      Require(!out.overflow && std::strlen(out.data) == out.size);
      Require(ParseZoneSpec(out.data, spec));
    } else {
      Require(fault.reason != nullptr && fault.reason[0] != '\0');
    }
  }
  return 0;
}

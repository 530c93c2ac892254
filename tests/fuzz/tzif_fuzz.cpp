// Feeds arbitrary bytes to the TZif reader, the lasting conversion and the
// value for one year, as a whole file of exactly that size (so the
// sanitizers catch any read beyond it), and checks what must hold for every
// input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tzif/convert.h"
#include "tzif/year_exact.h"
#include "tzspec/tzspec.h"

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
  for (const bool year : {false, true}) {
    char buffer[160];
    Text out = MakeText(buffer);
    reason = nullptr;
    const int status = year ? YearExactTzif(file.data(), file.size(), kNow, out, reason)
                            : ConvertTzif(file.data(), file.size(), kNow, out, reason);
    Require(status >= 0 && status <= 2);
    if (status == 0) {
      // What is printed is a valid value that corvel accepts.
      ZoneSpec spec;
      Require(!out.overflow && std::strlen(out.data) == out.size);
      Require(ParseZoneSpecQuietly(out.data, spec));
    } else {
      Require(reason != nullptr && reason[0] != '\0');
    }
  }
  return 0;
}

// SPDX-License-Identifier: MIT
// Console output: the text stream on standard output and the number formats
// of the report. Every line ends with CR LF, written only by WriteLine.
#pragma once

#include <cstddef>
#include <cstdint>

#include "calendar/civil.h"
#include "host/platform.h"

inline constexpr std::size_t kOutputBufferSize = 256;

// The run's output context: the stream and the process-wide interactive
// flag, fixed at start-up before the first byte is written.
struct Console {
  const Platform* platform = nullptr;
  bool interactive = true;
  bool buffered = false;  // standard output is a regular file
  std::size_t used = 0;
  char buffer[kOutputBufferSize] = {};
};

// Opens standard output: asks the platform what kind of handle it is.
void OpenOutput(Console& out, const Platform& platform, bool interactive);
// Hands whatever is still buffered to the system; called at exit.
void FlushOutput(Console& out);

void WriteChar(Console& out, char c);
// Writes the characters before the first NUL, never more than bound.
void WriteString(Console& out, const char* text, std::size_t bound);
template <std::size_t N>
void WriteString(Console& out, const char (&literal)[N]) {
  WriteString(out, literal, N);
}
// Text from outside, its first bound bytes, as base/text's AppendVisible
// shows it: control characters as octal escapes.
void WriteVisible(Console& out, const char* text, std::size_t bound);
void WriteLine(Console& out);

void WriteDigit(Console& out, std::uint32_t d);
void WriteCardinal(Console& out, std::uint32_t n);
void WriteTwoDigits(Console& out, std::uint32_t n);
void WriteInteger(Console& out, std::int32_t i);
// An offset as the report shows a zone: 5 hours west is -0500, 1 hour
// east +0100, to the minute. Hours of 100 or more keep all digits.
void WriteOffset(Console& out, UtcOffset offset);

// SPDX-License-Identifier: MIT
#include "report/console.h"

#include "base/text.h"

namespace {

void HandOver(Console& out) {
  if (out.used != 0) {
    DosWrite(*out.platform, out.buffer, out.used);
    out.used = 0;
  }
}

// Text mode: every LF goes out preceded by CR.
void Put(Console& out, char c) {
  if (c == '\n') {
    Put(out, '\r');
  }
  if (out.used == kOutputBufferSize) {
    HandOver(out);
  }
  out.buffer[out.used++] = c;
  if (c == '\n' && out.buffered) {
    HandOver(out);
  }
}

// A stream that is not a file gets each call's bytes at once.
void EndCall(Console& out) {
  if (!out.buffered) {
    HandOver(out);
  }
}

void PutCardinal(Console& out, std::uint32_t n) {
  if (n > 9) {
    PutCardinal(out, n / 10);
  }
  Put(out, static_cast<char>('0' + n % 10));
}

// Callers pass 0 to 99; anything larger shows its last two digits.
void PutTwoDigits(Console& out, std::uint32_t n) {
  Put(out, static_cast<char>('0' + n / 10 % 10));
  Put(out, static_cast<char>('0' + n % 10));
}

}  // namespace

void OpenOutput(Console& out, const Platform& platform, bool interactive) {
  out.platform = &platform;
  out.interactive = interactive;
  out.buffered = DosQueryHType(platform) == OutputKind::File;
  out.used = 0;
}

void FlushOutput(Console& out) {
  HandOver(out);
}

void WriteChar(Console& out, char c) {
  Put(out, c);
  EndCall(out);
}

void WriteString(Console& out, const char* text, std::size_t bound) {
  for (std::size_t i = 0; i < bound && text[i] != '\0'; ++i) {
    Put(out, text[i]);
  }
  EndCall(out);
}

void WriteVisible(Console& out, const char* text, std::size_t bound) {
  ForEachVisiblePiece(text, bound, [&out](const char* piece, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      Put(out, piece[i]);
    }
  });
  EndCall(out);
}

void WriteLine(Console& out) {
  WriteChar(out, '\n');
}

void WriteDigit(Console& out, std::uint32_t d) {
  // Beyond 207 the code would leave the byte range; no caller passes it.
  WriteChar(out, static_cast<char>(static_cast<unsigned char>('0' + d)));
}

void WriteCardinal(Console& out, std::uint32_t n) {
  PutCardinal(out, n);
  EndCall(out);
}

void WriteTwoDigits(Console& out, std::uint32_t n) {
  PutTwoDigits(out, n);
  EndCall(out);
}

void WriteInteger(Console& out, std::int32_t i) {
  if (i < 0) {
    Put(out, '-');
    // -(i + 1) + 1: the magnitude of INT32_MIN too, with no wrap of any kind.
    PutCardinal(out, static_cast<std::uint32_t>(-(i + 1)) + 1U);
  } else {
    PutCardinal(out, static_cast<std::uint32_t>(i));
  }
  EndCall(out);
}

void WriteOffset(Console& out, UtcOffset offset) {
  // The one offset format, shared with the lines that go out whole.
  char buffer[16];  // a sign, up to 8 digits of hours, 2 of minutes
  Text text = MakeText(buffer);
  AppendOffset(text, MinutesWest(offset));
  WriteString(out, text.data, text.size);
}

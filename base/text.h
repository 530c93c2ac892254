// SPDX-License-Identifier: MIT
// A text built in a caller's fixed buffer, for output that goes out whole
// (a file, one line on standard error). Whatever does not fit is dropped and
// remembered, so a caller can refuse a truncated text.
#pragma once

#include <cstddef>
#include <cstdint>

struct Text {
  char* data = nullptr;
  std::size_t capacity = 0;  // bytes of data, one of them kept for the NUL
  std::size_t size = 0;
  bool overflow = false;
};

// The buffers that texts are built in.
// A path as the kernel takes one (PATH_MAX), its NUL included.
inline constexpr std::size_t kPathSize = 4096;
// A path joined from a root or directory, a path and a name or suffix.
inline constexpr std::size_t kJoinedPathSize = kPathSize + 104;
// One message: a subject, what went wrong and why, before the failure line
// cuts it.
inline constexpr std::size_t kMessageSize = 600;

template <std::size_t N>
Text MakeText(char (&buffer)[N]) {
  buffer[0] = '\0';
  return Text{buffer, N, 0, false};
}

void Append(Text& t, char c);
// Cuts the text back to its first size bytes, and forgets an overflow, for
// a second attempt at what follows them.
void Rewind(Text& t, std::size_t size);
// The characters before the first NUL, never more than bound. Two
// functions rather than a default bound: the bound of every call is an
// instruction more, and a text is appended at hundreds of places.
void Append(Text& t, const char* text);
void Append(Text& t, const char* text, std::size_t bound);
// Room for count bytes at the text's end, which the caller then writes in
// place: for a line of fixed form, made many times, that a call a byte would
// cost too much. The text holds them already; nullptr, and the overflow
// remembered, when they do not fit.
char* AppendRoom(Text& t, std::size_t count);
void AppendUnsigned(Text& t, std::uint32_t n);
void AppendSigned(Text& t, std::int64_t n);
// n with leading zeros to width digits; wider numbers keep all digits.
void AppendPadded(Text& t, std::uint32_t n, std::uint32_t width);
// A zone in minutes west of UTC as an offset from UTC: 300 is -0500 in the
// report's form, -05:00 in ISO 8601's extended form.
enum class OffsetForm { Basic, Extended };
void AppendOffset(Text& t, std::int32_t minutesWest, OffsetForm form = OffsetForm::Basic);
// Text from outside (a value, a path, a mount point, a file's content) as a
// terminal may show it: its bytes before the NUL, at most bound, with each
// control character, DEL, and byte that is not UTF-8 or encodes a C1
// control written as a backslash and three octal digits (ESC is \033).
// What it writes is printable ASCII or UTF-8, so it may be applied again.
void AppendVisible(Text& t, const char* text, std::size_t bound = SIZE_MAX);
// How many bytes at text (of at most available, 1 or more) are shown as
// they are, 0 when the first byte is escaped; and that escape.
std::size_t ShownAsIs(const char* text, std::size_t available);
void EscapeByte(char byte, char (&escape)[4]);
// The same walk for any sink: put(bytes, count) for each piece as shown,
// so that a stream writes what AppendVisible appends.
template <typename Put>
void ForEachVisiblePiece(const char* text, std::size_t bound, Put put) {
  std::size_t size = 0;
  while (size < bound && text[size] != '\0') {
    ++size;
  }
  for (std::size_t i = 0; i < size;) {
    const std::size_t shown = ShownAsIs(text + i, size - i);
    if (shown == 0) {
      char escape[4];
      EscapeByte(text[i], escape);
      put(escape, sizeof escape);
      ++i;
    } else {
      put(text + i, shown);
      i += shown;
    }
  }
}
// A word for a command line that a shell reads back as it is: bare when it
// holds nothing the shell treats specially, else in single quotes (with ',
// \, and control characters in $'...' form).
void AppendShellWord(Text& t, const char* word, std::size_t bound = SIZE_MAX);
// The same, always quoted.
void AppendShellQuoted(Text& t, const char* word, std::size_t bound = SIZE_MAX);

// "TZ=" and the value, cut at kShownValue characters and made visible: how
// every message names a value.
inline constexpr std::size_t kShownValue = 100;
void AppendTzAssignment(Text& t, const char* value);

// The digits at text as a number: the end of them, or nullptr when there
// are none or too many for 64 bits. By hand: scanf would bring the C
// library's floating-point reading into a static build.
const char* ParseUnsigned(const char* text, unsigned long long& value);

// Where part first occurs in text, or nullptr. A plain search: the texts
// are a path or a small file, and the C library's two-way search would
// cost a static program near 3 KB.
const char* FindText(const char* text, const char* part);

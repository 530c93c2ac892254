// SPDX-License-Identifier: MIT
#include "base/text.h"

#include <cstring>

// Text is built in a fixed buffer under one invariant: size stays below capacity and data[size] is
// the NUL. The Append functions write what fits and set overflow for the rest, and the flag stays
// set until Rewind clears it, so one check after a run of calls is enough. Numbers, offsets, shell
// words and escaped outside bytes all go through these appends. Rewind needs a size that the text
// has already reached. ParseUnsigned and FindText stand apart and only read their input.
void Rewind(Text& t, std::size_t size) {
  t.size = size;
  t.data[size] = '\0';
  t.overflow = false;
}

void Append(Text& t, char c) {
  // One byte is kept for the NUL: a capacity of 4 holds three characters. Written as a sum, the
  // test also holds for a capacity of 0, where nothing may be stored.
  if (t.size + 1 >= t.capacity) {
    t.overflow = true;
    return;
  }
  t.data[t.size++] = c;
  t.data[t.size] = '\0';
}

// The text's fields held in locals, since a store through data may alias
// them: a text is appended at every line a program says. No call out: a
// static program's callers keep their registers across this one.
void Append(Text& t, const char* text, std::size_t bound) {
  // This comes before the room check, so that appending nothing to a full text does not count as
  // overflow.
  if (bound == 0 || text[0] == '\0') {
    return;
  }
  // Returning here also keeps capacity - 1 below from wrapping when the capacity is 0.
  if (t.size + 1 >= t.capacity) {
    t.overflow = true;
    return;
  }
  char* const data = t.data;
  const std::size_t last = t.capacity - 1;  // kept for the NUL
  std::size_t size = t.size;
  std::size_t i = 0;
  for (; i < bound && text[i] != '\0' && size < last; ++i) {
    data[size++] = text[i];
  }
  data[size] = '\0';
  t.size = size;
  // The loop ends at the bound, at the NUL or for want of room, and only the last leaves a
  // character unread. The bound is tested first, so text[bound] is never read.
  t.overflow = t.overflow || (i < bound && text[i] != '\0');
}

char* AppendRoom(Text& t, std::size_t count) {
  // The subtraction cannot wrap while size is below capacity. With capacity 10 and size 4, 5 bytes
  // fit and 6 do not. Unlike Append, a refusal writes no part of the piece, so a shorter append
  // may still succeed afterwards.
  if (count >= t.capacity - t.size) {
    t.overflow = true;
    return nullptr;
  }
  char* const room = t.data + t.size;
  t.size += count;
  t.data[t.size] = '\0';
  return room;
}

void Append(Text& t, const char* text) {
  Append(t, text, SIZE_MAX);
}

void AppendUnsigned(Text& t, std::uint32_t n) {
  AppendPadded(t, n, 1);
}

void AppendSigned(Text& t, std::int64_t n) {
  if (n < 0) {
    Append(t, '-');
  }
  // -(n + 1) + 1: the magnitude of INT64_MIN too, with no wrap of any kind.
  const std::uint64_t magnitude =
      n < 0 ? static_cast<std::uint64_t>(-(n + 1)) + 1U : static_cast<std::uint64_t>(n);
  // The largest magnitude, 2^63, has 19 digits. They are produced lowest first and appended in
  // reverse; the do loop gives 0 its one digit.
  char digits[24];
  std::size_t count = 0;
  std::uint64_t rest = magnitude;
  do {
    digits[count++] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  while (count > 0) {
    Append(t, digits[--count]);
  }
}

void AppendOffset(Text& t, std::int32_t minutesWest, OffsetForm form) {
  // Minutes west of UTC are behind it, hence the minus. Zero takes it too and comes out as -0000.
  Append(t, minutesWest >= 0 ? '-' : '+');
  // Adding 1 before negating keeps INT32_MIN in range: -90 becomes 89 + 1 = 90, written +0130.
  const std::uint32_t m = minutesWest >= 0 ? static_cast<std::uint32_t>(minutesWest)
                                           : static_cast<std::uint32_t>(-(minutesWest + 1)) + 1U;
  AppendPadded(t, m / 60, 2);
  if (form == OffsetForm::Extended) {
    Append(t, ':');
  }
  AppendPadded(t, m % 60, 2);
}

void AppendPadded(Text& t, std::uint32_t n, std::uint32_t width) {
  // A 32-bit number has at most 10 digits. The padding zeros go straight to the text, so width is
  // not limited by this array.
  char digits[12];
  std::uint32_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  for (std::uint32_t i = count; i < width; ++i) {
    Append(t, '0');
  }
  while (count > 0) {
    Append(t, digits[--count]);
  }
}

void AppendTzAssignment(Text& t, const char* value) {
  Append(t, "TZ=");
  // The bound counts bytes of the value before escaping: 100 control characters still come out as
  // 400 characters.
  AppendVisible(t, value, kShownValue);
}

namespace {

constexpr unsigned char kDelete = 0x7f;
constexpr unsigned char kFirstPrintable = 0x20;

// The length of the UTF-8 sequence that a lead byte begins, 0 for a byte
// that begins none.
std::size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) {
    return 1;
  }
  // 0xc0 and 0xc1 could only begin overlong forms of ASCII, and leads above 0xf4 would pass
  // U+10FFFF, so they count as no lead.
  if (lead >= 0xc2 && lead <= 0xdf) {
    return 2;
  }
  if (lead >= 0xe0 && lead <= 0xef) {
    return 3;
  }
  if (lead >= 0xf0 && lead <= 0xf4) {
    return 4;
  }
  return 0;
}

}  // namespace

std::size_t ShownAsIs(const char* text, std::size_t available) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  const unsigned char lead = bytes[0];
  if (lead < kFirstPrintable || lead == kDelete) {
    return 0;
  }
  const std::size_t length = SequenceLength(lead);
  // Checked before the continuation bytes are read: a sequence cut off by the end of the text is
  // escaped and not read past.
  if (length == 0 || length > available) {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if ((bytes[i] & 0xc0) != 0x80) {
      return 0;
    }
  }
  // U+0080 to U+009F: the C1 controls, CSI among them.
  if (lead == 0xc2 && bytes[1] < 0xa0) {
    return 0;
  }
  return length;
}

void EscapeByte(char byte, char (&escape)[4]) {
  // Unsigned, so that a byte from 0x80 up does not shift as a negative number: 0x9b gives \233. No
  // NUL is added, so callers pass the size of 4 along.
  const auto b = static_cast<unsigned char>(byte);
  escape[0] = '\\';
  escape[1] = static_cast<char>('0' + (b >> 6));
  escape[2] = static_cast<char>('0' + ((b >> 3) & 7));
  escape[3] = static_cast<char>('0' + (b & 7));
}

void AppendVisible(Text& t, const char* text, std::size_t bound) {
  ForEachVisiblePiece(text, bound,
                      [&t](const char* piece, std::size_t count) { Append(t, piece, count); });
}

namespace {

// Characters a shell reads as themselves anywhere in a word.
bool IsPlainInWord(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
         c == '.' || c == '_' || c == '-' || c == '+' || c == ',' || c == ':' || c == '=' ||
         c == '@' || c == '%';
}

}  // namespace

void AppendShellQuoted(Text& t, const char* word, std::size_t bound) {
  // A first pass finds the length and whether any control character occurs, since the opening
  // quote already depends on it.
  std::size_t size = 0;
  bool control = false;
  for (; size < bound && word[size] != '\0'; ++size) {
    const auto c = static_cast<unsigned char>(word[size]);
    control = control || c < kFirstPrintable || c == kDelete;
  }
  const char* end = word + size;
  if (control) {
    // $'...': the one quoting that can hold control characters as text.
    Append(t, "$'");
    for (const char* p = word; p != end; ++p) {
      const auto c = static_cast<unsigned char>(*p);
      if (c < kFirstPrintable || c == kDelete) {
        char escape[4];
        EscapeByte(*p, escape);
        // The octal escape has three digits in every case, so a digit that follows in the word is
        // not taken into it.
        Append(t, escape, sizeof escape);
      } else {
        if (*p == '\'' || *p == '\\') {
          Append(t, '\\');
        }
        Append(t, *p);
      }
    }
    Append(t, '\'');
    return;
  }
  Append(t, '\'');
  for (const char* p = word; p != end; ++p) {
    if (*p == '\'') {
      // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one
      // written and the quote opened again: it's becomes 'it'\''s'.
      Append(t, "'\\''");
    } else {
      Append(t, *p);
    }
  }
  Append(t, '\'');
}

void AppendShellWord(Text& t, const char* word, std::size_t bound) {
  std::size_t size = 0;
  bool plain = true;
  for (; size < bound && word[size] != '\0'; ++size) {
    plain = plain && IsPlainInWord(word[size]);
  }
  // An empty word must be quoted as '', or the shell would see no argument at all.
  if (plain && size > 0) {
    Append(t, word, size);
  } else {
    AppendShellQuoted(t, word, bound);
  }
}

const char* ParseUnsigned(const char* text, unsigned long long& value) {
  value = 0;
  const char* p = text;
  for (; *p >= '0' && *p <= '9'; ++p) {
    const unsigned digit = static_cast<unsigned>(*p - '0');
    // Tests value * 10 + digit against the maximum without computing it. After 1844674407370955161
    // a 5 is accepted, giving 2^64 - 1, and a 6 is refused.
    if (value > (~0ULL - digit) / 10) {
      return nullptr;
    }
    value = value * 10 + digit;
  }
  return p == text ? nullptr : p;
}

const char* FindText(const char* text, const char* part) {
  const std::size_t length = std::strlen(part);
  for (const char* at = text;; ++at) {
    // Compared before the end test, so an empty part is found at once, even in an empty text.
    // strncmp stops at the NUL and does not read beyond it.
    if (std::strncmp(at, part, length) == 0) {
      return at;
    }
    if (*at == '\0') {
      return nullptr;
    }
  }
}

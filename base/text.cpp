// SPDX-License-Identifier: MIT
#include "base/text.h"

void Rewind(Text& t, std::size_t size) {
  t.size = size;
  t.data[size] = '\0';
  t.overflow = false;
}

void Append(Text& t, char c) {
  if (t.size + 1 >= t.capacity) {
    t.overflow = true;
    return;
  }
  t.data[t.size++] = c;
  t.data[t.size] = '\0';
}

void Append(Text& t, const char* text, std::size_t bound) {
  for (std::size_t i = 0; i < bound && text[i] != '\0'; ++i) {
    Append(t, text[i]);
  }
}

void AppendUnsigned(Text& t, std::uint32_t n) {
  AppendPadded(t, n, 1);
}

void AppendSigned(Text& t, std::int64_t n) {
  if (n < 0) {
    Append(t, '-');
  }
  const std::uint64_t magnitude = n < 0 ? 0U - static_cast<std::uint64_t>(n) : n;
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

void AppendOffset(Text& t, std::int32_t minutesWest) {
  Append(t, minutesWest >= 0 ? '-' : '+');
  const std::uint32_t m = minutesWest >= 0 ? static_cast<std::uint32_t>(minutesWest)
                                           : 0U - static_cast<std::uint32_t>(minutesWest);
  AppendPadded(t, m / 60, 2);
  AppendPadded(t, m % 60, 2);
}

void AppendPadded(Text& t, std::uint32_t n, std::uint32_t width) {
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
  Append(t, value, kShownValue);
}

const char* ParseUnsigned(const char* text, unsigned long long& value) {
  value = 0;
  const char* p = text;
  for (; *p >= '0' && *p <= '9'; ++p) {
    const unsigned digit = static_cast<unsigned>(*p - '0');
    if (value > (~0ULL - digit) / 10) {
      return nullptr;
    }
    value = value * 10 + digit;
  }
  return p == text ? nullptr : p;
}

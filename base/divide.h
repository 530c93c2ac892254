// SPDX-License-Identifier: MIT
// Division of 64-bit numbers in a few instructions of code. A 32-bit MIPS
// CPU has no such division: the compiler calls four routines of its own
// library for it, 4.4 KB in a static program, where the calendar's
// reckoning needs only a quotient and a remainder. base/divide.cpp gives
// the compiler those four routines built on this one, on 32-bit MIPS only;
// everywhere else the CPU's division stands.
#pragma once

#include <cstdint>

struct Quotient {
  std::uint64_t quotient = 0;
  std::uint64_t remainder = 0;
};

// dividend / divisor and dividend % divisor, divisor not 0: a bit of the
// quotient a round, or the CPU's 32-bit division when both numbers fit in
// 32 bits, as a year, a day or a second since 1970 up to 2106 does.
constexpr Quotient DivideUnsigned(std::uint64_t dividend, std::uint64_t divisor) {
  constexpr std::uint64_t kWord = 0xFFFFFFFFU;
  if (dividend <= kWord && divisor <= kWord) {
    const auto n = static_cast<std::uint32_t>(dividend);
    const auto d = static_cast<std::uint32_t>(divisor);
    return Quotient{n / d, n % d};
  }
  // Shifts by one only: a shift by a count is a library call too.
  Quotient result;
  for (int round = 0; round < 64; ++round) {
    result.remainder = (result.remainder << 1U) | (dividend >> 63U);
    dividend <<= 1U;
    result.quotient <<= 1U;
    if (result.remainder >= divisor) {
      result.remainder -= divisor;
      result.quotient |= 1U;
    }
  }
  return result;
}

// The signed forms, as C++ divides: the quotient toward zero, the
// remainder with the dividend's sign.
constexpr std::uint64_t Magnitude(std::int64_t n) {
  return n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
}
constexpr std::int64_t WithSign(std::uint64_t magnitude, bool negative) {
  return static_cast<std::int64_t>(negative ? 0 - magnitude : magnitude);
}
constexpr std::int64_t DivideSigned(std::int64_t dividend, std::int64_t divisor) {
  return WithSign(DivideUnsigned(Magnitude(dividend), Magnitude(divisor)).quotient,
                  (dividend < 0) != (divisor < 0));
}
constexpr std::int64_t RemainderSigned(std::int64_t dividend, std::int64_t divisor) {
  return WithSign(DivideUnsigned(Magnitude(dividend), Magnitude(divisor)).remainder, dividend < 0);
}

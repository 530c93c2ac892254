// SPDX-License-Identifier: MIT
// The compiler's 64-bit division routines on 32-bit MIPS, in place of its
// library's (base/divide.h says why). Built without link-time optimisation
// so that they are there when the link's code generation calls them.
#include "base/divide.h"

#if defined(__mips__) && __SIZEOF_POINTER__ == 4

// The names and signatures are the compiler's own (libgcc).
// NOLINTBEGIN(bugprone-reserved-identifier,readability-identifier-naming)
extern "C" {
std::uint64_t __udivdi3(std::uint64_t n, std::uint64_t d);
std::uint64_t __umoddi3(std::uint64_t n, std::uint64_t d);
std::int64_t __divdi3(std::int64_t n, std::int64_t d);
std::int64_t __moddi3(std::int64_t n, std::int64_t d);

std::uint64_t __udivdi3(std::uint64_t n, std::uint64_t d) {
  return DivideUnsigned(n, d).quotient;
}
std::uint64_t __umoddi3(std::uint64_t n, std::uint64_t d) {
  return DivideUnsigned(n, d).remainder;
}
std::int64_t __divdi3(std::int64_t n, std::int64_t d) {
  return DivideSigned(n, d);
}
std::int64_t __moddi3(std::int64_t n, std::int64_t d) {
  return RemainderSigned(n, d);
}
}
// NOLINTEND(bugprone-reserved-identifier,readability-identifier-naming)

#endif

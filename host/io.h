// SPDX-License-Identifier: MIT
// Bytes through a descriptor, beneath every other service of the host:
// whole writes, lines read against a deadline, and the monotonic clock that
// deadlines are on. Each reports a failure as an errno value.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes all count bytes to the descriptor, again after an interrupted or
// short write. 0, or the errno value of the failure.
int WriteAll(int fd, const char* bytes, std::size_t count);
// The same on standard output.
int WriteStandardOutput(const char* bytes, std::size_t count);

inline constexpr std::int64_t kMillisecondsPerSecond = 1000;
inline constexpr long kNanosecondsPerMillisecond = 1000000;
// The monotonic clock in milliseconds, and the instant on it seconds from
// now.
std::int64_t MonotonicMilliseconds();
std::int64_t DeadlineAfter(int seconds);

// One line without its end; a line longer than kMaxLine is cut there.
inline constexpr std::size_t kMaxLine = 1024;
using LineVisitor = void (*)(void* context, const char* line, std::size_t length);
// Each line the descriptor gives until its end or the deadline (-1: none).
// 0, ETIMEDOUT (the lines given so far stand), or an errno value.
int VisitLines(int fd, LineVisitor visit, void* context, std::int64_t deadline);
// The same, but ending early with EINTR once the descriptor stop (-1: none)
// is readable; the lines given so far stand.
int VisitLinesUntil(int fd, int stop, LineVisitor visit, void* context, std::int64_t deadline);

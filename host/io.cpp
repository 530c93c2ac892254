// SPDX-License-Identifier: MIT
#include "host/io.h"

#include <errno.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

namespace {

// What one read takes from a descriptor.
constexpr std::size_t kReadChunk = 4096;

}  // namespace

// A failure does not tell the caller how many bytes went out before it. A count of 0 returns 0
// without touching the descriptor.
int WriteAll(int fd, const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t n = write(fd, bytes, count);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    // After a short write the rest is offered again: of 10 bytes with 4 taken, 6 remain, starting
    // at bytes + 4.
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
  return 0;
}

int WriteStandardOutput(const char* bytes, std::size_t count) {
  return WriteAll(STDOUT_FILENO, bytes, count);
}

std::int64_t MonotonicMilliseconds() {
  struct timespec now = {0, 0};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * kMillisecondsPerSecond +
         now.tv_nsec / kNanosecondsPerMillisecond;
}

std::int64_t DeadlineAfter(int seconds) {
  return MonotonicMilliseconds() + seconds * kMillisecondsPerSecond;
}

int VisitLines(int fd, LineVisitor visit, void* context, std::int64_t deadline) {
  return VisitLinesUntil(fd, -1, visit, context, deadline);
}

int VisitLinesUntil(int fd, int stop, LineVisitor visit, void* context, std::int64_t deadline) {
  char line[kMaxLine];
  std::size_t length = 0;
  bool cut = false;
  char chunk[kReadChunk];
  for (;;) {
    // With neither a deadline nor a stop descriptor, the blocking read below does all the waiting.
    if (deadline >= 0 || stop >= 0) {
      const std::int64_t left = deadline < 0 ? -1 : deadline - MonotonicMilliseconds();
      struct pollfd ready[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
      // A left of -1 makes poll wait without limit. A deadline already past skips poll and counts
      // as nothing ready, so the call times out even if input is waiting.
      const int count =
          deadline < 0 || left > 0 ? poll(ready, stop >= 0 ? 2 : 1, static_cast<int>(left)) : 0;
      if (count < 0 && errno == EINTR) {
        continue;
      }
      if (count == 0) {
        return ETIMEDOUT;
      }
      // Tested before fd is read, so stop wins when both are ready. The part of a line gathered so
      // far is not visited.
      if (stop >= 0 && (ready[1].revents & POLLIN) != 0) {
        return EINTR;
      }
    }
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return errno;
    }
    if (n == 0) {
      break;
    }
    for (ssize_t i = 0; i < n; ++i) {
      if (chunk[i] == '\n') {
        visit(context, line, length);
        length = 0;
        cut = false;
      } else if (length < sizeof line && !cut) {
        // A line of 1500 bytes keeps its first 1024; the other 476 are dropped up to the newline.
        // No NUL is added, so visitors must go by length.
        line[length++] = chunk[i];
      } else {
        cut = true;
      }
    }
  }
  // Input that ends without a newline still yields its last line.
  if (length > 0) {
    visit(context, line, length);
  }
  return 0;
}

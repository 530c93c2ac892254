// SPDX-License-Identifier: MIT
#include "host/kernel_zone.h"

#include <errno.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

// musl on 32-bit CPUs names the calls by their 32-bit time; with no time
// passed, only the zone, they are the same calls.
#if !defined(SYS_gettimeofday) && defined(SYS_gettimeofday_time32)
#define SYS_gettimeofday SYS_gettimeofday_time32
#endif
#if !defined(SYS_settimeofday) && defined(SYS_settimeofday_time32)
#define SYS_settimeofday SYS_settimeofday_time32
#endif

namespace {

// The raw system calls: the C library's wrappers do not reliably pass the
// zone through.
int WriteField(std::int32_t minutesWest) {
  const struct timezone tz = {minutesWest, 0};
  return syscall(SYS_settimeofday, nullptr, &tz) == 0 ? 0 : errno;
}

}  // namespace

int ReadKernelZone(std::int32_t& minutesWest) {
  struct timezone tz = {0, 0};
  const int error = syscall(SYS_gettimeofday, nullptr, &tz) == 0 ? 0 : errno;
  minutesWest = error == 0 ? tz.tz_minuteswest : 0;
  return error;
}

int WriteKernelZone(std::int32_t minutesWest) {
  std::int32_t field = 0;
  if (const int error = ReadKernelZone(field); error != 0) {
    return error;
  }
  if (field == 0 && minutesWest != 0) {
    if (const int error = WriteField(0); error != 0) {
      return error;
    }
  }
  return WriteField(minutesWest);
}

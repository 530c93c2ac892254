/* SPDX-License-Identifier: MIT */
/* stampat: writes a file at an exact instant, for the FAT stamps around a
 * change of offset:
 *   stampat EPOCH MILLISECONDS PATH
 * sleeps until EPOCH + MILLISECONDS (may be negative) on CLOCK_REALTIME,
 * writes one line to PATH (created or truncated), closes it, and prints
 * the realtime just before and just after the write, e.g.
 * "1793512799.980102 1793512799.981377". Guest only. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: stampat EPOCH MILLISECONDS PATH\n");
    return 2;
  }
  long long at = atoll(argv[1]) * 1000LL + atoll(argv[2]);
  struct timespec when = {(time_t)(at / 1000), (long)(at % 1000) * 1000000L};
  if (when.tv_nsec < 0) {
    when.tv_sec -= 1;
    when.tv_nsec += 1000000000L;
  }
  while (clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &when, NULL) != 0) {
  }
  struct timespec before, after;
  clock_gettime(CLOCK_REALTIME, &before);
  int fd = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || write(fd, "stamped\n", 8) != 8 || close(fd) != 0) {
    perror(argv[3]);
    return 1;
  }
  clock_gettime(CLOCK_REALTIME, &after);
  printf("%lld.%06ld %lld.%06ld\n", (long long)before.tv_sec, before.tv_nsec / 1000,
         (long long)after.tv_sec, after.tv_nsec / 1000);
  return 0;
}

/* SPDX-License-Identifier: MIT */
/* stampat: writes files at exact instants, for the FAT stamps around a
 * change of offset:
 *   stampat EPOCH MILLISECONDS PATH [MILLISECONDS PATH]...
 * opens every PATH first (created or truncated), then for each in turn
 * sleeps until EPOCH + MILLISECONDS (may be negative) on CLOCK_REALTIME,
 * writes one line and closes it. One line a file: the realtime just before
 * the write, just after it, and after the close, e.g.
 * "1793512799.980102 1793512799.980377 1793512800.101377". Guest only. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static double Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
  if (argc < 4 || argc % 2 != 0 || argc > 42) {
    fprintf(stderr, "usage: stampat EPOCH MILLISECONDS PATH [MILLISECONDS PATH]...\n");
    return 2;
  }
  int fds[20];
  int n = (argc - 2) / 2;
  for (int i = 0; i < n; ++i) {
    fds[i] = open(argv[3 + 2 * i], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fds[i] < 0) {
      perror(argv[3 + 2 * i]);
      return 1;
    }
  }
  for (int i = 0; i < n; ++i) {
    long long at = atoll(argv[1]) * 1000LL + atoll(argv[2 + 2 * i]);
    struct timespec when = {(time_t)(at / 1000), (long)(at % 1000) * 1000000L};
    if (when.tv_nsec < 0) {
      when.tv_sec -= 1;
      when.tv_nsec += 1000000000L;
    }
    while (clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &when, NULL) != 0) {
    }
    double before = Now();
    if (write(fds[i], "stamped\n", 8) != 8) {
      perror(argv[3 + 2 * i]);
      return 1;
    }
    double written = Now();
    if (close(fds[i]) != 0) {
      perror(argv[3 + 2 * i]);
      return 1;
    }
    printf("%.6f %.6f %.6f\n", before, written, Now());
  }
  return 0;
}

/* SPDX-License-Identifier: MIT */
/* stampat: writes files at exact instants, for the FAT stamps around a
 * change of offset:
 *   stampat EPOCH MILLISECONDS PATH [MILLISECONDS PATH]...
 * for each PATH at once, in a process of its own: opens it (created or
 * truncated), sleeps until EPOCH + MILLISECONDS (may be negative) on
 * CLOCK_REALTIME, writes one line and closes it. One line a file: the realtime just before
 * the write, just after it, and after the close, e.g.
 * "1793512799.980102 1793512799.980377 1793512800.101377". Guest only. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

// One file: opened now, written at its instant, closed; its line.
static int Stamp(long long epoch, long long ms, const char* path, char* line, size_t size) {
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    perror(path);
    return 1;
  }
  long long at = epoch * 1000LL + ms;
  struct timespec when = {(time_t)(at / 1000), (long)(at % 1000) * 1000000L};
  if (when.tv_nsec < 0) {
    when.tv_sec -= 1;
    when.tv_nsec += 1000000000L;
  }
  while (clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &when, NULL) != 0) {
  }
  double before = Now();
  if (write(fd, "stamped\n", 8) != 8) {
    perror(path);
    return 1;
  }
  double written = Now();
  if (close(fd) != 0) {
    perror(path);
    return 1;
  }
  snprintf(line, size, "%.6f %.6f %.6f\n", before, written, Now());
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 4 || argc % 2 != 0 || argc > 42) {
    fprintf(stderr, "usage: stampat EPOCH MILLISECONDS PATH [MILLISECONDS PATH]...\n");
    return 2;
  }
  // A process a file, so that one file's slow close (a FAT mounted with
  // flush) never delays the next one's instant; each line goes through a
  // pipe of its own, printed in the order of the arguments.
  int n = (argc - 2) / 2;
  int pipes[20][2];
  pid_t pids[20];
  for (int i = 0; i < n; ++i) {
    if (pipe(pipes[i]) != 0 || (pids[i] = fork()) < 0) {
      perror("stampat");
      return 1;
    }
    if (pids[i] == 0) {
      char line[128] = "";
      int rc = Stamp(atoll(argv[1]), atoll(argv[2 + 2 * i]), argv[3 + 2 * i], line, sizeof line);
      (void)!write(pipes[i][1], line, strlen(line));
      _exit(rc);
    }
    close(pipes[i][1]);
  }
  int failed = 0;
  for (int i = 0; i < n; ++i) {
    char line[128];
    ssize_t got = read(pipes[i][0], line, sizeof line - 1);
    line[got > 0 ? got : 0] = '\0';
    fputs(line, stdout);
    int status = 0;
    waitpid(pids[i], &status, 0);
    failed |= !WIFEXITED(status) || WEXITSTATUS(status) != 0;
  }
  return failed;
}

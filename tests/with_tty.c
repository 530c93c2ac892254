/* SPDX-License-Identifier: MIT */
/* Runs a command with a new pseudo-terminal as its controlling terminal,
 * so that it counts as interactive. Its standard output and standard error
 * stay what the caller redirected them to. Exits with the
 * command's status (128 + signal when a signal ended it). */
#define _GNU_SOURCE
#include <fcntl.h>
#include <pty.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: with_tty command [args...]\n");
    return 2;
  }
  int saved = dup(STDOUT_FILENO);
  int savedError = dup(STDERR_FILENO);
  int master = -1;
  pid_t pid = forkpty(&master, NULL, NULL, NULL);
  if (pid < 0) {
    perror("forkpty");
    return 2;
  }
  if (pid == 0) {
    /* Keep the caller's standard output; the terminal is the session's. */
    dup2(saved, STDOUT_FILENO);
    dup2(savedError, STDERR_FILENO);
    close(saved);
    close(savedError);
    execvp(argv[1], argv + 1);
    perror("execvp");
    _exit(127);
  }
  close(saved);
  close(savedError);
  char buf[4096];
  while (read(master, buf, sizeof buf) > 0) {
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

/*
 * Starts another program with a changed environment and waits for its end, and reads where a
 * symbolic link points. Both functions return 0 or an errno value, and their results hold only
 * after a 0.
 */
#include "platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>  // environ

namespace {

// A program's environment has far fewer variables; more is refused.
constexpr std::size_t kMaxEnvironment = 1024;

}  // namespace

// With no assignment an inherited TZ is passed on; otherwise each TZ entry is left out and the
// assignment goes last.
int RunProgram(char* const* argv, const char* assignment, int& status) {
  // The two extra slots take the assignment and the closing null.
  char* environment[kMaxEnvironment + 2];
  std::size_t count = 0;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (strncmp(*e, "TZ=", 3) == 0 && assignment != nullptr) {
      continue;
    }
    if (count == kMaxEnvironment) {
      return E2BIG;
    }
    environment[count++] = *e;
  }
  if (assignment != nullptr) {
    environment[count++] = const_cast<char*>(assignment);
  }
  environment[count] = nullptr;

  // The child sends the reason its execve failed through a pipe that a
  // successful execve closes.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    return errno;
  }
  const pid_t child = fork();
  if (child < 0) {
    const int error = errno;
    close(report[0]);
    close(report[1]);
    return error;
  }
  if (child == 0) {
    close(report[0]);
    execve(argv[0], argv, environment);
    const int error = errno;
    (void)!write(report[1], &error, sizeof error);
    _exit(127);
  }
  // While the parent held this end open, its read below would never reach end of file after a
  // successful execve.
  close(report[1]);
  int execError = 0;
  ssize_t got = 0;
  do {
    got = read(report[0], &execError, sizeof execError);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  int wstatus = 0;
  while (waitpid(child, &wstatus, 0) < 0) {
    if (errno != EINTR) {
      return errno;
    }
  }
  // A full int arrives only from a failed execve, so the child's 127 is not reported as a status.
  if (got == static_cast<ssize_t>(sizeof execError)) {
    return execError;
  }
  status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return 0;
}

int ReadLinkTarget(const char* path, char* buffer, std::size_t capacity) {
  const ssize_t n = readlink(path, buffer, capacity);
  if (n < 0) {
    return errno;
  }
  // readlink adds no NUL and cuts silently, so a 10-byte target needs a capacity of 11.
  if (static_cast<std::size_t>(n) >= capacity) {
    return ENAMETOOLONG;
  }
  buffer[n] = '\0';
  return 0;
}

// SPDX-License-Identifier: MIT
#include "host/process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>  // environ

#include <cstdint>

#include "base/text.h"
#include "host/diagnostics.h"
#include "host/machine.h"

namespace {

constexpr std::int64_t kMillisecondsPerSecond = 1000;
constexpr long kNanosecondsPerMillisecond = 1000000;

// A program's environment has far fewer variables; more is refused.
constexpr std::size_t kMaxEnvironment = 1024;

// The variable that an assignment names: the same text up to and with '='.
bool SameName(const char* variable, const char* assignment) {
  for (;; ++variable, ++assignment) {
    if (*variable != *assignment) {
      return false;
    }
    if (*assignment == '=' || *assignment == '\0') {
      return true;
    }
  }
}

bool IsHookName(const char* name) {
  if (name[0] == '\0') {
    return false;
  }
  for (const char* p = name; *p != '\0'; ++p) {
    const char c = *p;
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
          c == '-')) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::int64_t MonotonicMilliseconds() {
  struct timespec now = {0, 0};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * kMillisecondsPerSecond +
         now.tv_nsec / kNanosecondsPerMillisecond;
}

void SayKilledAtLimit(const char* program, int limitSeconds) {
  char buffer[64];
  Text what = MakeText(buffer);
  Append(what, "still running after ");
  AppendSigned(what, limitSeconds);
  Append(what, " s: killed");
  Fail(program, what.data);
}

std::int64_t DeadlineAfter(int seconds) {
  return MonotonicMilliseconds() + seconds * kMillisecondsPerSecond;
}

void HoldChildSignals(sigset_t& saved) {
  (void)signal(SIGCHLD, SIG_DFL);
  sigset_t child;
  sigemptyset(&child);
  sigaddset(&child, SIGCHLD);
  sigprocmask(SIG_BLOCK, &child, &saved);
}

void ReleaseChildSignals(const sigset_t& saved) {
  sigprocmask(SIG_SETMASK, &saved, nullptr);
}

int AwaitChild(int child, std::int64_t deadline, int& waitStatus) {
  sigset_t childSignal;
  sigemptyset(&childSignal);
  sigaddset(&childSignal, SIGCHLD);
  for (;;) {
    const pid_t ended = waitpid(child, &waitStatus, WNOHANG);
    if (ended == child) {
      return 0;
    }
    if (ended < 0 && errno != EINTR) {
      return errno;
    }
    const std::int64_t left = deadline - MonotonicMilliseconds();
    if (left <= 0) {
      kill(child, SIGKILL);
      while (waitpid(child, &waitStatus, 0) < 0 && errno == EINTR) {
      }
      return ETIMEDOUT;
    }
    // Until a child ends or the deadline: SIGCHLD is blocked, so one that
    // came before this call is still pending and ends it at once.
    struct timespec wait = {
        static_cast<time_t>(left / kMillisecondsPerSecond),
        static_cast<long>(left % kMillisecondsPerSecond) * kNanosecondsPerMillisecond};
    (void)sigtimedwait(&childSignal, nullptr, &wait);
  }
}

int RunProgram(char* const* argv, const char* assignment, int limitSeconds, int& status) {
  return RunProgramWith(argv, &assignment, assignment != nullptr ? 1 : 0, limitSeconds, status);
}

int RunProgramWith(char* const* argv, const char* const* assignments, std::size_t count,
                   int limitSeconds, int& status) {
  char* environment[kMaxEnvironment + 1];
  std::size_t size = 0;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    bool replaced = false;
    for (std::size_t i = 0; i < count && !replaced; ++i) {
      replaced = SameName(*e, assignments[i]);
    }
    if (replaced) {
      continue;
    }
    if (size == kMaxEnvironment) {
      return E2BIG;
    }
    environment[size++] = *e;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (size == kMaxEnvironment) {
      return E2BIG;
    }
    environment[size++] = const_cast<char*>(assignments[i]);
  }
  environment[size] = nullptr;

  // The child sends the reason its execve failed through a pipe that a
  // successful execve closes.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    return errno;
  }
  const std::int64_t deadline = DeadlineAfter(limitSeconds);
  sigset_t saved;
  HoldChildSignals(saved);
  const pid_t child = fork();
  if (child < 0) {
    const int error = errno;
    ReleaseChildSignals(saved);
    close(report[0]);
    close(report[1]);
    return error;
  }
  if (child == 0) {
    close(report[0]);
    // A resident parent blocks the signals it reads itself; the program
    // gets them as any program does.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(argv[0], argv, environment);
    const int error = errno;
    (void)!write(report[1], &error, sizeof error);
    _exit(127);
  }
  close(report[1]);
  int execError = 0;
  ssize_t got = 0;
  do {
    got = read(report[0], &execError, sizeof execError);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  int wstatus = 0;
  const int waited = AwaitChild(child, deadline, wstatus);
  ReleaseChildSignals(saved);
  if (got == static_cast<ssize_t>(sizeof execError)) {
    return execError;
  }
  if (waited != 0 && waited != ETIMEDOUT) {
    return waited;
  }
  status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return waited;
}

int ReadLinkTarget(const char* path, char* buffer, std::size_t capacity) {
  const ssize_t n = readlink(path, buffer, capacity);
  if (n < 0) {
    return errno;
  }
  if (static_cast<std::size_t>(n) >= capacity) {
    return ENAMETOOLONG;
  }
  buffer[n] = '\0';
  return 0;
}

bool IsExecutableFile(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISREG(st.st_mode) && access(path, X_OK) == 0;
}

namespace {

void AddHookName(void* context, const char* name) {
  auto& list = *static_cast<HookNames*>(context);
  if (!IsHookName(name) || strlen(name) >= kHookNameSize) {
    return;
  }
  // Full: the names that sort first are kept, whatever order the
  // directory gives them in.
  if (list.count == kMaxHookNames) {
    list.overflow = true;
    if (strcmp(name, list.names[kMaxHookNames - 1]) >= 0) {
      return;
    }
    --list.count;
  }
  // Insertion in byte order: a handful of names.
  std::size_t i = list.count++;
  for (; i > 0 && strcmp(list.names[i - 1], name) > 0; --i) {
    memcpy(list.names[i], list.names[i - 1], kHookNameSize);
  }
  memcpy(list.names[i], name, strlen(name) + 1);
}

}  // namespace

int ListHookNames(const char* directory, HookNames& list) {
  list.count = 0;
  list.overflow = false;
  return VisitDirectory(directory, AddHookName, &list);
}

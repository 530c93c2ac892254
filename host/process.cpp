// SPDX-License-Identifier: MIT
#include "host/process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>  // environ

#include <cstdint>

#include "base/text.h"
#include "host/diagnostics.h"
#include "host/files.h"
#include "host/io.h"

namespace {

// A program ended by a signal reports 128 and the signal, as the shell does.
constexpr int kSignalStatusBase = 128;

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

void AppendKilledAtLimit(Text& what, int limitSeconds) {
  Append(what, "still running after ");
  AppendSigned(what, limitSeconds);
  Append(what, " s: killed");
}

namespace {

// Blocks SIGCHLD (and takes its default action back from an inherited
// SIG_IGN, under which no child could be waited for) until the matching
// call ends the block, so that the wait below cannot miss a child's end.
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

// Waits for the child until the deadline, past which it is killed and
// reaped. 0 and its wait status, ETIMEDOUT when it was killed so, or an
// errno value.
int AwaitChild(pid_t child, std::int64_t deadline, int& waitStatus) {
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

// The child's half of Run: its descriptors, its signals, the program; the
// reason it could not be executed goes to report.
[[noreturn]] void StartChild(char* const* argv, char* const* environment, const int* pipe,
                             int report) {
  int error = 0;
  if (pipe != nullptr) {
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0 || dup2(null, STDIN_FILENO) < 0 || dup2(pipe[1], STDOUT_FILENO) < 0 ||
        dup2(null, STDERR_FILENO) < 0) {
      error = errno;
    }
  }
  if (error == 0) {
    // A resident parent blocks the signals it reads itself; the program
    // gets them as any program does.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(argv[0], argv, environment);
    error = errno;
  }
  (void)!write(report, &error, sizeof error);
  _exit(kExitCannotRun);
}

// One program, started and waited for within its limit: the one runner of
// every program Corvel runs. Without a pipe, the child has this process's
// standard descriptors; with one, its output goes to the pipe, each line
// of which goes to visit, and its input and error to /dev/null. 0 and the
// exit status (128 + the signal that ended it); ETIMEDOUT when it was
// killed at its limit; or an errno value when it could not be started or
// executed. By fork and execve: posix_spawn's file actions take the heap.
int Run(char* const* argv, char* const* environment, const int* pipe, LineVisitor visit,
        void* context, int limitSeconds, int& status) {
  // The child sends the reason it could not execute the program through a
  // pipe that a successful execve closes.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    return errno;
  }
  const std::int64_t deadline = DeadlineAfter(limitSeconds);
  sigset_t saved;
  HoldChildSignals(saved);
  const pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    StartChild(argv, environment, pipe, report[1]);
  }
  const int forkError = child < 0 ? errno : 0;
  close(report[1]);
  if (pipe != nullptr) {
    close(pipe[1]);  // the child's end: the read below ends with the child
  }
  if (child < 0) {
    ReleaseChildSignals(saved);
    close(report[0]);
    return forkError;
  }
  int execError = 0;
  ssize_t got = 0;
  do {
    got = read(report[0], &execError, sizeof execError);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  const bool started = got != static_cast<ssize_t>(sizeof execError);
  const int readError =
      started && pipe != nullptr ? VisitLines(pipe[0], visit, context, deadline) : 0;
  int waitStatus = 0;
  // Past the deadline already, the wait kills it at once.
  const int waited = AwaitChild(child, readError == ETIMEDOUT ? 0 : deadline, waitStatus);
  ReleaseChildSignals(saved);
  if (!started) {
    return execError;
  }
  if (waited != 0 && waited != ETIMEDOUT) {
    return waited;
  }
  status =
      WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : kSignalStatusBase + WTERMSIG(waitStatus);
  return waited != 0 ? waited : readError;
}

}  // namespace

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
  return Run(argv, environment, nullptr, nullptr, nullptr, limitSeconds, status);
}

int VisitProgramLines(char* const* argv, LineVisitor visit, void* context, int limitSeconds,
                      int& status) {
  int output[2];
  if (pipe2(output, O_CLOEXEC) != 0) {
    return errno;
  }
  const int error = Run(argv, environ, output, visit, context, limitSeconds, status);
  close(output[0]);
  return error;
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

// SPDX-License-Identifier: MIT
#include "host/process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>  // environ

#include <cstdint>

#include "base/text.h"
#include "host/diagnostics.h"
#include "host/exit_status.h"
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
  Append(what, " s: killed with its process group");
}

namespace {

// How long a program's group has between SIGTERM and SIGKILL at its limit.
constexpr std::int64_t kGraceMilliseconds = 1000;

// The signals held while a program runs. Each program runs in a process
// group of its own, so that its limit ends all it started; a terminal's
// Ctrl-C then reaches only this process, which passes it on (interrupts).
struct HeldSignals {
  sigset_t saved;       // the mask before
  sigset_t waited;      // SIGCHLD and the interrupts
  sigset_t interrupts;  // SIGINT and SIGTERM, where not ignored
};

// Blocks SIGCHLD (and takes its default action back from an inherited
// SIG_IGN, under which no child could be waited for) and the interrupts
// until the matching call ends the block, so that the wait below cannot
// miss a child's end. An ignored interrupt stays ignored: the program
// inherits that, and there is nothing to pass on.
void HoldChildSignals(HeldSignals& held) {
  (void)signal(SIGCHLD, SIG_DFL);
  sigemptyset(&held.interrupts);
  const int passedOn[] = {SIGINT, SIGTERM};
  for (const int interrupt : passedOn) {
    struct sigaction action {};
    if (sigaction(interrupt, nullptr, &action) == 0 && action.sa_handler != SIG_IGN) {
      sigaddset(&held.interrupts, interrupt);
    }
  }
  held.waited = held.interrupts;
  sigaddset(&held.waited, SIGCHLD);
  sigprocmask(SIG_BLOCK, &held.waited, &held.saved);
}

// Ends the block. An interrupt passed on to the program is raised again
// here, so that this process ends by it as the user asked, or a resident
// process that reads it itself still finds it pending.
void ReleaseChildSignals(const HeldSignals& held, int forwarded) {
  if (forwarded != 0) {
    (void)raise(forwarded);
  }
  sigprocmask(SIG_SETMASK, &held.saved, nullptr);
}

struct timespec Span(std::int64_t milliseconds) {
  return {static_cast<time_t>(milliseconds / kMillisecondsPerSecond),
          static_cast<long>(milliseconds % kMillisecondsPerSecond) * kNanosecondsPerMillisecond};
}

// Waits until the child has ended, or the deadline (-1: none). The child
// is left unreaped, so that its process ID, and so its group's, cannot be
// taken by another process until the group has been signalled. An
// interrupt that comes meanwhile goes to the child's group, and is kept in
// forwarded. 0 once it has ended, ETIMEDOUT, or an errno value.
int AwaitEnd(pid_t child, std::int64_t deadline, const HeldSignals& held, int& forwarded) {
  for (;;) {
    siginfo_t ended{};
    if (waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOHANG | WNOWAIT) != 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    if (ended.si_pid == child) {
      return 0;
    }
    const std::int64_t left = deadline < 0 ? 0 : deadline - MonotonicMilliseconds();
    if (deadline >= 0 && left <= 0) {
      return ETIMEDOUT;
    }
    // SIGCHLD and the interrupts are blocked: one that came before this
    // call is still pending and ends it at once.
    const struct timespec wait = Span(left);
    const int got = sigtimedwait(&held.waited, nullptr, deadline < 0 ? nullptr : &wait);
    if (got > 0 && sigismember(&held.interrupts, got) == 1) {
      (void)kill(-child, got);
      forwarded = got;
    }
  }
}

// At the limit: the child's whole group gets SIGTERM, and SIGKILL after the
// grace; then the child is waited for, however long SIGKILL takes.
void StopGroup(pid_t child, const HeldSignals& held, int& forwarded) {
  (void)kill(-child, SIGTERM);
  (void)AwaitEnd(child, MonotonicMilliseconds() + kGraceMilliseconds, held, forwarded);
  // The rest of the group, which a child that ended on SIGTERM may leave.
  (void)kill(-child, SIGKILL);
  (void)AwaitEnd(child, -1, held, forwarded);
}

// Waits for the child within the deadline, stops its group past it, and
// reaps it. 0 and its wait status, ETIMEDOUT when it was stopped so, or an
// errno value.
int AwaitChild(pid_t child, std::int64_t deadline, const HeldSignals& held, int& forwarded,
               int& waitStatus) {
  int waited = AwaitEnd(child, deadline, held, forwarded);
  if (waited == ETIMEDOUT) {
    StopGroup(child, held, forwarded);
  } else if (waited != 0) {
    return waited;
  }
  while (waitpid(child, &waitStatus, 0) < 0) {
    if (errno != EINTR) {
      return errno;
    }
  }
  return waited;
}

// The child's half of Run: its process group, its descriptors, its
// signals, the program; the reason it could not be executed goes to report.
[[noreturn]] void StartChild(char* const* argv, char* const* environment, const int* pipe,
                             int report) {
  int error = setpgid(0, 0) == 0 ? 0 : errno;
  if (error == 0 && pipe != nullptr) {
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

// The program's lines until its end or the deadline; an interrupt ends the
// reading, and goes to the program's group, kept in forwarded.
int VisitChildLines(pid_t child, int output, LineVisitor visit, void* context,
                    std::int64_t deadline, const HeldSignals& held, int& forwarded) {
  const int interrupts = signalfd(-1, &held.interrupts, SFD_CLOEXEC);
  if (interrupts < 0) {
    return errno;
  }
  const int error = VisitLinesUntil(output, interrupts, visit, context, deadline);
  if (error == EINTR) {
    struct signalfd_siginfo info {};
    if (read(interrupts, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      forwarded = static_cast<int>(info.ssi_signo);
      (void)kill(-child, forwarded);
    }
  }
  close(interrupts);
  return error == EINTR ? 0 : error;
}

// One program, started and waited for within its limit: the one runner of
// every program Corvel runs. Without a pipe, the child has this process's
// standard descriptors; with one, its output goes to the pipe, each line
// of which goes to visit, and its input and error to /dev/null. 0 and the
// exit status (128 + the signal that ended it); ETIMEDOUT when its group
// was stopped at its limit; or an errno value when it could not be started
// or executed. By fork and execve: posix_spawn's file actions take the heap.
int Run(char* const* argv, char* const* environment, const int* pipe, LineVisitor visit,
        void* context, int limitSeconds, int& status) {
  // The child sends the reason it could not execute the program through a
  // pipe that a successful execve closes.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    return errno;
  }
  const std::int64_t deadline = DeadlineAfter(limitSeconds);
  HeldSignals held{};
  HoldChildSignals(held);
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
    ReleaseChildSignals(held, 0);
    close(report[0]);
    return forkError;
  }
  // Here too, so that the group is there before any signal is sent to it;
  // once the child has executed, its own call has made it (EACCES).
  (void)setpgid(child, child);
  int execError = 0;
  ssize_t got = 0;
  do {
    got = read(report[0], &execError, sizeof execError);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  const bool started = got != static_cast<ssize_t>(sizeof execError);
  int forwarded = 0;
  const int readError = started && pipe != nullptr ? VisitChildLines(child, pipe[0], visit, context,
                                                                     deadline, held, forwarded)
                                                   : 0;
  // Its output still open at the limit: the group is stopped, even where
  // the child itself has ended and left the pipe to what it started.
  if (readError == ETIMEDOUT) {
    StopGroup(child, held, forwarded);
  }
  int waitStatus = 0;
  const int waited = AwaitChild(child, deadline, held, forwarded, waitStatus);
  ReleaseChildSignals(held, forwarded);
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

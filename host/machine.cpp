// SPDX-License-Identifier: MIT
#include "host/machine.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>  // environ

#include "base/text.h"
#include "host/files.h"
#include "host/process.h"

namespace {

// A record of getdents64 as the kernel lays it out: inode (8 bytes), next
// offset (8), the record's length (2), type (1), then the name and its NUL.
constexpr std::size_t kRecordLengthAt = 16;
constexpr std::size_t kRecordNameAt = 19;

// Splits what a descriptor gives into lines, each cut at kMaxLine, until
// its end or the deadline (MonotonicMilliseconds; -1: none). 0, ETIMEDOUT,
// or an errno value.
int VisitLines(int fd, LineVisitor visit, void* context, std::int64_t deadline) {
  char line[kMaxLine];
  std::size_t length = 0;
  bool cut = false;
  char chunk[4096];
  for (;;) {
    if (deadline >= 0) {
      const std::int64_t left = deadline - MonotonicMilliseconds();
      struct pollfd readable = {fd, POLLIN, 0};
      const int ready = left > 0 ? poll(&readable, 1, static_cast<int>(left)) : 0;
      if (ready < 0 && errno == EINTR) {
        continue;
      }
      if (ready == 0) {
        return ETIMEDOUT;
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
        line[length++] = chunk[i];
      } else {
        cut = true;
      }
    }
  }
  if (length > 0) {
    visit(context, line, length);
  }
  return 0;
}

}  // namespace

int VisitFileLines(const char* path, LineVisitor visit, void* context) {
  int openError = 0;
  const int fd = OpenRegularFile(path, openError);
  if (fd < 0) {
    return openError;
  }
  const int error = VisitLines(fd, visit, context, -1);
  close(fd);
  return error;
}

int VisitProgramLines(char* const* argv, LineVisitor visit, void* context, int limitSeconds,
                      int& status) {
  int output[2];
  if (pipe2(output, O_CLOEXEC) != 0) {
    return errno;
  }
  const std::int64_t deadline = DeadlineAfter(limitSeconds);
  sigset_t saved;
  HoldChildSignals(saved);
  const pid_t child = fork();
  if (child < 0) {
    const int error = errno;
    ReleaseChildSignals(saved);
    close(output[0]);
    close(output[1]);
    return error;
  }
  if (child == 0) {
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0 || dup2(null, 0) < 0 || dup2(output[1], 1) < 0 || dup2(null, 2) < 0) {
      _exit(126);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(argv[0], argv, environ);
    _exit(errno == ENOENT ? 127 : 126);
  }
  close(output[1]);
  const int readError = VisitLines(output[0], visit, context, deadline);
  close(output[0]);
  int wstatus = 0;
  // Past the deadline already, the wait kills it at once.
  const int waited = AwaitChild(child, readError == ETIMEDOUT ? 0 : deadline, wstatus);
  ReleaseChildSignals(saved);
  if (waited != 0 && waited != ETIMEDOUT) {
    return waited;
  }
  status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return waited != 0 ? waited : readError;
}

bool FindProgram(const char* name, char* buffer, std::size_t capacity) {
  const char* path = getenv("PATH");
  if (path == nullptr || path[0] == '\0') {
    path = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
  }
  for (const char* p = path;;) {
    const char* end = strchrnul(p, ':');
    Text candidate{buffer, capacity, 0, false};
    buffer[0] = '\0';
    // Only absolute directories: a program run as root is never looked
    // for in the current directory.
    if (end > p && p[0] == '/') {
      Append(candidate, p, static_cast<std::size_t>(end - p));
      Append(candidate, '/');
      Append(candidate, name);
      struct stat st;
      if (!candidate.overflow && stat(buffer, &st) == 0 && S_ISREG(st.st_mode) &&
          access(buffer, X_OK) == 0) {
        return true;
      }
    }
    if (*end == '\0') {
      return false;
    }
    p = end + 1;
  }
}

int VisitDirectory(const char* directory, NameVisitor visit, void* context) {
  const int fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return errno;
  }
  // The kernel's records, read into the stack: opendir would take the heap.
  alignas(8) char buffer[4096];
  int error = 0;
  for (;;) {
    const long got = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    if (got <= 0) {
      error = got < 0 ? errno : 0;
      break;
    }
    for (long offset = 0; offset < got;) {
      unsigned short length = 0;
      memcpy(&length, buffer + offset + kRecordLengthAt, sizeof length);
      if (length == 0) {
        break;
      }
      visit(context, buffer + offset + kRecordNameAt);
      offset += length;
    }
  }
  close(fd);
  return error;
}

namespace {

struct ProcessWalk {
  const char* procRoot;
  ProcessVisitor visit;
  void* context;
};

void VisitProcessEntry(void* context, const char* name) {
  const auto& walk = *static_cast<const ProcessWalk*>(context);
  long pid = 0;
  for (const char* p = name; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9' || pid > 99999999) {
      return;  // not a process
    }
    pid = pid * 10 + (*p - '0');
  }
  char pathBuffer[4200];
  Text path = MakeText(pathBuffer);
  Append(path, walk.procRoot);
  Append(path, '/');
  Append(path, name);
  Append(path, "/cmdline");
  if (path.overflow || name[0] == '\0') {
    return;
  }
  const int fd = open(path.data, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return;
  }
  char arguments[4096];
  std::size_t size = 0;
  for (;;) {
    const ssize_t n = read(fd, arguments + size, sizeof arguments - size);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    size += static_cast<std::size_t>(n);
    if (size == sizeof arguments) {
      break;
    }
  }
  close(fd);
  if (size > 0) {
    walk.visit(walk.context, pid, arguments, size);
  }
}

}  // namespace

int VisitProcesses(const char* procRoot, ProcessVisitor visit, void* context) {
  ProcessWalk walk{procRoot, visit, context};
  return VisitDirectory(procRoot, VisitProcessEntry, &walk);
}

int ModifiedAt(const char* path, std::int64_t& seconds) {
  struct stat st;
  if (stat(path, &st) != 0) {
    return errno;
  }
  seconds = st.st_mtime;
  return 0;
}

bool IsRoot() {
  return geteuid() == 0;
}

long ProcessId() {
  return static_cast<long>(getpid());
}

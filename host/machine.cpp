// SPDX-License-Identifier: MIT
#include "host/machine.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/text.h"
#include "host/files.h"
#include "host/io.h"

// An open failure returns before any visit, but a read error can come after some lines have
// already been given to visit.
FileError VisitFileLines(const char* path, LineVisitor visit, void* context) {
  FileError openError;
  const int fd = OpenRegularFile(path, openError);
  if (fd < 0) {
    return openError;
  }
  const int error = VisitLines(fd, visit, context, -1);
  close(fd);
  return FileError::Errno(error);
}

// The buffer is the scratch space for each candidate, so after false it may still hold a path that
// did not qualify. It needs room for at least one byte, as the terminator is stored before
// anything is appended.
bool FindProgram(const char* name, char* buffer, std::size_t capacity) {
  const char* path = getenv("PATH");
  if (path == nullptr || path[0] == '\0') {
    path = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
  }
  for (const char* p = path;;) {
    // Without a further colon strchrnul gives the terminating NUL, so the last entry takes the
    // same path as the others.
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
      // A path that did not fit is passed over, not tested. The regular-file test is needed
      // because directories can pass X_OK too.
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

namespace {

// What is read of a process's command line: its program and first
// arguments are all that is looked for.
constexpr std::size_t kCommandLineSize = 4096;
// Process ids have at most this many digits (the kernel's limit is 2^22).
constexpr long kMaxProcessId = 99999999;

// Carries the caller's visitor and context through the single context pointer of VisitDirectory.
struct ProcessWalk {
  const char* procRoot;
  ProcessVisitor visit;
  void* context;
};

void VisitProcessEntry(void* context, const char* name) {
  const auto& walk = *static_cast<const ProcessWalk*>(context);
  long pid = 0;
  for (const char* p = name; *p != '\0'; ++p) {
    // Tested before the multiplication: pid is then at most 99999999, and at most 999999999 after
    // it, which fits a 32-bit long.
    if (*p < '0' || *p > '9' || pid > kMaxProcessId) {
      return;  // not a process
    }
    pid = pid * 10 + (*p - '0');
  }
  char pathBuffer[kJoinedPathSize];
  Text path = MakeText(pathBuffer);
  Append(path, walk.procRoot);
  Append(path, '/');
  Append(path, name);
  Append(path, "/cmdline");
  // An empty name passes the digit loop without a single digit, so it is turned away here.
  if (path.overflow || name[0] == '\0') {
    return;
  }
  const int fd = open(path.data, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return;
  }
  char arguments[kCommandLineSize];
  std::size_t size = 0;
  for (;;) {
    const ssize_t n = read(fd, arguments + size, sizeof arguments - size);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    // An error other than an interruption ends the reading like the end of the file, and what was
    // read before it is still visited.
    if (n <= 0) {
      break;
    }
    size += static_cast<std::size_t>(n);
    // A full buffer leaves no room for another read. A longer command line is passed on as its
    // first 4096 bytes, possibly without a closing NUL.
    if (size == sizeof arguments) {
      break;
    }
  }
  close(fd);
  // Kernel threads have an empty command line, so they are not visited.
  if (size > 0) {
    walk.visit(walk.context, pid, arguments, size);
  }
}

}  // namespace

int VisitProcesses(const char* procRoot, ProcessVisitor visit, void* context) {
  ProcessWalk walk{procRoot, visit, context};
  return VisitDirectory(procRoot, VisitProcessEntry, &walk);
}

bool IsRoot() {
  return geteuid() == 0;
}

long ProcessId() {
  return static_cast<long>(getpid());
}

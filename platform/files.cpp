#include "platform/files.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

int WriteAll(int fd, const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t n = write(fd, bytes, count);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
  return 0;
}

// A bounded string in a caller's buffer; whatever does not fit is dropped
// and remembered. The helper programs' only strings are paths and lines.
struct Bounded {
  char* data;
  std::size_t capacity;
  std::size_t size = 0;
  bool overflow = false;
};

void Put(Bounded& b, const char* text, std::size_t bound = SIZE_MAX) {
  for (std::size_t i = 0; i < bound && text[i] != '\0'; ++i) {
    if (b.size + 1 >= b.capacity) {
      b.overflow = true;
      break;
    }
    b.data[b.size++] = text[i];
  }
  b.data[b.size] = '\0';
}

// Decimal, without the C library's formatter: a static build for a CPU
// without an FPU must link no floating-point code, and printf's brings it.
void PutDecimal(Bounded& b, long long value) {
  char digits[24];
  std::size_t n = 0;
  unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                           : static_cast<unsigned long long>(value);
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) {
    Put(b, "-");
  }
  while (n > 0) {
    const char digit[2] = {digits[--n], '\0'};
    Put(b, digit);
  }
}

// The digits at text as a number: the end of them, or null when there are
// none or too many. By hand, as the formatting above: scanf brings the C
// library's floating-point reading into a static build.
const char* ParseDecimal(const char* text, unsigned long long& value) {
  value = 0;
  const char* p = text;
  for (; *p >= '0' && *p <= '9'; ++p) {
    const unsigned digit = static_cast<unsigned>(*p - '0');
    if (value > (~0ULL - digit) / 10) {
      return nullptr;
    }
    value = value * 10 + digit;
  }
  return p == text ? nullptr : p;
}

// dir + "/" + prefix + name + suffix; false when it does not fit.
template <std::size_t N>
bool JoinPath(char (&path)[N], const char* dir, const char* prefix, const char* name,
              const char* suffix) {
  Bounded b{path, N};
  Put(b, dir);
  Put(b, "/");
  Put(b, prefix);
  Put(b, name);
  Put(b, suffix);
  return !b.overflow;
}

}  // namespace

int ReadWholeFile(const char* path, char* buffer, std::size_t capacity, std::size_t& size) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    return errno;
  }
  size = 0;
  int error = 0;
  for (;;) {
    if (size == capacity) {
      // Full: one more byte means the file does not fit.
      char probe = 0;
      const ssize_t n = read(fd, &probe, 1);
      error = n > 0 ? EFBIG : (n < 0 ? errno : 0);
      break;
    }
    const ssize_t n = read(fd, buffer + size, capacity - size);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      error = errno;
      break;
    }
    if (n == 0) {
      break;
    }
    size += static_cast<std::size_t>(n);
  }
  close(fd);
  return error;
}

bool PathExists(const char* path) {
  struct stat st;
  return stat(path, &st) == 0;
}

int MakeDirectory(const char* path) {
  if (mkdir(path, 0755) == 0 || errno == EEXIST) {
    return 0;
  }
  return errno;
}

int WriteWholeFile(const char* directory, const char* name, const char* bytes, std::size_t count) {
  char path[4096];
  char temporary[4096];
  if (!JoinPath(path, directory, "", name, "") ||
      !JoinPath(temporary, directory, ".", name, ".new")) {
    return ENAMETOOLONG;
  }
  const int fd = open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    return errno;
  }
  // 0644 whatever the umask: what is written here is for every reader.
  int error = fchmod(fd, 0644) == 0 ? 0 : errno;
  if (error == 0) {
    error = WriteAll(fd, bytes, count);
  }
  if (close(fd) != 0 && error == 0) {
    error = errno;
  }
  if (error == 0 && rename(temporary, path) != 0) {
    error = errno;
  }
  if (error != 0) {
    unlink(temporary);
  }
  return error;
}

std::int64_t NowUtcSeconds() {
  struct timespec now = {0, 0};
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec;
}

void WriteErrorLine(const char* text) {
  (void)WriteAll(STDERR_FILENO, text, strlen(text));
  (void)WriteAll(STDERR_FILENO, "\n", 1);
}

namespace {

// "subject: what[: detail]", the subject cut at 400 characters.
void PutFailure(Bounded& line, const char* subject, const char* what, const char* detail) {
  Put(line, subject, 400);
  Put(line, ": ");
  Put(line, what);
  if (detail != nullptr) {
    Put(line, ": ");
    Put(line, detail);
  }
}

}  // namespace

void WriteFailure(const char* program, const char* subject, const char* what, const char* detail) {
  char buffer[768];
  Bounded line{buffer, sizeof buffer};
  Put(line, program);
  Put(line, ": ");
  PutFailure(line, subject, what, detail);
  WriteErrorLine(line.data);
}

int LogFailureToKernel(const char* program, const char* subject, const char* what,
                       const char* detail) {
  char buffer[768];
  Bounded line{buffer, sizeof buffer};
  PutFailure(line, subject, what, detail);
  return WriteKernelLogLine(kKernelLogWarning, program, line.data);
}

int WriteKernelLogLine(int priority, const char* program, const char* text) {
  char buffer[1024];
  Bounded line{buffer, sizeof buffer};
  Put(line, "<");
  PutDecimal(line, priority);
  Put(line, ">");
  Put(line, program);
  Put(line, "[");
  PutDecimal(line, getpid());
  Put(line, "]: ");
  Put(line, text);
  // A record cut short still ends its line.
  if (line.overflow) {
    line.size = sizeof buffer - 2;
  }
  Put(line, "\n");
  const std::size_t count = line.size;
  const int fd = open("/dev/kmsg", O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    return errno;
  }
  // One record a write: a short write would split it, so it is not retried.
  const int error = write(fd, buffer, count) < 0 ? errno : 0;
  close(fd);
  return error;
}

void WriteErrorText(const char* text, std::size_t count) {
  (void)WriteAll(STDERR_FILENO, text, count);
}

int WriteStandardOutput(const char* text, std::size_t count) {
  return WriteAll(STDOUT_FILENO, text, count);
}

bool StandardErrorIsJournal() {
  const char* stream = getenv("JOURNAL_STREAM");
  if (stream == nullptr) {
    return false;
  }
  unsigned long long device = 0;
  unsigned long long inode = 0;
  const char* rest = ParseDecimal(stream, device);
  if (rest == nullptr || *rest != ':') {
    return false;
  }
  rest = ParseDecimal(rest + 1, inode);
  if (rest == nullptr || *rest != '\0') {
    return false;
  }
  struct stat st;
  return fstat(STDERR_FILENO, &st) == 0 && static_cast<unsigned long long>(st.st_dev) == device &&
         static_cast<unsigned long long>(st.st_ino) == inode;
}

const char* EnvironmentValue(const char* name) {
  return getenv(name);
}

const char* ErrorText(int error) {
  return strerror(error);
}

// SPDX-License-Identifier: MIT
#include "host/files.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>  // rename
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "base/text.h"
#include "host/diagnostics.h"

namespace {

// dir + "/" + prefix + name + suffix; false when it does not fit.
template <std::size_t N>
bool JoinPath(char (&path)[N], const char* dir, const char* prefix, const char* name,
              const char* suffix) {
  Text t = MakeText(path);
  Append(t, dir);
  Append(t, '/');
  Append(t, prefix);
  Append(t, name);
  Append(t, suffix);
  return !t.overflow;
}

}  // namespace

namespace {

// 0 for a regular file, else what it is.
int KindOf(mode_t mode) {
  if (S_ISREG(mode)) {
    return 0;
  }
  if (S_ISDIR(mode)) {
    return EISDIR;
  }
  if (S_ISFIFO(mode)) {
    return kIsFifo;
  }
  if (S_ISSOCK(mode)) {
    return kIsSocket;
  }
  return kIsDevice;
}

}  // namespace

namespace {

// Each kind that is no regular file: its name, and the failure's text.
struct FileKind {
  int error;
  const char* name;
  const char* text;
};
constexpr FileKind kFileKinds[] = {
    {kIsFifo, "a FIFO", "is a FIFO, not a regular file"},
    {kIsSocket, "a socket", "is a socket, not a regular file"},
    {kIsDevice, "a device", "is a device, not a regular file"},
};

const FileKind* FindKind(int error) {
  for (const FileKind& kind : kFileKinds) {
    if (kind.error == error) {
      return &kind;
    }
  }
  return nullptr;
}

}  // namespace

const char* FileKindName(int error) {
  const FileKind* kind = FindKind(error);
  return kind != nullptr ? kind->name : nullptr;
}

const char* FileKindText(int error) {
  const FileKind* kind = FindKind(error);
  return kind != nullptr ? kind->text : nullptr;
}

int OpenRegularFile(const char* path, int& error) {
  // Looked at before it is opened, and again after: what the path names
  // may be replaced in between.
  struct stat st;
  if (stat(path, &st) != 0) {
    error = errno;
    return -1;
  }
  if ((error = KindOf(st.st_mode)) != 0) {
    return -1;
  }
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  if (fstat(fd, &st) != 0 || (error = KindOf(st.st_mode)) != 0) {
    if (error == 0) {
      error = errno;
    }
    close(fd);
    return -1;
  }
  return fd;
}

int ReadWholeFile(const char* path, char* buffer, std::size_t capacity, std::size_t& size) {
  int openError = 0;
  const int fd = OpenRegularFile(path, openError);
  if (fd < 0) {
    return openError;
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

bool PathPresent(const char* path) {
  struct stat st;
  if (stat(path, &st) == 0) {
    return true;
  }
  return errno != ENOENT && lstat(path, &st) == 0;
}

int MakeLink(const char* target, const char* path) {
  if (symlink(target, path) == 0) {
    return 0;
  }
  if (errno != EEXIST || unlink(path) != 0 || symlink(target, path) != 0) {
    return errno;
  }
  return 0;
}

bool IsDirectory(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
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

const char* EnvironmentValue(const char* name) {
  return getenv(name);
}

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

namespace {

bool HasControlCharacter(const char* text) {
  for (const char* p = text; *p != '\0'; ++p) {
    if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7f) {
      return true;
    }
  }
  return false;
}

}  // namespace

const char* ZoneDirectory() {
  const char* directory = getenv("TZDIR");
  return directory != nullptr && directory[0] != '\0' ? directory : "/usr/share/zoneinfo";
}

const char* ZoneMissingFrom(const char* name) {
  // A path, or one that leaves the directory, is not looked for there.
  if (name == nullptr || name[0] == '/' || name[0] == '\0' || strstr(name, "..") != nullptr) {
    return nullptr;
  }
  char buffer[4200];
  Text path = MakeText(buffer);
  Append(path, ZoneDirectory());
  Append(path, '/');
  Append(path, name);
  return path.overflow || PathExists(path.data) ? nullptr : ZoneDirectory();
}

const char* PathSetting(const char* name, const char* fallback) {
  const char* path = getenv(name);
  if (path == nullptr || path[0] == '\0') {
    return fallback;
  }
  if (path[0] != '/') {
    Fail(name, "not an absolute path", path);
    return nullptr;
  }
  if (HasControlCharacter(path)) {
    Fail(name, "holds a control character", path);
    return nullptr;
  }
  return path;
}

int WriteStandardOutput(const char* bytes, std::size_t count) {
  return WriteAll(STDOUT_FILENO, bytes, count);
}

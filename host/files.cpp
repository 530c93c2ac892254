// SPDX-License-Identifier: MIT
#include "host/files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>  // rename
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "base/text.h"
#include "host/diagnostics.h"
#include "host/error.h"
#include "host/io.h"

namespace {

// What one read of a directory takes of its records.
constexpr std::size_t kDirectoryChunk = 4096;

// dir + "/" + prefix + name + suffix; false when it does not fit.
template <std::size_t N>
bool JoinPath(char (&path)[N], const char* dir, const char* prefix, const char* name,
              const char* suffix) {
  // No append is checked by itself: a piece that does not fit sets overflow, read once at the end.
  // With "/etc", ".", "TZ" and ".new" the path is "/etc/.TZ.new".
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

// No error for a regular file, else what it is.
FileError KindOf(mode_t mode) {
  // An empty FileError tests false, which is how OpenRegularFile tells a regular file from the
  // rest.
  if (S_ISREG(mode)) {
    return FileError{};
  }
  if (S_ISDIR(mode)) {
    return FileError::Errno(EISDIR);
  }
  if (S_ISFIFO(mode)) {
    return FileError::NotRegular(FileKind::Fifo);
  }
  if (S_ISSOCK(mode)) {
    return FileError::NotRegular(FileKind::Socket);
  }
  return FileError::NotRegular(FileKind::Device);
}

}  // namespace

// On success error is left empty and the caller owns the descriptor; on failure nothing stays
// open.
int OpenRegularFile(const char* path, FileError& error) {
  // Looked at before it is opened, and again after: what the path names
  // may be replaced in between.
  struct stat st;
  if (stat(path, &st) != 0) {
    error = FileError::Errno(errno);
    return -1;
  }
  // A FIFO or device is turned away here without being opened, since opening one can itself have
  // effects.
  if ((error = KindOf(st.st_mode))) {
    return -1;
  }
  // If a FIFO has taken the path's place since, O_NONBLOCK keeps open from waiting for a writer;
  // O_NOCTTY keeps a terminal from becoming this process's own.
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    error = FileError::Errno(errno);
    return -1;
  }
  if (fstat(fd, &st) != 0) {
    error = FileError::Errno(errno);
  } else {
    error = KindOf(st.st_mode);
  }
  if (error) {
    close(fd);
    return -1;
  }
  return fd;
}

FileError ReadWholeFile(const char* path, char* buffer, std::size_t capacity, std::size_t& size) {
  FileError openError;
  const int fd = OpenRegularFile(path, openError);
  if (fd < 0) {
    return openError;
  }
  // Set only once the file is open, so a failed open leaves the caller's size as it was. The bytes
  // get no NUL after them.
  size = 0;
  int error = 0;
  for (;;) {
    // A read of zero bytes would return 0 and look like the end of the file, so a full buffer
    // needs its own test. With a capacity of 4096, a file of 4096 bytes succeeds and one of 4097
    // gives EFBIG.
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
  return FileError::Errno(error);
}

bool PathExists(const char* path) {
  struct stat st;
  // stat follows links, so a link whose target is missing counts as absent, as does a path that
  // cannot be looked up.
  return stat(path, &st) == 0;
}

bool PathPresent(const char* path) {
  struct stat st;
  if (stat(path, &st) == 0) {
    return true;
  }
  // ENOENT means nothing is there, or a link's target is missing: both are false. After another
  // failure, such as ELOOP, lstat looks at the link itself. errno is tested first because lstat
  // may change it.
  return errno != ENOENT && lstat(path, &st) == 0;
}

int MakeLink(const char* target, const char* path) {
  if (symlink(target, path) == 0) {
    return 0;
  }
  // The steps stop at the first that fails, so errno is that step's own. Nothing is removed unless
  // the first symlink found the name taken.
  if (errno != EEXIST || unlink(path) != 0 || symlink(target, path) != 0) {
    return errno;
  }
  return 0;
}

namespace {

// True when path is a directory, or a link to one.
bool IsDirectory(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int MakeDirectory(const char* path) {
  if (mkdir(path, 0755) == 0) {
    return 0;
  }
  // Kept before IsDirectory, whose stat may change errno.
  const int error = errno;
  if (error != EEXIST) {
    return error;
  }
  return IsDirectory(path) ? 0 : ENOTDIR;
}

int HoldLockFile(const char* directory, const char* name, long& holder) {
  holder = 0;
  char buffer[kJoinedPathSize];
  Text path = MakeText(buffer);
  Append(path, directory);
  Append(path, '/');
  Append(path, name);
  if (path.overflow) {
    return ENAMETOOLONG;
  }
  // O_NOFOLLOW: a link planted in the runtime directory is not written
  // through.
  const int fd = open(path.data, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    return errno;
  }
  // The file is opened without O_TRUNC and written only after this succeeds, so a process that
  // loses the race leaves the holder's ID readable.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno == EAGAIN ? EWOULDBLOCK : errno;
    char text[32];
    const ssize_t got = pread(fd, text, sizeof text - 1, 0);
    // A failed or empty read leaves an empty string; the buffer keeps one byte back for the NUL.
    text[got > 0 ? got : 0] = '\0';
    unsigned long long pid = 0;
    // The bound keeps the ID positive in a long of 32 bits: 2147483647 is the largest taken.
    if (ParseUnsigned(text, pid) != nullptr && pid < (1ULL << 31)) {
      holder = static_cast<long>(pid);
    }
    close(fd);
    return error;
  }
  char text[32];
  Text line = MakeText(text);
  AppendSigned(line, getpid());
  Append(line, '\n');
  // Emptied first, since a shorter ID would leave old digits behind: "99\n" over "12345\n" would
  // read "99\n45\n".
  if (ftruncate(fd, 0) != 0 || pwrite(fd, line.data, line.size, 0) < 0) {
    const int error = errno;
    // Closing the descriptor also gives up the lock just taken.
    close(fd);
    return error;
  }
  return 0;  // the descriptor stays open: it is the lock
}

int WriteWholeFile(const char* directory, const char* name, const char* bytes, std::size_t count) {
  char path[kPathSize];
  char temporary[kPathSize];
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
  // Closed whether or not the write succeeded; its error counts only when there is no earlier one
  // to report.
  if (close(fd) != 0 && error == 0) {
    error = errno;
  }
  // Renamed only after every step before it succeeded; until then path keeps its old contents.
  if (error == 0 && rename(temporary, path) != 0) {
    error = errno;
  }
  if (error != 0) {
    unlink(temporary);
  }
  return error;
}

const char* EnvironmentValue(const char* name) {
  return getenv(name);
}

int ReadLinkTarget(const char* path, char* buffer, std::size_t capacity) {
  const ssize_t n = readlink(path, buffer, capacity);
  if (n < 0) {
    return errno;
  }
  // readlink adds no NUL and cuts a long target without an error, so a full buffer is refused:
  // with a capacity of 8, a target of 7 bytes fits and one of 8 does not.
  if (static_cast<std::size_t>(n) >= capacity) {
    return ENAMETOOLONG;
  }
  buffer[n] = '\0';
  return 0;
}

void FollowLinks(const char* path, LinkVisitor visit, void* context, LinkReader read,
                 void* readSelf) {
  char at[kPathSize];
  Text current = MakeText(at);
  Append(current, path);
  for (int hop = 0; !current.overflow; ++hop) {
    char target[kPathSize];
    const bool link = (read != nullptr ? read(readSelf, current.data, target, sizeof target)
                                       : ReadLinkTarget(current.data, target, sizeof target)) == 0;
    // visit comes first in the test, so the path that ends the chain is visited too. Hops run from
    // 0 to kMaxLinks, so at most nine paths are visited.
    if (!visit(context, current.data, link ? target : nullptr) || !link || hop == kMaxLinks) {
      return;
    }
    if (target[0] != '/') {
      const char* slash = strrchr(current.data, '/');
      // Keeps the link's directory with its slash: "/etc/localtime" with target "../usr/x" becomes
      // "/etc/../usr/x". Without a slash nothing is kept, and the target stays relative to the
      // working directory.
      Rewind(current, slash == nullptr ? 0 : static_cast<std::size_t>(slash - current.data + 1));
    } else {
      Rewind(current, 0);
    }
    Append(current, target);
  }
}

bool IsExecutableFile(const char* path) {
  struct stat st;
  // The regular file test is needed because access also grants X_OK on a directory that may be
  // searched.
  return stat(path, &st) == 0 && S_ISREG(st.st_mode) && access(path, X_OK) == 0;
}

int ModifiedAt(const char* path, std::int64_t& seconds) {
  struct stat st;
  if (stat(path, &st) != 0) {
    return errno;
  }
  seconds = st.st_mtime;
  return 0;
}

int VisitDirectory(const char* directory, NameVisitor visit, void* context) {
  const int fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return errno;
  }
  // The kernel's records, read into the stack: opendir would take the heap.
  alignas(struct dirent64) char buffer[kDirectoryChunk];
  int error = 0;
  for (;;) {
    const ssize_t got = getdents64(fd, reinterpret_cast<struct dirent64*>(buffer), sizeof buffer);
    // 0 is the end of the directory. After a failure, names from earlier reads have already been
    // visited.
    if (got <= 0) {
      error = got < 0 ? errno : 0;
      break;
    }
    for (ssize_t offset = 0; offset < got;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + offset);
      // A length of 0 would never move offset on, and the loop would not end.
      if (entry->d_reclen == 0) {
        break;
      }
      // The name lies in buffer, which the next read overwrites: a visitor that keeps it must copy
      // it.
      visit(context, entry->d_name);
      offset += entry->d_reclen;
    }
  }
  close(fd);
  return error;
}

// SPDX-License-Identifier: MIT
// The file and clock services of the helper programs (corvel-generator,
// corvel-tz). Each reports a failure as an errno value.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/error.h"

// Opens path for reading, as a regular file only (EISDIR for a directory,
// its kind for the others). A descriptor, or a negative value and the
// failure in error.
int OpenRegularFile(const char* path, FileError& error);

// Reads the whole file into buffer. No error on success; EFBIG when it does
// not fit; the failures of OpenRegularFile.
FileError ReadWholeFile(const char* path, char* buffer, std::size_t capacity, std::size_t& size);

// True when something exists at path.
bool PathExists(const char* path);
// True when something exists at path, or a link there that cannot be
// followed for any reason but a target yet to be written (a loop, a
// directory this user may not search): a path that is in use, if broken.
bool PathPresent(const char* path);

// Creates the directory (mode 0755) unless one (or a link to one) is there
// already. 0, or an errno value: ENOTDIR when something else is there.
int MakeDirectory(const char* path);

// Makes path a symbolic link to target, in place of any link there. 0, or
// an errno value.
int MakeLink(const char* target, const char* path);

// Takes the lock of the file (made, mode 0644, where it is not there) and
// holds it for the rest of this process: the kernel lets it go when the
// process ends, however it ends. The file then holds this process's ID.
// 0; EWOULDBLOCK while another process holds it, whose ID is in holder (0
// when the file does not say); or an errno value.
int HoldLockFile(const char* directory, const char* name, long& holder);

// Writes the file (mode 0644) under a temporary name in the same directory
// and renames it into place, so that no reader ever sees half of it.
int WriteWholeFile(const char* directory, const char* name, const char* bytes, std::size_t count);

// The target of a symbolic link into buffer, NUL-terminated. 0, or an errno
// value (EINVAL: not a link; ENAMETOOLONG: does not fit).
int ReadLinkTarget(const char* path, char* buffer, std::size_t capacity);

// A chain of symbolic links, path first: each hop's path (a relative
// target read from its link's directory) and the target its link holds, or
// nullptr where the hop is no link and the chain ends. visit returns false
// to stop early. The chain ends too after kMaxLinks links, as the kernel's
// own limit on nested links does, or at a path too long to build. Links are
// read by read (with readSelf), or by ReadLinkTarget when it is nullptr.
inline constexpr int kMaxLinks = 8;
using LinkVisitor = bool (*)(void* context, const char* path, const char* target);
using LinkReader = int (*)(void* self, const char* path, char* buffer, std::size_t capacity);
void FollowLinks(const char* path, LinkVisitor visit, void* context, LinkReader read = nullptr,
                 void* readSelf = nullptr);

// True when path is a regular file that this process may execute.
bool IsExecutableFile(const char* path);

// The time of the file's last change, in seconds since 1970. 0, or an errno
// value.
int ModifiedAt(const char* path, std::int64_t& seconds);

// Each entry's name in a directory, "." and ".." included, in the order the
// kernel gives them. 0, or an errno value.
using NameVisitor = void (*)(void* context, const char* name);
int VisitDirectory(const char* directory, NameVisitor visit, void* context);

// The value of an environment variable, or nullptr when it is undefined.
const char* EnvironmentValue(const char* name);

// A router's zone, one POSIX line (OpenWrt's link to /tmp/TZ).
inline constexpr char kRouterZone[] = "/etc/TZ";

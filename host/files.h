// SPDX-License-Identifier: MIT
// The file and clock services of the helper programs (corvel-generator,
// corvel-tz). Each reports a failure as an errno value.
#pragma once

#include <cstddef>
#include <cstdint>

// Failures beyond errno values: the path leads to something other than a
// regular file, which is never opened for reading (a FIFO would block the
// open for ever, a device could do anything).
inline constexpr int kIsFifo = -1;
inline constexpr int kIsSocket = -2;
inline constexpr int kIsDevice = -3;
// "a FIFO", "a socket", "a device" for those; nullptr for an errno value.
const char* FileKindName(int error);
// "is a FIFO, not a regular file" and the like; nullptr for an errno value.
const char* FileKindText(int error);

// Opens path for reading, as a regular file only (EISDIR for a directory,
// kIsFifo and the rest for the others). A descriptor, or a negative value
// and the failure in error.
int OpenRegularFile(const char* path, int& error);

// Reads the whole file into buffer. 0 on success; EFBIG when it does not
// fit; the failures of OpenRegularFile.
int ReadWholeFile(const char* path, char* buffer, std::size_t capacity, std::size_t& size);

// True when something exists at path.
bool PathExists(const char* path);
// True when something exists at path, or a link there that cannot be
// followed for any reason but a target yet to be written (a loop, a
// directory this user may not search): a path that is in use, if broken.
bool PathPresent(const char* path);

// True when path is a directory, or a link to one.
bool IsDirectory(const char* path);

// Creates the directory (mode 0755) unless something exists there already.
int MakeDirectory(const char* path);

// Makes path a symbolic link to target, in place of any link there. 0, or
// an errno value.
int MakeLink(const char* target, const char* path);

// Writes the file (mode 0644) under a temporary name in the same directory
// and renames it into place, so that no reader ever sees half of it.
int WriteWholeFile(const char* directory, const char* name, const char* bytes, std::size_t count);

// Seconds since 1970-01-01 UTC.
std::int64_t NowUtcSeconds();

// Writes all count bytes to the descriptor, again after an interrupted or
// short write. 0, or the errno value of the failure.
int WriteAll(int fd, const char* bytes, std::size_t count);
// The same on standard output.
int WriteStandardOutput(const char* bytes, std::size_t count);

// The value of an environment variable, or nullptr when it is undefined.
const char* EnvironmentValue(const char* name);

// A path that tests set in the environment (CORVEL_LOCALTIME,
// CORVEL_DEFAULTS): fallback when unset or empty; nullptr, said in one
// line, when it is not an absolute path, or holds a control character.
const char* PathSetting(const char* name, const char* fallback);
// The system's zone file: /etc/localtime, or CORVEL_LOCALTIME.
inline const char* LocaltimePath() {
  return PathSetting("CORVEL_LOCALTIME", "/etc/localtime");
}
// The zone database: $TZDIR, or /usr/share/zoneinfo.
const char* ZoneDirectory();
// The zone directory when it holds no zone of that name (nullptr, a path
// or a name that leaves the directory is not looked for), else nullptr.
const char* ZoneMissingFrom(const char* name);

// A router's zone, one POSIX line (OpenWrt's link to /tmp/TZ): /etc/TZ, or
// CORVEL_ROUTER_ZONE.
inline const char* RouterZonePath() {
  return PathSetting("CORVEL_ROUTER_ZONE", "/etc/TZ");
}

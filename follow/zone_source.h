// SPDX-License-Identifier: MIT
// Where corvel-tz's zone comes from, resolved and read once: the system's
// zone file (/etc/localtime), a zone of the database by name, a file by
// path (a zone file, or one POSIX TZ line such as OpenWrt's /etc/TZ), or a
// POSIX value given on the command line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/text.h"
#include "host/host.h"
#include "tz/changes.h"

struct ZoneSource {
  char pathBuffer[kPathSize] = {};
  const char* path = nullptr;     // the file read, or "--posix"
  const char* subject = nullptr;  // for messages: the argument, or the path
  // The zone's name for journal lines: the argument, or where the system's
  // link leads inside the zone directory.
  char name[320] = {};
  bool utc = false;  // no zone file at all where the system's should be: UTC
  int readError = 0;
  bool empty = false;  // the file holds nothing but white space
  // The zone as one POSIX TZ line, or nullptr for a zone file.
  const char* posix = nullptr;
  std::size_t posixLength = 0;
  // A zone file, parsed once; parseFault says why it is not one.
  ZoneFile zone;
  bool parsed = false;
  Fault parseFault;
};

// Where a TZ pinned in the environment or the defaults file names a zone,
// as the C library reads TZ=Etc/GMT+5 or TZ=:/srv/zone: the zone's name or
// path, its ':' dropped; nullptr where it is a value. A value names a zone
// when it starts with ':', holds a '/' and no ',', or, with no ',', is a
// zone of the zone directory (UTC, GMT0, EST5EDT): there the database wins
// over corvel's grammar and its default summer rules, as every other
// program of the machine reads it so. Anything else is a value: corvel's
// own form, or a POSIX value.
const char* PinnedZone(const Host& host, const char* pinned);

// The zone file's path for an argument (nullptr: the system's zone):
// absolute or relative paths as they are, names under $TZDIR or
// /usr/share/zoneinfo. 0, or kExitBadInput with the failure said.
int ResolveZonePath(const Host& host, const char* argument, ZoneSource& source);

// The bytes of one zone file. The largest real ones are a few kilobytes;
// a file past this is refused as too big.
inline constexpr std::size_t kZoneFileCapacity = std::size_t{1} << 20;
// The one buffer a process reads its zone files into, each mode one file
// at a time, so that a program holds no more than one such buffer.
struct ZoneBuffer {
  unsigned char* data;
  std::size_t capacity;
};
ZoneBuffer SharedZoneBuffer();

// Resolves and reads the zone of an argument or a POSIX value (at most one
// of them), into the caller's buffer. 0, or kExitBadInput with the failure
// said; a file that cannot be read or parsed is no failure here, but is
// recorded for the mode to judge.
int OpenZoneSource(const Host& host, const char* argument, const char* posix, unsigned char* buffer,
                   std::size_t capacity, ZoneSource& source);

// Why a zone file could not be read: a link that leads nowhere is named as
// such, with its target; anything else by the system's text for the error.
void AppendReadFailure(const Host& host, Text& reason, const char* path, int error);

// The zone's name for messages: the argument, or where the link at
// localtime leads inside a zoneinfo directory, link after link.
void FollowedZoneName(const Host& host, const char* argument, const char* localtime, char* buffer,
                      std::size_t capacity);

// A name may not leave the zone directory: no ".." part, not empty.
bool IsSafeZoneName(const char* name);

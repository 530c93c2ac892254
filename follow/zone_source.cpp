// SPDX-License-Identifier: MIT
#include "follow/zone_source.h"

#include <cerrno>
#include <cstring>

#include "host/diagnostics.h"
#include "host/files.h"
#include "host/process.h"
#include "tz/posix_value.h"

bool IsSafeZoneName(const char* name) {
  if (name[0] == '\0') {
    return false;
  }
  for (const char* part = name; *part != '\0';) {
    const char* end = std::strchr(part, '/');
    const std::size_t length =
        end == nullptr ? std::strlen(part) : static_cast<std::size_t>(end - part);
    if (length == 2 && part[0] == '.' && part[1] == '.') {
      return false;
    }
    if (end == nullptr) {
      break;
    }
    part = end + 1;
  }
  return true;
}

int ResolveZonePath(const char* argument, ZoneSource& source) {
  Text path = MakeText(source.pathBuffer);
  source.path = source.pathBuffer;
  if (argument == nullptr) {
    const char* localtime = LocaltimePath();
    if (localtime == nullptr) {
      return kExitBadInput;
    }
    Append(path, localtime);
  } else if (argument[0] == '/' ||
             (std::strchr(argument, '/') != nullptr && PathExists(argument))) {
    Append(path, argument);
  } else {
    if (!IsSafeZoneName(argument)) {
      return FailWith(kExitBadInput, argument, "not a zone name inside the zone directory");
    }
    Append(path, ZoneDirectory());
    Append(path, '/');
    Append(path, argument);
  }
  source.subject = argument != nullptr ? argument : source.path;
  if (path.overflow) {
    return FailWith(kExitBadInput, source.subject, "name too long");
  }
  return 0;
}

int OpenZoneSource(const char* argument, const char* posix, unsigned char* buffer,
                   std::size_t capacity, ZoneSource& source) {
  if (posix != nullptr) {
    source.path = "--posix";
    source.subject = posix;
    source.posix = posix;
    source.posixLength = std::strlen(posix);
    Text name = MakeText(source.name);
    Append(name, posix);
    return 0;
  }
  if (const int status = ResolveZonePath(argument, source); status != 0) {
    return status;
  }
  std::size_t size = 0;
  source.readError = ReadWholeFile(source.path, reinterpret_cast<char*>(buffer), capacity, size);
  if (source.readError != 0) {
    // The system's zone file missing, not a link to nothing: UTC, as the C
    // library and systemd read it.
    char target[4096];
    source.utc = argument == nullptr && source.readError == ENOENT &&
                 ReadLinkTarget(source.path, target, sizeof target) != 0;
  } else if (IsBlankFile(buffer, size)) {
    source.empty = true;
  } else if (!PosixLine(buffer, size, source.posix, source.posixLength)) {
    source.posix = nullptr;
    source.parsed = ReadZoneFile(buffer, size, source.zone, source.parseReason);
  }
  if (source.utc) {
    Text name = MakeText(source.name);
    Append(name, "UTC, no /etc/localtime");
  } else {
    FollowedZoneName(argument, source.path, source.name, sizeof source.name);
  }
  return 0;
}

void AppendReadFailure(Text& reason, const char* path, int error) {
  char target[4096];
  if (error == ENOENT && ReadLinkTarget(path, target, sizeof target) == 0) {
    Append(reason, "a link to ");
    Append(reason, target, 300);
    Append(reason, ", which does not exist");
    return;
  }
  if (const char* kind = FileKindName(error); kind != nullptr) {
    Append(reason, "is ");
    Append(reason, kind);
    Append(reason, ", not a zone file");
    return;
  }
  Append(reason, ErrorText(error));
}

void FollowedZoneName(const char* argument, const char* localtime, char* buffer,
                      std::size_t capacity) {
  Text name{buffer, capacity, 0, false};
  buffer[0] = '\0';
  if (argument != nullptr) {
    Append(name, argument);
    return;
  }
  // Link after link (OpenWrt: /etc/localtime -> /tmp/localtime -> the zone
  // directory), until one leads inside a zoneinfo directory.
  char link[4096];
  Text at = MakeText(link);
  Append(at, localtime);
  char target[4096];
  for (int hop = 0; hop < 8 && ReadLinkTarget(at.data, target, sizeof target) == 0; ++hop) {
    if (const char* inside = std::strstr(target, "zoneinfo/"); inside != nullptr) {
      Append(name, inside + 9);
      return;
    }
    // A relative target is read from the link's own directory.
    if (target[0] != '/') {
      const char* slash = std::strrchr(at.data, '/');
      Rewind(at, slash == nullptr ? 0 : static_cast<std::size_t>(slash - at.data + 1));
    } else {
      Rewind(at, 0);
    }
    Append(at, target);
    if (at.overflow) {
      break;
    }
  }
  // No zone directory on the way: the last link's target, or the path.
  Append(name, at.data);
}

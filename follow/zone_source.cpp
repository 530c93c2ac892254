// SPDX-License-Identifier: MIT
#include "follow/zone_source.h"

#include <cerrno>
#include <cstring>

#include "host/diagnostics.h"
#include "host/files.h"
#include "host/process.h"
#include "host/settings.h"
#include "tz/grammar.h"
#include "tz/posix_value.h"

// Turns an argument, or none, into a path, reads that file once and records in a ZoneSource what
// it held, with a name for messages. OpenZoneSource drives this: it resolves the path, fills the
// caller's buffer, sorts the bytes into blank, POSIX line or zone file, and names the zone last.
// Read and parse faults stay in the ZoneSource, so callers must look at its fields even after a
// return of 0.
bool IsSafeZoneName(const char* name) {
  if (name[0] == '\0') {
    return false;
  }
  // Only a part that is exactly two dots is refused: Europe/../x fails, a..b passes. A trailing
  // slash leaves nothing to scan and ends the loop.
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

const char* PinnedZone(const Host& host, const char* pinned) {
  if (pinned == nullptr || pinned[0] == '\0') {
    return nullptr;
  }
  if (pinned[0] == ':') {
    return pinned[1] != '\0' ? pinned + 1 : nullptr;
  }
  // The comma test must come before the slash test: CET-1CEST,M3.5.0,M10.5.0/3 holds both, and its
  // slash belongs to a time, not to a path.
  if (std::strchr(pinned, ',') != nullptr) {
    return nullptr;
  }
  if (std::strchr(pinned, '/') != nullptr) {
    return pinned;
  }
  return IsSafeZoneName(pinned) && ZoneMissingFrom(host, pinned) == nullptr ? pinned : nullptr;
}

int ResolveZonePath(const Host& host, const char* argument, ZoneSource& source) {
  Text path = MakeText(source.pathBuffer);
  // The path points into the same object, so a copied ZoneSource would still refer to the
  // original's buffer.
  source.path = source.pathBuffer;
  if (argument == nullptr) {
    const char* localtime = LocaltimePath(host);
    if (localtime == nullptr) {
      return kExitBadInput;
    }
    Append(path, localtime);
  } else if (argument[0] == '/' ||
             (std::strchr(argument, '/') != nullptr && host.exists(host.self, argument))) {
    // Europe/Berlin lands here only if a file exists at that relative path; otherwise it is looked
    // up in the zone directory.
    Append(path, argument);
  } else {
    if (!IsSafeZoneName(argument)) {
      return HostFailWith(host, kExitBadInput, argument,
                          "not a zone name inside the zone directory");
    }
    Append(path, ZoneDirectory(host));
    Append(path, '/');
    Append(path, argument);
  }
  source.subject = argument != nullptr ? argument : source.path;
  // One test covers all the appends above; a cut path must not be opened, as it could name another
  // file.
  if (path.overflow) {
    return HostFailWith(host, kExitBadInput, source.subject, "name too long");
  }
  return 0;
}

// Each call hands out the same static storage, so reading a second file overwrites the bytes of
// the first.
ZoneBuffer SharedZoneBuffer() {
  static unsigned char buffer[kZoneFileCapacity];
  return ZoneBuffer{buffer, sizeof buffer};
}

int OpenZoneSource(const Host& host, const char* argument, const char* posix, unsigned char* buffer,
                   std::size_t capacity, ZoneSource& source) {
  // A value from the command line touches neither the files nor the buffer.
  if (posix != nullptr) {
    source.path = "--posix";
    source.subject = posix;
    source.posix = posix;
    source.posixLength = std::strlen(posix);
    Text name = MakeText(source.name);
    Append(name, posix);
    return 0;
  }
  if (const int status = ResolveZonePath(host, argument, source); status != 0) {
    return status;
  }
  std::size_t size = 0;
  source.readError =
      host.readFile(host.self, source.path, reinterpret_cast<char*>(buffer), capacity, size);
  if (source.readError != 0) {
    // The system's zone file missing, not a link to nothing: UTC, as the C
    // library and systemd read it.
    char target[kPathSize];
    // A link to nothing also gives ENOENT, but there readLink succeeds and utc stays false,
    // leaving readError to be judged.
    source.utc = argument == nullptr && source.readError == ENOENT && !LocaltimeNamed(host) &&
                 host.readLink(host.self, source.path, target, sizeof target) != 0;
  } else if (IsBlankFile(buffer, size)) {
    source.empty = true;
  } else if (!PosixLine(buffer, size, source.posix, source.posixLength)) {
    // A null posix is what marks the source as a zone file.
    source.posix = nullptr;
    source.parseFault = ReadZoneFile(buffer, size, source.zone);
    source.parsed = !Failed(source.parseFault);
  }
  if (source.utc) {
    Text name = MakeText(source.name);
    Append(name, "UTC, no /etc/localtime");
  } else {
    FollowedZoneName(host, argument, source.path, source.name, sizeof source.name);
  }
  return 0;
}

void AppendReadFailure(const Host& host, Text& reason, const char* path, int error) {
  char target[kPathSize];
  if (error == ENOENT && host.readLink(host.self, path, target, sizeof target) == 0) {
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

namespace {

struct ZoneNameWalk {
  Text name;
  const char* inside = nullptr;  // the part of a target past "zoneinfo/"
  char last[kPathSize] = {};     // the last hop's path
};

bool LookForZoneDirectory(void* context, const char* path, const char* target) {
  auto& walk = *static_cast<ZoneNameWalk*>(context);
  constexpr char kZoneDirectory[] = "zoneinfo/";
  if (const char* at = target != nullptr ? std::strstr(target, kZoneDirectory) : nullptr;
      at != nullptr) {
    // The array's size counts its terminating null, hence the minus one:
    // /usr/share/zoneinfo/Europe/Berlin yields Europe/Berlin.
    Append(walk.name, at + sizeof kZoneDirectory - 1);
    // Serves as the found flag: FollowedZoneName only tests it for null once the walk is over.
    walk.inside = at;
    return false;
  }
  // Starts afresh at each hop, so only the latest path remains as the fallback name.
  Text last = MakeText(walk.last);
  Append(last, path);
  return true;
}

}  // namespace

void FollowedZoneName(const Host& host, const char* argument, const char* localtime, char* buffer,
                      std::size_t capacity) {
  buffer[0] = '\0';
  ZoneNameWalk walk{Text{buffer, capacity, 0, false}};
  if (argument != nullptr) {
    Append(walk.name, argument);
    return;
  }
  // Link after link (OpenWrt: /etc/localtime -> /tmp/localtime -> the zone
  // directory), until one leads inside a zoneinfo directory; else the last
  // link's target, or the path.
  FollowLinks(localtime, LookForZoneDirectory, &walk, host.readLink, host.self);
  if (walk.inside == nullptr) {
    Append(walk.name, walk.last);
  }
}

// SPDX-License-Identifier: MIT
#include "zone/zone.h"

#include <cerrno>
#include <cstring>

#include "calendar/instants.h"
#include "host/diagnostics.h"
#include "host/error.h"
#include "host/files.h"
#include "host/process.h"
#include "host/settings.h"
#include "tz/advice.h"
#include "tz/grammar.h"
#include "tz/posix_value.h"

// Splits the name at each slash and refuses a part that is exactly "..": "a/../b" fails, while
// "a..b" and "..a/b" pass. A leading slash only makes an empty first part, which passes, so
// ResolveZonePath sorts out absolute paths before it asks here.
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

// The result points into pinned, so pinned must outlive it. OpenZone takes nullptr for a non-empty
// value as the sign to read it with TakeValue.
const char* PinnedZone(const Host& host, const char* pinned) {
  if (pinned == nullptr || pinned[0] == '\0') {
    return nullptr;
  }
  if (pinned[0] == ':') {
    return pinned[1] != '\0' ? pinned + 1 : nullptr;
  }
  // This test has to come before the one for '/', because a POSIX rule may hold a slash in its
  // time: "EST5EDT,M3.2.0/2,M11.1.0/2" is a value, not a path.
  if (std::strchr(pinned, ',') != nullptr) {
    return nullptr;
  }
  if (std::strchr(pinned, '/') != nullptr) {
    return pinned;
  }
  // The name is judged first, so ".." is turned down without a look in the zone directory.
  return IsSafeZoneName(pinned) && ZoneMissingFrom(host, pinned) == nullptr ? pinned : nullptr;
}

namespace {

// The zone file's path for an argument (nullptr: the system's zone):
// absolute or relative paths as they are, names under $TZDIR or
// /usr/share/zoneinfo.
OpenFailure ResolveZonePath(const Host& host, const char* argument, Zone& zone) {
  // Static because zone.path, and zone.subject for the system's zone, go on pointing into it after
  // the return; the next call overwrites both.
  static char buffer[kPathSize];
  Text path = MakeText(buffer);
  zone.subject = argument;
  if (argument == nullptr) {
    const char* localtime = nullptr;
    if ((zone.setting = LocaltimePath(host, localtime)) != SettingFault::None) {
      // Recorded although refused, so that PartsOf can show the setting's value.
      zone.path = localtime;
      return OpenFailure::LocaltimeSetting;
    }
    Append(path, localtime);
    zone.subject = buffer;
  } else if (argument[0] == '/' ||
             (std::strchr(argument, '/') != nullptr && host.exists(host.self, argument))) {
    // An existing relative path wins over the zone directory: "Europe/Paris" is read from the
    // working directory when such a file is there, and looked up as a zone name otherwise.
    Append(path, argument);
  } else {
    if (!IsSafeZoneName(argument)) {
      return OpenFailure::OutsideDirectory;
    }
    Append(path, ZoneDirectory(host));
    Append(path, '/');
    Append(path, argument);
  }
  zone.path = buffer;
  return path.overflow ? OpenFailure::NameTooLong : OpenFailure::None;
}

// The one buffer a process reads its zone files into, one at a time.
unsigned char* ZoneBuffer() {
  static unsigned char buffer[kZoneFileCapacity];
  return buffer;
}

// The reason may be a literal or TakeValue's static buffer; it has to last as long as the zone is
// used.
void Refuse(Zone& zone, ValueFault kind, const char* reason) {
  zone.form = ZoneForm::None;
  zone.fault = Fault{kind, reason};
}

// One POSIX TZ line, and its rules.
void TakePosixLine(Zone& zone, const char* text, std::size_t length) {
  // Stored before the parse, so that a refused line is still there for AppendZoneFault to point at
  // what is wrong in it.
  zone.line = text;
  zone.lineLength = length;
  if (MakePosixZone(text, length, zone.posix)) {
    zone.form = ZoneForm::Posix;
  } else {
    Refuse(zone, ValueFault::NotPosix, "not a valid POSIX TZ value");
  }
}

// A pinned TZ that names no zone: corvel's own form, else a POSIX value
// as the C library reads it; nothing but numbers after the comma is
// corvel's form in error, not a POSIX value with day-number rules that
// nobody meant.
void TakeValue(const Host& host, Zone& zone, const char* value) {
  // Set whether or not the value proves usable. AppendZoneFault tells a pinned value from a file's
  // or --posix line by it.
  zone.value = value;
  zone.subject = value;
  if (ReadOwnForm(value, zone.spec)) {
    zone.form = ZoneForm::Own;
    return;
  }
  const std::size_t length = std::strlen(value);
  // On failure zone.line stays unset, as the reason built below already holds the details.
  if (ShapeOf(value) != ValueShape::CorvelForm && MakePosixZone(value, length, zone.posix)) {
    zone.line = value;
    zone.lineLength = length;
    zone.form = ZoneForm::Posix;
    return;
  }
  static char buffer[kMessageSize];
  Text reason = MakeText(buffer);
  AppendValueProblem(reason, value, ZoneMissingFrom(host, ZoneNameOf(value)));
  Refuse(zone, ValueFault::NotPosix, buffer);
}

// The file of an argument, or the system's (nullptr), read and judged.
OpenFailure OpenFile(const Host& host, const char* argument, Zone& zone) {
  if (const OpenFailure failure = ResolveZonePath(host, argument, zone);
      failure != OpenFailure::None) {
    return failure;
  }
  unsigned char* data = ZoneBuffer();
  std::size_t size = 0;
  zone.readError =
      host.readFile(host.self, zone.path, reinterpret_cast<char*>(data), kZoneFileCapacity, size);
  const char* line = nullptr;
  std::size_t length = 0;
  static char target[kPathSize];
  // A missing file whose path can still be read as a link is a link that leads nowhere. The target
  // is kept for the message, and it also rules out the fallback to UTC below.
  if (zone.readError.error() == ENOENT &&
      host.readLink(host.self, zone.path, target, sizeof target) == 0) {
    zone.linkTarget = target;
  }
  if (zone.readError) {
    // The system's zone file missing, not a link to nothing: UTC, as the C
    // library and systemd read it.
    if (argument == nullptr && zone.readError.error() == ENOENT && !LocaltimeNamed(host) &&
        zone.linkTarget == nullptr) {
      // readError keeps its ENOENT here, so whether the zone is usable must be judged by form, not
      // by readError.
      zone.origin = ZoneOrigin::Utc;
      zone.form = ZoneForm::Utc;
      return OpenFailure::None;
    }
    // A general reason; AppendZoneFault prefers the link's target, the file's kind or the error's
    // text.
    Refuse(zone, ValueFault::NotAZoneFile, "cannot be read");
  } else if (IsBlankFile(data, size)) {
    Refuse(zone, ValueFault::NotAZoneFile, "empty");
  } else if (PosixLine(data, size, line, length)) {
    TakePosixLine(zone, line, length);
  } else if (const Fault fault = ReadZoneFile(data, size, zone.file); Failed(fault)) {
    Refuse(zone, fault.kind, fault.reason);
  } else {
    zone.form = ZoneForm::File;
  }
  // Reached after a refusal too: None says that the path was resolved, not that the zone is
  // usable.
  return OpenFailure::None;
}

// The rules of a zone file or a POSIX line; false for the other forms.
bool Rules(const Zone& zone, const TzifFile*& file, const PosixTz*& footer) {
  // file and footer are set even when the result is false, and then point at rules nobody filled
  // in; use them only after true.
  if (zone.form == ZoneForm::File) {
    file = &zone.file.file;
    footer = Footer(zone.file);
    return true;
  }
  file = &zone.posix.file;
  footer = &zone.posix.tz;
  return zone.form == ZoneForm::Posix;
}

}  // namespace

// Expects a freshly made Zone: fields such as value and linkTarget are set where they apply but
// not cleared elsewhere, so a reused one would carry old answers into the messages.
OpenFailure OpenZone(const Host& host, const ZoneChoice& choice, Zone& zone) {
  const char* argument = choice.argument;
  if (choice.posix != nullptr) {
    zone.origin = ZoneOrigin::Argument;
    zone.path = "--posix";
    zone.subject = choice.posix;
    TakePosixLine(zone, choice.posix, std::strlen(choice.posix));
    return OpenFailure::None;
  }
  if (argument != nullptr) {
    // An empty argument still counts as given and ends as OutsideDirectory, whereas an empty
    // pinned value is passed over.
    zone.origin = ZoneOrigin::Argument;
  } else if (choice.pinned != nullptr && choice.pinned[0] != '\0') {
    zone.origin = choice.pinnedOrigin;
    argument = PinnedZone(host, choice.pinned);
    if (argument == nullptr) {
      TakeValue(host, zone, choice.pinned);
      return OpenFailure::None;
    }
  } else if (choice.router && host.present(host.self, kRouterZone)) {
    zone.origin = ZoneOrigin::Router;
    argument = kRouterZone;
  } else {
    // argument stays nullptr, which is how OpenFile knows to read the system's zone file.
    zone.origin = ZoneOrigin::System;
  }
  return OpenFile(host, argument, zone);
}

FailureParts PartsOf(const Zone& zone, OpenFailure failure) {
  switch (failure) {
    case OpenFailure::LocaltimeSetting:
      return FailureParts{kLocaltimeSetting, SettingFaultText(zone.setting), zone.path};
    case OpenFailure::OutsideDirectory:
      return FailureParts{zone.subject, "not a zone name inside the zone directory", nullptr};
    case OpenFailure::NameTooLong:
      return FailureParts{zone.subject, "name too long", nullptr};
    default:
      return FailureParts{nullptr, nullptr, nullptr};
  }
}

// minutesWest is left untouched when the result is false.
bool ZoneOffsetAt(const Zone& zone, UtcTime when, std::int32_t& minutesWest) {
  const TzifFile* file = nullptr;
  const PosixTz* footer = nullptr;
  if (Rules(zone, file, footer)) {
    minutesWest = MinutesWest(OffsetAt(*file, footer, when));
  } else if (zone.form == ZoneForm::Own) {
    minutesWest = MinutesWest(ZoneAtInstant(zone.spec, when));
  } else if (zone.form == ZoneForm::Utc) {
    minutesWest = 0;
  } else {
    return false;
  }
  return true;
}

bool ZoneChangesIn(const Zone& zone, UtcTime from, UtcTime to, OffsetChanges& changes) {
  const TzifFile* file = nullptr;
  const PosixTz* footer = nullptr;
  if (Rules(zone, file, footer)) {
    return ZoneChanges(*file, footer, from, to, changes);
  }
  if (zone.form == ZoneForm::Own) {
    SpecChanges(zone.spec, from, to, changes);
  } else {
    // UTC has no changes and still returns true; a zone that cannot be used gets the same zero
    // count, but false.
    changes.count = 0;
  }
  return zone.form != ZoneForm::None;
}

bool NextChange(const Zone& zone, UtcTime now, std::int64_t horizon, Change& change) {
  OffsetChanges changes;
  // The span includes its start and not its end, so both are moved by one second: with now 1000
  // and horizon 60 it is 1001 to 1061, which finds changes at 1001 through 1060 and leaves out one
  // at now itself.
  if (!ZoneChangesIn(zone, After(now, 1), After(now, horizon + 1), changes) || changes.count == 0) {
    return false;
  }
  change.instant = UtcTime{changes.changes[0].time};
  change.zone = MinutesWest(changes.changes[0].after);
  return true;
}

void AppendZoneFault(Text& out, const Zone& zone) {
  if (zone.linkTarget != nullptr) {
    Append(out, "a link to ");
    Append(out, zone.linkTarget, 300);
    Append(out, ", which does not exist");
    return;
  }
  if (const char* kind = FileKindName(zone.readError); kind != nullptr) {
    Append(out, "is ");
    Append(out, kind);
    Append(out, ", not a zone file");
    return;
  }
  if (zone.readError) {
    Append(out, ErrorText(zone.readError));
    return;
  }
  Append(out, zone.fault.reason);
  // A pinned value's reason is already complete, and its zone.line was not set.
  if (zone.fault.kind == ValueFault::NotPosix && zone.value == nullptr) {
    const std::size_t plain = out.size;
    Append(out, ": ");
    AppendPosixFault(out, zone.line, zone.lineLength);
    // Nothing came after the ": ", so it is taken back: in an empty out the 26-character reason
    // grows to 28, and a size still at 28 returns to 26.
    if (out.size == plain + 2) {
      Rewind(out, plain);
    }
  }
}

// Needs a zone refused by TakeValue, since zone.value is read without a check for nullptr.
void AppendValueTrouble(const Host& host, Text& line, const Zone& zone, const char* consequence,
                        UtcTime now) {
  Append(line, zone.fault.reason);
  if (consequence != nullptr) {
    Append(line, "; ");
    Append(line, consequence);
  }
  Append(line, "; ");
  AppendValueNextStep(line, zone.value, now, ZoneMissingFrom(host, ZoneNameOf(zone.value)));
}

namespace {

struct ZoneNameWalk {
  Text name;
  const char* inside = nullptr;  // the part of a target past "zoneinfo/"
  char last[kPathSize] = {};     // the last hop's path
};

// Called for each hop; true goes on to the next link and false ends the walk. For the target
// "/usr/share/zoneinfo/Europe/Paris" it appends "Europe/Paris", skipping the 9 characters of
// "zoneinfo/" (sizeof also counts the terminator).
bool LookForZoneDirectory(void* context, const char* path, const char* target) {
  auto& walk = *static_cast<ZoneNameWalk*>(context);
  constexpr char kZoneDirectory[] = "zoneinfo/";
  if (const char* at = target != nullptr ? FindText(target, kZoneDirectory) : nullptr;
      at != nullptr) {
    Append(walk.name, at + sizeof kZoneDirectory - 1);
    walk.inside = at;
    return false;
  }
  // Starts again at the front of walk.last, so each hop replaces the one before.
  Text last = MakeText(walk.last);
  Append(last, path);
  return true;
}

}  // namespace

void ZoneName(const Host& host, const Zone& zone, char* buffer, std::size_t capacity) {
  if (zone.form == ZoneForm::Utc) {
    Text name{buffer, capacity, 0, false};
    Append(name, "UTC, no /etc/localtime");
    return;
  }
  // The system's zone has its path as subject; passing that would print the path instead of
  // following its links, hence nullptr.
  FollowedZoneName(host, zone.origin == ZoneOrigin::System ? nullptr : zone.subject, zone.path,
                   buffer, capacity);
}

void FollowedZoneName(const Host& host, const char* argument, const char* localtime, char* buffer,
                      std::size_t capacity) {
  // Leaves an empty string if nothing is appended later; capacity must be at least 1.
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
  // Tests inside rather than an empty name, because a target that ends in "zoneinfo/" is a match
  // with nothing to append.
  if (walk.inside == nullptr) {
    Append(walk.name, walk.last);
  }
}

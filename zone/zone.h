// SPDX-License-Identifier: MIT
// The zone a program follows, decided once for every program: where it
// comes from, in the system's order (an argument, TZ pinned in the
// environment or in /etc/default/corvel, a router's /etc/TZ, the system's
// zone file, UTC where there is none); what it is (a zone file, one POSIX
// TZ line, corvel's own form, UTC), its offset at an instant and its
// changes in a span; and why it cannot be used, as one fault with its
// reason. The value printed and launched, each round of the resident mode,
// --status and the generator's schedule all read it so.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/text.h"
#include "calendar/civil.h"
#include "calendar/zone_spec.h"
#include "host/host.h"
#include "host/settings.h"
#include "tz/changes.h"
#include "tz/fault.h"
#include "tz/posix_value.h"

// Where the zone came from.
enum class ZoneOrigin : std::uint8_t {
  Argument,     // NAME or PATH, or --posix VALUE, on the command line
  Environment,  // TZ in the environment
  Defaults,     // TZ in /etc/default/corvel
  Router,       // a router's /etc/TZ
  System,       // the system's zone file
  Utc,          // no zone file where the system's should be: UTC
};

// What the zone is.
enum class ZoneForm : std::uint8_t {
  None,   // it cannot be used: the fault says why
  File,   // a zone file, parsed
  Posix,  // one POSIX TZ line: a file that holds one, --posix, or TZ pinned
  Own,    // corvel's own form with its rule part, pinned
  Utc,    // UTC, for want of a zone file
};

struct Zone {
  ZoneOrigin origin = ZoneOrigin::System;
  ZoneForm form = ZoneForm::None;
  // TZ pinned as a value (not a zone's name or path), else nullptr.
  const char* value = nullptr;
  const char* path = nullptr;                 // the file read, or "--posix"; nullptr for a value
  const char* subject = nullptr;              // for messages: the argument, the path or the value
  FileError readError;                        // why the file could not be read
  SettingFault setting = SettingFault::None;  // why CORVEL_LOCALTIME was refused
  // A file not there that is a link: where it leads, which does not exist.
  const char* linkTarget = nullptr;
  // Why it cannot be used (form None); a file that cannot be read is
  // NotAZoneFile, with readError.
  Fault fault;
  // Posix: the line, and its rules as a zone file of their own.
  const char* line = nullptr;
  std::size_t lineLength = 0;
  PosixZone posix;
  ZoneFile file;  // File
  ZoneSpec spec;  // Own
};

// What a program follows: the first of these that is given, then a
// router's /etc/TZ where router is set and the file is there, then the
// system's zone file.
struct ZoneChoice {
  const char* argument = nullptr;  // NAME or PATH
  const char* posix = nullptr;     // --posix VALUE
  const char* pinned = nullptr;    // TZ, from pinnedOrigin; "" is none
  ZoneOrigin pinnedOrigin = ZoneOrigin::Environment;
  bool router = false;
};

// Why a zone could not even be looked for: its file has no path. (A zone
// that cannot be used is no such failure: its fault says why.)
enum class OpenFailure : std::uint8_t {
  None,
  LocaltimeSetting,  // CORVEL_LOCALTIME refused: zone.setting says why, zone.path is its value
  OutsideDirectory,  // a name with a ".." part, or empty: zone.subject
  NameTooLong,       // the path would not fit: zone.subject
};

// Resolves and reads the zone chosen, into the process's one zone buffer,
// with its path and its fault's reason (so one zone at a time). A zone
// that cannot be used is no failure here: its fault is recorded for the
// caller to judge. A zone is not copied: it points into itself. Nothing is
// said.
OpenFailure OpenZone(const Host& host, const ZoneChoice& choice, Zone& zone);

// The failure as a line's parts, for the program to say.
FailureParts PartsOf(const Zone& zone, OpenFailure failure);

// The zone in force at an instant, in minutes west as the kernel keeps it.
// False when it cannot be used.
bool ZoneOffsetAt(const Zone& zone, UtcTime when, std::int32_t& minutesWest);

// Its changes of offset from..to (from included, to not). False when it
// cannot be used, or the span is too long to walk.
bool ZoneChangesIn(const Zone& zone, UtcTime from, UtcTime to, OffsetChanges& changes);

struct Change {
  UtcTime instant;
  std::int32_t zone = 0;  // minutes west from then on, as the kernel keeps it
};

// How far ahead a change is looked for: the resident mode's longest sleep
// (a zone with no change ahead is looked at again after it), and the next
// change --status names.
inline constexpr long long kWatchHorizon = 400 * kSecondsPerDay;

// The first change of offset after now and at most horizon seconds ahead.
// False when there is none: UTC, a fixed zone, disabled rules, a zone that
// cannot be used.
bool NextChange(const Zone& zone, UtcTime now, std::int64_t horizon, Change& change);

// Why the zone cannot be used, in full: the fault's reason; or why its
// file cannot be read (a link that leads nowhere named as such, with its
// target; a FIFO or a device by its kind; else the system's text for the
// error); or where its POSIX line is wrong ("not a valid POSIX TZ value:
// month 13").
void AppendZoneFault(Text& out, const Zone& zone);

// "TZ=VALUE is ...; CONSEQUENCE; what to do next", for a pinned value that
// cannot be used; consequence may be nullptr.
void AppendValueTrouble(const Host& host, Text& line, const Zone& zone, const char* consequence,
                        UtcTime now);

// Where a TZ pinned in the environment or the defaults file names a zone,
// as the C library reads TZ=Etc/GMT+5 or TZ=:/srv/zone: the zone's name or
// path, its ':' dropped; nullptr where it is a value. A value names a zone
// when it starts with ':', holds a '/' and no ',', or, with no ',', is a
// zone of the zone directory (UTC, GMT0, EST5EDT): there the database wins
// over corvel's grammar and its default summer rules, as every other
// program of the machine reads it so. Anything else is a value: corvel's
// own form, or a POSIX value.
const char* PinnedZone(const Host& host, const char* pinned);

// The bytes of one zone file. The largest real ones are a few kilobytes;
// a file past this is refused as too big.
inline constexpr std::size_t kZoneFileCapacity = std::size_t{1} << 20;

// The zone's name for journal lines and --status: the argument or the
// value, where the system's link leads inside the zone directory, or "UTC,
// no /etc/localtime".
void ZoneName(const Host& host, const Zone& zone, char* buffer, std::size_t capacity);

// The zone's name for messages: the argument, or where the link at
// localtime leads inside a zoneinfo directory, link after link.
void FollowedZoneName(const Host& host, const char* argument, const char* localtime, char* buffer,
                      std::size_t capacity);

// A name may not leave the zone directory: no ".." part, not empty.
bool IsSafeZoneName(const char* name);

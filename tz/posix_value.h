// SPDX-License-Identifier: MIT
// A TZ value as the C library reads it (POSIX, with the RFC 8536
// extensions: Mm.w.d, Jn, n, quoted <+03> names, rule times from -167 to
// 167 hours), turned into a value in corvel's own grammar with the TZif
// footer's conversion: exact for good where the grammar can say it, else
// exact for one year. Routers keep their zone so (OpenWrt's /etc/TZ), and a
// Linux admin writes it so in TZ.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/text.h"
#include "calendar/civil.h"
#include "calendar/zone_spec.h"
#include "tz/fault.h"
#include "tz/posix_tz.h"
#include "tz/tzif.h"

// A POSIX value's rules as the zone file that has no listed transitions and
// the value as its footer, for the code that reads zone files.
struct PosixZone {
  PosixTz tz;
  unsigned char type[6] = {};  // the one local time type: standard time
  TzifFile file;
};
// False when text (length bytes) is not a valid POSIX TZ value.
bool MakePosixZone(const char* text, std::size_t length, PosixZone& zone);

// The value for good (year false) or for the local year that contains when;
// else NotExpressible or NotPosix, with the reason.
Fault PosixValue(const char* text, std::size_t length, bool year, UtcTime when, Text& out);

// The value for good, else the one for the year, with PosixValue's faults.
Fault PosixLastingValue(const char* text, std::size_t length, UtcTime when, Text& out);

// The value that follow mode uses at when: for good, else for the year,
// else the fixed offset in force until the next change.
Fault PosixMomentValue(const char* text, std::size_t length, UtcTime when, Text& out);

// Appends what is wrong with text, which is not a valid POSIX TZ value:
// "month 13", "an unterminated <", "unexpected 'x' at character 12".
void AppendPosixFault(Text& out, const char* text, std::size_t length);

// True when a file holds nothing but white space: an empty /etc/TZ, which is
// neither a zone file nor a value.
bool IsBlankFile(const unsigned char* data, std::size_t size);

// A file's content when it is one POSIX TZ line (OpenWrt's /etc/TZ): the
// text without its line end, in [begin, begin + length). False for a TZif
// file or anything else.
bool PosixLine(const unsigned char* data, std::size_t size, const char*& begin,
               std::size_t& length);

// How a TZ pinned in the environment or /etc/default/corvel is read: kind
// says which form it is in; NotExpressible for a valid POSIX value the
// grammar cannot say, NotPosix for neither form (a zone name, or garbage),
// each with the reason.
enum class PinnedKind {
  Own,        // corvel's grammar with its rule part: passed on unchanged
  Converted,  // a POSIX value, read as the C library reads it: out holds it
};
Fault ReadPinned(const char* value, UtcTime when, Text& out, PinnedKind& kind);
// True when value is corvel's own form with its rule part, parsed into spec.
bool ReadOwnForm(const char* value, ZoneSpec& spec);

// SPDX-License-Identifier: MIT
// A reader for TZif files (RFC 8536, versions 1 to 4), the compiled zones of
// the system's time-zone database. Every count and offset is checked against
// the size of the file before anything is read, so no input can read out of
// bounds. The reader keeps views into the caller's bytes; it copies nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "calendar/civil.h"
#include "tz/fault.h"

struct TzifFile {
  std::uint32_t version = 0;  // 1 to 4
  // The data block that counts: the 64-bit one from version 2 on.
  const unsigned char* times = nullptr;  // timecnt big-endian times
  std::uint32_t timeSize = 4;            // 4 or 8 bytes a time
  const unsigned char* typeIndices = nullptr;
  std::uint32_t transitionCount = 0;
  const unsigned char* types = nullptr;  // typecnt records of 6 bytes
  std::uint32_t typeCount = 0;
  // The footer's TZ string, without its newlines; empty in version 1.
  const char* footer = nullptr;
  std::size_t footerLength = 0;
};

// Reads the file's structure. NotAZoneFile, with a short reason, when the
// bytes are not a well-formed TZif file.
Fault ReadTzif(const unsigned char* data, std::size_t size, TzifFile& file);

// Transition i's time in seconds since 1970 UTC, and the UTC offset in
// force from it on. i below transitionCount.
std::int64_t TransitionTime(const TzifFile& file, std::uint32_t i);
UtcOffset TransitionOffset(const TzifFile& file, std::uint32_t i);
// The UTC offset of local time type i, below typeCount; type 0 is in force
// before the first transition.
UtcOffset TypeOffset(const TzifFile& file, std::uint32_t i);

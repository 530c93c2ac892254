// SPDX-License-Identifier: MIT
// What a user may set in the environment, read through the host: the zone
// database (TZDIR) and the system's zone file (CORVEL_LOCALTIME).
#pragma once

#include <cstdint>

#include "host/host.h"

// Why a path the environment sets is refused.
enum class SettingFault : std::uint8_t { None, NotAbsolute, ControlCharacter };
// "not an absolute path", "holds a control character"; nullptr for None.
const char* SettingFaultText(SettingFault fault);

// A path that the environment may set (name): fallback when unset or
// empty. A fault when it is not an absolute path or holds a control
// character; path is then the value refused.
SettingFault PathSetting(const Host& host, const char* name, const char* fallback,
                         const char*& path);

// The system's zone file: /etc/localtime, or CORVEL_LOCALTIME.
inline constexpr char kLocaltimeSetting[] = "CORVEL_LOCALTIME";
inline SettingFault LocaltimePath(const Host& host, const char*& path) {
  return PathSetting(host, kLocaltimeSetting, "/etc/localtime", path);
}

// Whether the system's zone file was named by CORVEL_LOCALTIME. A missing
// /etc/localtime is UTC, as the C library reads it; a file named on
// purpose that is not there is a fault, said.
inline bool LocaltimeNamed(const Host& host) {
  const char* path = host.environment(host.self, kLocaltimeSetting);
  return path != nullptr && path[0] != '\0';
}

// The zone database: $TZDIR, or /usr/share/zoneinfo.
const char* ZoneDirectory(const Host& host);

// The zone directory when it holds no zone of that name, else nullptr (a
// path, or a name that leaves the directory, is not looked for).
const char* ZoneMissingFrom(const Host& host, const char* name);

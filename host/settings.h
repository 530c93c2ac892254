// SPDX-License-Identifier: MIT
// What a user may set in the environment, read through the host: the zone
// database (TZDIR) and the system's zone file (CORVEL_LOCALTIME).
#pragma once

#include "host/host.h"

// A path that the environment may set: fallback when unset or empty;
// nullptr, said in one line, when it is not an absolute path or holds a
// control character.
const char* PathSetting(const Host& host, const char* name, const char* fallback);

// The system's zone file: /etc/localtime, or CORVEL_LOCALTIME.
inline const char* LocaltimePath(const Host& host) {
  return PathSetting(host, "CORVEL_LOCALTIME", "/etc/localtime");
}

// Whether the system's zone file was named by CORVEL_LOCALTIME. A missing
// /etc/localtime is UTC, as the C library reads it; a file named on
// purpose that is not there is a fault, said.
inline bool LocaltimeNamed(const Host& host) {
  const char* path = host.environment(host.self, "CORVEL_LOCALTIME");
  return path != nullptr && path[0] != '\0';
}

// The zone database: $TZDIR, or /usr/share/zoneinfo.
const char* ZoneDirectory(const Host& host);

// The zone directory when it holds no zone of that name, else nullptr (a
// path, or a name that leaves the directory, is not looked for).
const char* ZoneMissingFrom(const Host& host, const char* name);

// SPDX-License-Identifier: MIT
// Zone files for tests, made at test time: the tz database source kept in
// tests/zones/tzdata.zi (public domain, as tzdata ships it), compiled by zic
// once a process. Tests read these, never the machine's database, unless
// they are the machine's own suites.
#pragma once

#include <optional>
#include <string>
#include <vector>

// The directory zic compiled the database into (a fresh temporary one).
const std::string& CompiledZoneDirectory();
// A compiled zone's bytes; fails the test when there is no such zone.
std::vector<unsigned char> CompiledZone(const std::string& name);
// Every zone of a directory tree of zone files, by name, right/ and posix/
// left out.
std::vector<std::string> ZoneNames(const std::string& directory);
std::vector<unsigned char> ReadBytes(const std::string& path);

// An environment variable set (or unset, with nullopt) while in scope, and
// restored after, however the test ends.
class EnvGuard {
 public:
  EnvGuard(const char* name, std::optional<std::string> value);
  ~EnvGuard();
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

// The C library reading a zone of a database directory while in scope:
// TZ=":directory/zone", restored after.
class LibcZone {
 public:
  LibcZone(const std::string& zone, const std::string& directory = CompiledZoneDirectory());
  ~LibcZone();

 private:
  EnvGuard tz_;
};

// The C library's offset (seconds east) at an instant, of the zone a
// LibcZone in scope has set.
long LibcOffset(std::int64_t t);

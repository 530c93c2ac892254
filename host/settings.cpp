// SPDX-License-Identifier: MIT
#include "host/settings.h"

#include <cstring>

#include "base/text.h"

namespace {

bool HasControlCharacter(const char* text) {
  for (const char* p = text; *p != '\0'; ++p) {
    // The cast matters where char is signed: without it, bytes of 0x80 and above, as in a UTF-8
    // path, would be negative and pass for control characters.
    if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7f) {
      return true;
    }
  }
  return false;
}

}  // namespace

const char* SettingFaultText(SettingFault fault) {
  switch (fault) {
    case SettingFault::NotAbsolute:
      return "not an absolute path";
    case SettingFault::ControlCharacter:
      return "holds a control character";
    default:
      return nullptr;
  }
}

SettingFault PathSetting(const Host& host, const char* name, const char* fallback,
                         const char*& path) {
  path = host.environment(host.self, name);
  if (path == nullptr || path[0] == '\0') {
    // The fallback is returned as given; neither check below is applied to it.
    path = fallback;
    return SettingFault::None;
  }
  if (path[0] != '/') {
    return SettingFault::NotAbsolute;
  }
  return HasControlCharacter(path) ? SettingFault::ControlCharacter : SettingFault::None;
}

const char* ZoneDirectory(const Host& host) {
  const char* directory = host.environment(host.self, "TZDIR");
  return directory != nullptr && directory[0] != '\0' ? directory : "/usr/share/zoneinfo";
}

const char* ZoneMissingFrom(const Host& host, const char* name) {
  // Nothing is looked up for these names, so nullptr here does not mean that the zone exists. The
  // search for ".." is by substring: "a..b" is skipped as well as "../x".
  if (name == nullptr || name[0] == '/' || name[0] == '\0' || FindText(name, "..") != nullptr) {
    return nullptr;
  }
  const char* directory = ZoneDirectory(host);
  char buffer[kJoinedPathSize];
  Text path = MakeText(buffer);
  Append(path, directory);
  Append(path, '/');
  Append(path, name);
  // A path cut at the buffer's end would name some other file, so on overflow the zone is not
  // reported missing.
  return path.overflow || host.exists(host.self, path.data) ? nullptr : directory;
}

// SPDX-License-Identifier: MIT
#include "host/settings.h"

#include <cstring>

#include "base/text.h"

namespace {

bool HasControlCharacter(const char* text) {
  for (const char* p = text; *p != '\0'; ++p) {
    if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7f) {
      return true;
    }
  }
  return false;
}

}  // namespace

const char* PathSetting(const Host& host, const char* name, const char* fallback) {
  const char* path = host.environment(host.self, name);
  if (path == nullptr || path[0] == '\0') {
    return fallback;
  }
  if (path[0] != '/') {
    HostFail(host, name, "not an absolute path", path);
    return nullptr;
  }
  if (HasControlCharacter(path)) {
    HostFail(host, name, "holds a control character", path);
    return nullptr;
  }
  return path;
}

const char* ZoneDirectory(const Host& host) {
  const char* directory = host.environment(host.self, "TZDIR");
  return directory != nullptr && directory[0] != '\0' ? directory : "/usr/share/zoneinfo";
}

const char* ZoneMissingFrom(const Host& host, const char* name) {
  if (name == nullptr || name[0] == '/' || name[0] == '\0' || FindText(name, "..") != nullptr) {
    return nullptr;
  }
  const char* directory = ZoneDirectory(host);
  char buffer[kJoinedPathSize];
  Text path = MakeText(buffer);
  Append(path, directory);
  Append(path, '/');
  Append(path, name);
  return path.overflow || host.exists(host.self, path.data) ? nullptr : directory;
}

// SPDX-License-Identifier: MIT
#include "host/files.h"
#include "host/host.h"
#include "host/kernel_zone.h"

namespace {

std::int64_t Now(void* /*self*/) {
  return NowUtcSeconds();
}
int ReadZone(void* /*self*/, std::int32_t& minutesWest) {
  return ReadKernelZone(minutesWest);
}
int WriteZone(void* /*self*/, std::int32_t minutesWest) {
  return WriteKernelZone(minutesWest);
}
bool Exists(void* /*self*/, const char* path) {
  return PathExists(path);
}
bool IsExecutable(void* /*self*/, const char* path) {
  return IsExecutableFile(path);
}
int ReadFile(void* /*self*/, const char* path, char* buffer, std::size_t capacity,
             std::size_t& size) {
  return ReadWholeFile(path, buffer, capacity, size);
}
int MakeDir(void* /*self*/, const char* path) {
  return MakeDirectory(path);
}
int Link(void* /*self*/, const char* target, const char* path) {
  return MakeLink(target, path);
}
int ReadLink(void* /*self*/, const char* path, char* buffer, std::size_t capacity) {
  return ReadLinkTarget(path, buffer, capacity);
}
int WriteFile(void* /*self*/, const char* directory, const char* name, const char* bytes,
              std::size_t count) {
  return WriteWholeFile(directory, name, bytes, count);
}
int ListHooks(void* /*self*/, const char* directory, HookNames& names) {
  return ListHookNames(directory, names);
}
int Run(void* /*self*/, char* const* argv, const char* const* assignments, std::size_t count,
        int limitSeconds, int& status) {
  return RunProgramWith(argv, assignments, count, limitSeconds, status);
}
void SayLine(void* /*self*/, Level level, const char* subject, const char* what,
             const char* detail) {
  Say(level, subject, what, detail);
}

constexpr Host kLinuxHost = {.self = nullptr,
                             .nowUtc = Now,
                             .readZone = ReadZone,
                             .writeZone = WriteZone,
                             .exists = Exists,
                             .isExecutable = IsExecutable,
                             .readFile = ReadFile,
                             .readLink = ReadLink,
                             .writeFile = WriteFile,
                             .makeDirectory = MakeDir,
                             .makeLink = Link,
                             .listHooks = ListHooks,
                             .run = Run,
                             .say = SayLine};

}  // namespace

const Host& LinuxHost() {
  return kLinuxHost;
}

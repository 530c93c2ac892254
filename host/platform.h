// SPDX-License-Identifier: MIT
// The services corvel's run needs of its host, as one table of calls.
//
// corvel's run reaches the machine only through a Platform, and a Platform
// only through a Host (host.h; MakeHostPlatform below), so the
// same run works on the real kernel, on a simulated clock and in the
// tests. The calls keep the names of the services the run was first
// written against, so that the run reads as its own design says it, call
// for call. A plain table of function pointers keeps the production binary
// free of any C++ runtime.
#pragma once

#include <cstddef>

#include "calendar/datetime.h"
#include "host/host.h"

struct Platform {
  void* self = nullptr;
  // The value of an environment variable, or nullptr when it is undefined.
  const char* (*scanEnv)(void* self, const char* name) = nullptr;
  bool (*isDetached)(void* self) = nullptr;
  void (*getDateTime)(void* self, DATETIME& record) = nullptr;
  // Makes the clock's zone field equal to the record's; nullptr on success,
  // else a short reason for the refusal.
  const char* (*setDateTime)(void* self, const DATETIME& record) = nullptr;
  void (*setPriority)(void* self, Priority priority) = nullptr;
  // Holds back asynchronous signals until the matching exit.
  void (*enterMustComplete)(void* self) = nullptr;
  void (*exitMustComplete)(void* self) = nullptr;
  OutputKind (*queryOutputKind)(void* self) = nullptr;
  // Hands all of the bytes to standard output, retrying interrupted and
  // short writes; a failure is dropped, as nothing may stop the run.
  void (*write)(void* self, const char* bytes, std::size_t count) = nullptr;
  // The same for standard error, which carries the failures of a detached
  // run to the journal.
  void (*writeError)(void* self, const char* bytes, std::size_t count) = nullptr;
};

inline const char* DosScanEnv(const Platform& p, const char* name) {
  return p.scanEnv(p.self, name);
}
inline bool DosIsDetached(const Platform& p) {
  return p.isDetached(p.self);
}
inline void DosGetDateTime(const Platform& p, DATETIME& record) {
  p.getDateTime(p.self, record);
}
inline const char* DosSetDateTime(const Platform& p, const DATETIME& record) {
  return p.setDateTime(p.self, record);
}
inline void DosSetPriority(const Platform& p, Priority priority) {
  p.setPriority(p.self, priority);
}
inline void DosEnterMustComplete(const Platform& p) {
  p.enterMustComplete(p.self);
}
inline void DosExitMustComplete(const Platform& p) {
  p.exitMustComplete(p.self);
}
inline OutputKind DosQueryHType(const Platform& p) {
  return p.queryOutputKind(p.self);
}
inline void DosWrite(const Platform& p, const char* bytes, std::size_t count) {
  p.write(p.self, bytes, count);
}
inline void WriteStandardError(const Platform& p, const char* bytes, std::size_t count) {
  p.writeError(p.self, bytes, count);
}

// corvel's platform on a Host: the Linux host on the machine, the
// simulated one in the tests. The clock's zone field is the kernel's
// struct timezone (tz_minuteswest); only that field is ever written, the
// kernel's date and time never are.
struct PlatformState {
  const Host* host = nullptr;
  SignalMask savedMask;  // the mask before a must-complete section
};

Platform MakeHostPlatform(const Host& host, PlatformState& state);

// Minutes west of UTC and a UTC instant, as a local date-time record.
DATETIME LocalRecord(UtcTime at, long nanoseconds, int minutesWest);

// SPDX-License-Identifier: MIT
// What the programs need of the machine, as one table of calls: the
// kernel's zone, the real-time clock, files, running programs, waits, and
// the log. The Linux host serves the programs;
// a simulated host in memory serves the tests, which then see every call.
// Each call reports a failure as an errno value (or a fault of error.h).
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "calendar/civil.h"
#include "host/diagnostics.h"
#include "host/error.h"
#include "host/events.h"
#include "host/io.h"
#include "host/machine.h"
#include "host/process.h"

// What standard output is: a regular file collects bytes in a buffer; a
// pipe, terminal or anything unknown gets each call's bytes at once.
enum class OutputKind { Stream, File };
// How the scheduler runs this process: as any other, or ahead of all.
enum class Priority { Regular, TimeCritical };
// A signal mask, kept while signals are held back (as large as any C
// library's sigset_t).
struct SignalMask {
  std::uint64_t words[16] = {};
};

// The real-time clock: the instant, and nanoseconds into its second.
struct ClockReading {
  UtcTime at;
  long nanoseconds = 0;
};

struct Host {
  void* self = nullptr;
  ClockReading (*readClock)(void* self) = nullptr;
  // The kernel's zone field, in minutes west: as kernel_zone.h reads and
  // writes it.
  int (*readZone)(void* self, std::int32_t& minutesWest) = nullptr;
  int (*writeZone)(void* self, std::int32_t minutesWest) = nullptr;
  // Whether something is at path; whether it is a program this process may
  // run.
  bool (*exists)(void* self, const char* path) = nullptr;
  // Whether path is in use, if broken: something there, or a link that
  // cannot be followed for any reason but a target yet to be written.
  bool (*present)(void* self, const char* path) = nullptr;
  bool (*isExecutable)(void* self, const char* path) = nullptr;
  // A whole file read, as ReadWholeFile reads it (a regular file only).
  FileError (*readFile)(void* self, const char* path, char* buffer, std::size_t capacity,
                        std::size_t& size) = nullptr;
  // A file's last change, in seconds since 1970-01-01 UTC.
  int (*modifiedAt)(void* self, const char* path, UtcTime& at) = nullptr;
  // A file's lines, as VisitFileLines gives them (a table of the kernel's
  // too).
  FileError (*visitFileLines)(void* self, const char* path, LineVisitor visit,
                              void* context) = nullptr;
  // A link's target, NUL-terminated (EINVAL: not a link).
  int (*readLink)(void* self, const char* path, char* buffer, std::size_t capacity) = nullptr;
  // A whole file put in place at once, as WriteWholeFile does.
  int (*writeFile)(void* self, const char* directory, const char* name, const char* bytes,
                   std::size_t count) = nullptr;
  // A directory made (mode 0755) unless one is there (ENOTDIR: something
  // else is); a symbolic link made in place of any link there.
  int (*makeDirectory)(void* self, const char* path) = nullptr;
  int (*makeLink)(void* self, const char* target, const char* path) = nullptr;
  // The hooks of a directory, as ListHookNames gives them.
  int (*listHooks)(void* self, const char* directory, HookNames& names) = nullptr;
  // A program run with count assignments in its environment, as
  // RunProgramWith runs it.
  int (*run)(void* self, char* const* argv, const char* const* assignments, std::size_t count,
             int limitSeconds, int& status) = nullptr;
  // A program's output, line by line, within the limit, as
  // VisitProgramLines reads it.
  int (*visitProgramLines)(void* self, char* const* argv, LineVisitor visit, void* context,
                           int limitSeconds, int& status) = nullptr;
  // A program found on PATH, as FindProgram finds it.
  bool (*findProgram)(void* self, const char* name, char* buffer, std::size_t capacity) = nullptr;
  // The processes running, each with its arguments (VisitProcesses); this
  // process's own ID; whether it runs as root.
  int (*visitProcesses)(void* self, ProcessVisitor visit, void* context) = nullptr;
  long (*processId)(void* self) = nullptr;
  bool (*isRoot)(void* self) = nullptr;
  // The resident mode's waits (events.h): opened before the first and
  // closed after the last; the files whose change wakes it, the instant its
  // timer is armed for, the wait itself (Wake::Failed, with its errno in
  // error), and the quiet after a change to the files.
  int (*openWaits)(void* self) = nullptr;
  void (*closeWaits)(void* self) = nullptr;
  int (*watchPaths)(void* self, const char* const* paths, std::size_t count) = nullptr;
  int (*armTimer)(void* self, UtcTime at) = nullptr;
  Wake (*waitForWake)(void* self, int& error) = nullptr;
  void (*settleFiles)(void* self) = nullptr;
  // The lock of a file in directory, held for the rest of this process, as
  // HoldLockFile holds it (EWOULDBLOCK: held by holder).
  int (*holdLock)(void* self, const char* directory, const char* name, long& holder) = nullptr;
  // The value of an environment variable, or nullptr when it is undefined.
  const char* (*environment)(void* self, const char* name) = nullptr;
  // This process: whether it has a controlling terminal (a run by hand);
  // its scheduling, best effort (without the right it runs as it was);
  // its asynchronous signals held back, the mask before kept in saved, and
  // let through again by putting saved back; what standard output is.
  bool (*hasTerminal)(void* self) = nullptr;
  void (*setPriority)(void* self, Priority priority) = nullptr;
  void (*holdSignals)(void* self, SignalMask& saved) = nullptr;
  void (*releaseSignals)(void* self, const SignalMask& saved) = nullptr;
  OutputKind (*outputKind)(void* self) = nullptr;
  // Bytes to standard output, all of them (a value, a report); to standard
  // error as they are (a simulated run's own error stream).
  int (*writeOutput)(void* self, const char* bytes, std::size_t count) = nullptr;
  int (*writeErrors)(void* self, const char* bytes, std::size_t count) = nullptr;
  // One line of the log, as Say writes it.
  void (*say)(void* self, Level level, const char* subject, const char* what,
              const char* detail) = nullptr;
};

// A call that a program's table does not serve answers as a failure
// (ENOSYS, false, nullptr, nothing; a wait Wake::Failed with ENOSYS),
// never through a null pointer: a call new to a program's code that its
// table lacks fails as a call, on the machine as in the tests.
template <typename Call>
struct Unserved;
template <typename Result, typename... Arguments>
struct Unserved<Result (*)(void*, Arguments...)> {
  static Result Answer(void* /*self*/, Arguments... /*arguments*/) {
    if constexpr (std::is_same_v<Result, int>) {
      return ENOSYS;
    } else if constexpr (std::is_same_v<Result, FileError>) {
      return FileError::Errno(ENOSYS);
    } else if constexpr (!std::is_void_v<Result>) {
      return Result{};
    }
  }
};
template <>
struct Unserved<Wake (*)(void*, int&)> {
  static Wake Answer(void* /*self*/, int& error) {
    error = ENOSYS;
    return Wake::Failed;
  }
};
template <typename Call>
constexpr void Serve(Call& slot) {
  if (slot == nullptr) {
    slot = Unserved<Call>::Answer;
  }
}
// The table with every slot it leaves empty answered so. Every call of
// Host is named here: a test walks the Linux tables for a null slot.
constexpr Host Completed(Host host) {
  Serve(host.readClock);
  Serve(host.readZone);
  Serve(host.writeZone);
  Serve(host.exists);
  Serve(host.present);
  Serve(host.isExecutable);
  Serve(host.readFile);
  Serve(host.modifiedAt);
  Serve(host.visitFileLines);
  Serve(host.readLink);
  Serve(host.writeFile);
  Serve(host.makeDirectory);
  Serve(host.makeLink);
  Serve(host.listHooks);
  Serve(host.run);
  Serve(host.visitProgramLines);
  Serve(host.findProgram);
  Serve(host.visitProcesses);
  Serve(host.processId);
  Serve(host.isRoot);
  Serve(host.openWaits);
  Serve(host.closeWaits);
  Serve(host.watchPaths);
  Serve(host.armTimer);
  Serve(host.waitForWake);
  Serve(host.settleFiles);
  Serve(host.holdLock);
  Serve(host.environment);
  Serve(host.hasTerminal);
  Serve(host.setPriority);
  Serve(host.holdSignals);
  Serve(host.releaseSignals);
  Serve(host.outputKind);
  Serve(host.writeOutput);
  Serve(host.writeErrors);
  Serve(host.say);
  return host;
}

// The machine this process runs on: for corvel (the clock, the kernel
// zone, the environment and its own process), for corvel-tz (all but making links; with the
// readers of --status), and for corvel-generator (the clock, files, the
// environment and the log). A static build links only the calls of its own
// table.
const Host& LinuxCorvelHost();
const Host& LinuxGeneratorHost();
// corvel-sim's: the environment, standard output and error, the log.
const Host& LinuxSimHost();
// A write to a pipe whose reader has gone fails with EPIPE instead of
// ending the process, so that the program says so and exits with its own
// status (corvel-sim's 4, as its page says).
void IgnoreClosedPipes();
// corvel-tz's, whose waits use sources (closed until openWaits); without
// them (LinuxHost()), a wait fails with EBADF.
Host LinuxHost(EventSources& sources);
const Host& LinuxHost();

// The same calls, each on its host.
inline UtcTime NowUtc(const Host& host) {
  return host.readClock(host.self).at;
}
inline void HostSay(const Host& host, Level level, const char* subject, const char* what,
                    const char* detail = nullptr) {
  host.say(host.self, level, subject, what, detail);
}
inline void HostFail(const Host& host, const char* subject, const char* what,
                     const char* detail = nullptr) {
  host.say(host.self, Level::Error, subject, what, detail);
}
// "PATH: still running after N s: killed": a program cut at its limit.
inline void HostSayKilled(const Host& host, const char* path, int limitSeconds) {
  char buffer[80];
  Text what = MakeText(buffer);
  AppendKilledAtLimit(what, limitSeconds);
  HostFail(host, path, what.data);
}
// The failure line, and status back for the caller to return.
inline int HostFailWith(const Host& host, int status, const char* subject, const char* what,
                        const char* detail = nullptr) {
  HostFail(host, subject, what, detail);
  return status;
}
// A failure that a room below the programs described, for a program to
// say: its subject, what is wrong, and a detail or nullptr.
struct FailureParts {
  const char* subject;
  const char* what;
  const char* detail;
};
inline void HostFail(const Host& host, const FailureParts& parts) {
  HostFail(host, parts.subject, parts.what, parts.detail);
}
inline int HostFailWith(const Host& host, int status, const FailureParts& parts) {
  HostFail(host, parts);
  return status;
}

// A command line refused: "program: [argument: ]what" as every failure
// line is said, then the usage lines on standard error. The caller exits
// kExitUsage.
void HostSayUsage(const Host& host, const char* usage, const char* what,
                  const char* argument = nullptr);
// The usage lines and the help, or "program version", on standard output.
// False when they could not be written, the write failure said: the caller
// exits kExitOutputFailed.
bool HostPrintHelp(const Host& host, const char* usage, const char* help);
bool HostPrintVersion(const Host& host);

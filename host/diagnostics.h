// SPDX-License-Identifier: MIT
// Every program's failure lines, notices, usage errors, help and version,
// and its exit statuses: "program: subject: what: detail", as err(3)
// writes them, to wherever this process's messages belong.
//
// The channel is chosen once, at the first line (or by UseSystemLog): a
// systemd generator
// (SYSTEMD_SCOPE set) writes to the kernel log, which the journal reads; a
// process whose standard error is the journal's stream prefixes each line
// with its priority ("<3>"), which the journal reads as such; anything
// else gets the plain line on standard error.
#pragma once

#include <cstddef>

#include "base/text.h"
#include "host/error.h"

// Exit statuses. corvel: the zone is right, could not be set, TZ in error.
inline constexpr int kExitOk = 0;
inline constexpr int kExitNotSet = 1;
inline constexpr int kExitBadTz = 2;
// corvel-sim: a bad CORVEL_SIM_* value; its report could not be written.
inline constexpr int kExitBadSimSetting = 3;
inline constexpr int kExitReportLost = 4;
// corvel-tz: the zone cannot be written in the grammar; a bad argument or
// file. corvel-generator: the drop-in cannot be written (--stale: current).
inline constexpr int kExitNotExpressible = 1;
inline constexpr int kExitBadInput = 2;
inline constexpr int kExitNotWritten = 1;
inline constexpr int kExitUpToDate = 1;
// corvel-tz --watch: another resident keeper runs.
inline constexpr int kExitKeeperRuns = 3;
// corvel-tz --status: the kernel zone is wrong; it cannot tell.
inline constexpr int kExitZoneWrong = 1;
inline constexpr int kExitCannotTell = 2;
// corvel-tz --check: a monitoring plugin's OK, WARNING, CRITICAL, UNKNOWN.
inline constexpr int kExitCheckOk = 0;
inline constexpr int kExitCheckWarning = 1;
inline constexpr int kExitCheckCritical = 2;
inline constexpr int kExitCheckUnknown = 3;
// Help, version or a value that could not be written to standard output
// (BSD's EX_IOERR): a status of its own, apart from every program's 1.
inline constexpr int kExitOutputFailed = 74;
// A program that could not be executed, or was not found (as the shell).
inline constexpr int kExitCannotRun = 126;
inline constexpr int kExitNotFound = 127;
// Wrong usage (BSD's EX_USAGE).
inline constexpr int kExitUsage = 64;

// A resident process's lines go to the system log: the datagram socket at
// socketPath (kSystemLog, as syslogd and OpenWrt's logd read it), or, when
// it cannot be reached, standard error. The path is kept, not copied.
inline constexpr char kSystemLog[] = "/dev/log";
void UseSystemLog(const char* socketPath);

// The name every line starts with; set once, first thing in main.
void SetProgramName(const char* name);
const char* ProgramName();
// The project's version ("0.10").
const char* ProgramVersion();

enum class Level { Error = 3, Warning = 4, Notice = 5 };

// "program: [subject: ]what[: detail]", without a line end; a subject is
// cut at 400 characters. subject and detail may be nullptr.
void AppendFailure(Text& line, const char* subject, const char* what, const char* detail = nullptr);

// The line, at its level, on this process's channel.
void Say(Level level, const char* subject, const char* what, const char* detail = nullptr);

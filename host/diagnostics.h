// SPDX-License-Identifier: MIT
// Every program's failure lines and notices: "program: subject: what:
// detail", as err(3) writes them, to wherever this process's messages
// belong. The Linux host's channel of lines (host.say); a program says
// them through its host.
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

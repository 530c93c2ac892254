// SPDX-License-Identifier: MIT
// Exit statuses: the shape of a program's table, and the few statuses that
// mean the same in every program by convention. Each program's own
// statuses, and its table, live beside its entry point (run/corvel_run.h,
// run/sim_command.h, follow/tz_command.h, schedule/generator_command.h):
// only a program chooses how it ends. Its --help, its manual page and the
// README must list its table, and a test holds them to it; the programs
// print their help as text, so the table costs them nothing.
#pragma once

#include <cstddef>

// Success, in every program.
inline constexpr int kExitOk = 0;
// Wrong usage (BSD's EX_USAGE).
inline constexpr int kExitUsage = 64;
// Help, version or a value that could not be written to standard output
// (BSD's EX_IOERR): a status of its own, apart from every program's 1.
inline constexpr int kExitOutputFailed = 74;
// A program that could not be executed, or was not found (as the shell):
// also the status of a started child whose exec failed.
inline constexpr int kExitCannotRun = 126;
inline constexpr int kExitNotFound = 127;

struct ExitStatus {
  const char* mode;  // the option it belongs to ("--status"), or "" for every run
  int status;        // -1: the program's own, passed on
  const char* meaning;
};

// A program's table: its rows, and how many.
struct ExitStatuses {
  const ExitStatus* rows;
  std::size_t count;
};

template <std::size_t N>
constexpr ExitStatuses StatusTable(const ExitStatus (&rows)[N]) {
  return ExitStatuses{rows, N};
}

// SPDX-License-Identifier: MIT
// Helpers for running pieces of the program on the simulated host.
#pragma once

#include <cstdint>
#include <string>

#include "host/sim.h"
#include "run/corvel_run.h"
#include "tests/clock_record.h"


// A console writing to a fresh simulated host.
struct SimConsole {
  explicit SimConsole(bool interactive = true, OutputKind kind = OutputKind::Stream);
  std::string Text() const;
  SimState state;
  Platform platform;
  Console out;
};

// A whole run of the program; Output() is what it wrote.
struct SimRun {
  SimState state;
  int status = -1;
  std::string Output() const { return std::string(state.output, state.outputSize); }
};
SimRun RunOnSim(const char* tz, DATETIME clock, bool detached = false);

// The zone a detached run of the value sets at the UTC instant t, when the
// clock's zone field holds the offset eastSecondsBefore (seconds east of
// UTC), as a run between changes finds it.
int ZoneSetByRunAt(const std::string& value, std::int64_t t, long eastSecondsBefore);

// Joins lines with CR LF after each.
std::string Lines(std::initializer_list<const char*> lines);

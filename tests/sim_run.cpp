// SPDX-License-Identifier: MIT
#include "tests/sim_run.h"

#include "calendar/civil.h"

// Runs the whole program, or a console alone, on a fresh simulated state and gives back what it
// left there. RunOnSim must fill the state before RunCorvel starts. ZoneSetByRunAt turns an
// instant into the local clock fields, makes a detached run and reads the zone field afterwards.
SimConsole::SimConsole(bool interactive, OutputKind kind) {
  state.outputKind = kind;
  platform = MakeSimPlatform(state);
  OpenOutput(out, platform, interactive);
}

std::string SimConsole::Text() const {
  return std::string(state.output, state.outputSize);
}

SimRun RunOnSim(const char* tz, DATETIME clock, bool detached) {
  SimRun run;
  run.state.tz = tz;
  run.state.clock = clock;
  run.state.detached = detached;
  const Platform platform = MakeSimPlatform(run.state);
  run.status = RunCorvel(platform);
  return run;
}

std::string Lines(std::initializer_list<const char*> lines) {
  std::string text;
  for (const char* line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

int ZoneSetByRunAt(const std::string& value, std::int64_t t, long eastSecondsBefore) {
  // The clock shows local time, and its zone field counts minutes west: -18000 seconds east become
  // 300.
  const auto [days, second] = SplitSeconds(t + eastSecondsBefore);
  const CivilDate date = CivilFromDays(days);
  const SimRun run =
      RunOnSim(value.c_str(),
               SimClock(static_cast<int>(date.year), static_cast<int>(date.month),
                        static_cast<int>(date.day), static_cast<int>(second / 3600),
                        static_cast<int>(second / 60 % 60), static_cast<int>(second % 60), 0,
                        static_cast<int>(-eastSecondsBefore / 60)),
               true);
  return run.state.clock.timezone;
}

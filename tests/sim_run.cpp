#include "tests/sim_run.h"

#include <chrono>

#include "calendar/civil.h"

DATETIME SimClock(int year, int month, int day, int hours, int minutes, int seconds, int hundredths,
                  int zone) {
  using namespace std::chrono;
  const year_month_day date{std::chrono::year{year},
                            std::chrono::month{static_cast<unsigned>(month)},
                            std::chrono::day{static_cast<unsigned>(day)}};
  DATETIME d;
  d.year = static_cast<std::uint16_t>(year);
  d.month = static_cast<std::uint8_t>(month);
  d.day = static_cast<std::uint8_t>(day);
  d.hours = static_cast<std::uint8_t>(hours);
  d.minutes = static_cast<std::uint8_t>(minutes);
  d.seconds = static_cast<std::uint8_t>(seconds);
  d.hundredths = static_cast<std::uint8_t>(hundredths);
  d.timezone = static_cast<std::int16_t>(zone);
  d.weekday = static_cast<std::uint8_t>(weekday{sys_days{date}}.c_encoding());
  return d;
}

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

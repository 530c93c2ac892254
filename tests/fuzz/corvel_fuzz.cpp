// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes through a whole run on the simulated clock and
// checks what must hold for every TZ value, date and zone.
//
// Input: 10 header bytes (year, month, day, hours, minutes, seconds,
// hundredths, zone low, zone high, flags), then the TZ value up to the
// first NUL. Flags: bit 0 TZ undefined, bit 1 output is a file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "calendar/civil.h"
#include "run/corvel_run.h"
#include "host/sim.h"

namespace {

constexpr std::size_t kHeader = 10;

void Require(bool condition) {
  if (!condition) {
    std::abort();
  }
}

std::string ZoneText(std::int32_t z) {
  // The report's offset form, worked out independently of the program.
  const std::int64_t m = z >= 0 ? z : -std::int64_t{z};
  std::string text = z >= 0 ? "-" : "+";
  const std::int64_t hours = m / 60;
  std::string h = std::to_string(hours);
  if (h.size() < 2) h = "0" + h;
  std::string mm = std::to_string(m % 60);
  if (mm.size() < 2) mm = "0" + mm;
  return text + h + mm;
}

bool SameDateAndTime(const DATETIME& a, const DATETIME& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hours == b.hours &&
         a.minutes == b.minutes && a.seconds == b.seconds && a.hundredths == b.hundredths &&
         a.weekday == b.weekday;
}

struct Outcome {
  SimState state;
  int status = -1;
  std::string output;
};

void Run(Outcome& o, const DATETIME& clock, const char* tz, bool detached, OutputKind kind) {
  o.state.clock = clock;
  o.state.tz = tz;
  o.state.detached = detached;
  o.state.outputKind = kind;
  o.status = RunCorvel(MakeSimPlatform(o.state));
  o.output.assign(o.state.output, o.state.outputSize);
  Require(!o.state.outputOverflow);
  // Whole CR LF lines.
  Require(o.output.size() >= 2 && o.output.compare(o.output.size() - 2, 2, "\r\n") == 0);
  for (std::size_t i = 0; i < o.output.size(); ++i) {
    if (o.output[i] == '\n') Require(i > 0 && o.output[i - 1] == '\r');
  }
  Require(SameDateAndTime(o.state.clock, clock));
  Require(o.state.clockWrites <= 1);
  Require(o.status >= 0 && o.status <= 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHeader) {
    return 0;
  }
  const CivilDate date{1980 + data[0] % 120, 1U + data[1] % 12U, 1U + data[2] % 31U};
  if (!IsValidCivil(date)) {
    return 0;
  }
  DATETIME clock;
  clock.year = static_cast<std::uint16_t>(date.year);
  clock.month = static_cast<std::uint8_t>(date.month);
  clock.day = static_cast<std::uint8_t>(date.day);
  clock.hours = data[3] % 24;
  clock.minutes = data[4] % 60;
  clock.seconds = data[5] % 60;
  clock.hundredths = data[6] % 100;
  clock.timezone = static_cast<std::int16_t>(data[7] | data[8] << 8);
  clock.weekday = static_cast<std::uint8_t>(WeekdayFromDays(DaysFromCivil(date)));
  const bool undefined = (data[9] & 1) != 0;
  const OutputKind kind = (data[9] & 2) != 0 ? OutputKind::File : OutputKind::Stream;
  const std::string tz(reinterpret_cast<const char*>(data + kHeader), size - kHeader);
  const char* value = undefined ? nullptr : tz.c_str();  // the environment ends it at a NUL

  Outcome loud;
  Run(loud, clock, value, false, kind);
  Outcome quiet;
  Run(quiet, clock, value, true, kind);

  // Detached or not, the clock ends the same and the status is the same.
  Require(quiet.state.clock.timezone == loud.state.clock.timezone);
  Require(quiet.status == loud.status);
  Require(quiet.output.size() <= loud.output.size());

  // The last line of a run that found TZ undefined or in error.
  const std::string errors = "Errors detected.  Please correct TZ string and try again.\r\n";
  const bool parseError =
      loud.output.size() >= errors.size() &&
      loud.output.compare(loud.output.size() - errors.size(), errors.size(), errors) == 0;
  if (parseError) {
    // Nothing is done after a parse error: one reading of the clock, no write.
    Require(loud.state.traceSize == 1 && loud.state.trace[0] == SimCall::GetDateTime);
    Require(loud.state.clockWrites == 0);
    Require(loud.status == 2);
    // Detached, the failure goes to standard error as one line.
    const std::string err(quiet.state.error, quiet.state.errorSize);
    Require(err == "corvel: TZ is undefined; the time zone was not set\n" ||
            err == "corvel: TZ is in error; the time zone was not set\n");
  } else {
    Require(loud.status != 2);
  }
  // Interactive, everything is in the report.
  Require(loud.state.errorSize == 0);
  if (loud.state.clockWrites == 1) {
    // Written only with the zone the report says was set.
    const std::string line =
        "Time zone has been set to " + ZoneText(loud.state.clock.timezone) + "\r\n";
    Require(loud.output.find(line) != std::string::npos);
    Require(loud.status == 0);
  } else {
    Require(loud.state.clock.timezone == clock.timezone);
  }
  if (loud.status == 1) {
    Require(loud.output.find("Time zone could not be set to ") != std::string::npos);
    Require(quiet.output.find("Time zone could not be set to ") != std::string::npos);
    const std::string err(quiet.state.error, quiet.state.errorSize);
    Require(err.rfind("corvel: Time zone could not be set to ", 0) == 0 && err.back() == '\n');
  }
  if (loud.status == 0) {
    Require(quiet.state.errorSize == 0);
  }
  return 0;
}

// SPDX-License-Identifier: MIT
#include "run/sim_command.h"

#include <cstdint>
#include <cstring>

#include "base/text.h"
#include "calendar/civil.h"
#include "calendar/date_text.h"
#include "host/diagnostics.h"
#include "host/host.h"
#include "host/sim.h"
#include "run/corvel_run.h"

// Runs corvel once against a clock held in memory: the CORVEL_SIM_ variables and TZ fill a
// SimState, a Platform built over it goes to RunCorvel, and the output gathered in that state is
// then written through the host. Settings are parsed before the run, so a bad one ends with
// kExitBadSimSetting and no report. Afterwards come the report, the run's own errors and the clock
// line, in that order. ParseSimClock leaves the timezone field alone, so SimState's default stands
// unless CORVEL_SIM_ZONE replaces it.
bool ParseSimClock(const char* text, DATETIME& clock) {
  CivilTime t;
  if (!ParseCivilTime(text, DateTimeSyntax{true, false, true, false}, t)) {
    return false;
  }
  clock.year = static_cast<std::uint16_t>(t.year);
  clock.month = static_cast<std::uint8_t>(t.month);
  clock.day = static_cast<std::uint8_t>(t.day);
  clock.hours = static_cast<std::uint8_t>(t.hour);
  clock.minutes = static_cast<std::uint8_t>(t.minute);
  clock.seconds = static_cast<std::uint8_t>(t.second);
  clock.hundredths = static_cast<std::uint8_t>(t.hundredths);
  // Worked out from the date, since the text form has no weekday: 2027-03-14 is a Sunday.
  clock.weekday =
      static_cast<std::uint8_t>(WeekdayFromDays(DaysFromCivil(CivilDate{t.year, t.month, t.day})));
  return true;
}

bool ParseSimZone(const char* text, std::int16_t& zone) {
  std::size_t pos = text[0] == '-' || text[0] == '+' ? 1 : 0;
  const bool negative = text[0] == '-';
  long value = 0;
  const std::size_t first = pos;
  // Six digits at most keep value under 1000000, which a long holds on every platform. A seventh
  // digit is left unread and fails the end-of-text test below.
  for (; text[pos] >= '0' && text[pos] <= '9' && pos - first < 6; ++pos) {
    value = value * 10 + (text[pos] - '0');
  }
  // Refuses an empty text, a lone sign, and anything after the digits, as in "60x".
  if (pos == first || text[pos] != '\0') {
    return false;
  }
  // The sign goes on before the range test, so -32768 passes while 32768 is refused.
  value = negative ? -value : value;
  if (value < INT16_MIN || value > INT16_MAX) {
    return false;
  }
  zone = static_cast<std::int16_t>(value);
  return true;
}

namespace {

int Refuse(const Host& host, const char* name, const char* expected) {
  char buffer[200];
  Text what = MakeText(buffer);
  Append(what, "expected ");
  Append(what, expected);
  return HostFailWith(host, kExitBadSimSetting, name, what.data);
}

// The last line of standard error: the clock as the run left it.
void WriteClockLine(const Host& host, const SimState& state) {
  const DATETIME& c = state.clock;
  char buffer[96];
  Text line = MakeText(buffer);
  Append(line, "clock ");
  AppendCivilTime(line,
                  CivilTime{c.year, c.month, c.day, c.hours, c.minutes, c.seconds, c.hundredths},
                  TimeDigits::Hundredths);
  Append(line, " zone ");
  AppendSigned(line, c.timezone);
  Append(line, " writes ");
  AppendUnsigned(line, state.clockWrites);
  Append(line, '\n');
  (void)host.writeErrors(host.self, line.data, line.size);
}

}  // namespace

int RunSimulated(const Host& host) {
  SimState state;
  const char* clock = host.environment(host.self, "CORVEL_SIM_CLOCK");
  if (clock == nullptr) {
    HostFail(
        host, nullptr,
        "CORVEL_SIM_CLOCK is not set: it gives the simulated clock's local date and time, as in "
        "CORVEL_SIM_CLOCK='2027-03-14 02:30' TZ=EST5EDT corvel-sim");
    (void)host.writeErrors(host.self, kSimUsage, sizeof kSimUsage - 1);
    return kExitBadSimSetting;
  }
  if (!ParseSimClock(clock, state.clock)) {
    return Refuse(host, "CORVEL_SIM_CLOCK", "a valid date and time, YYYY-MM-DD HH:MM[:SS[.hh]]");
  }
  const char* zone = host.environment(host.self, "CORVEL_SIM_ZONE");
  if (zone != nullptr && !ParseSimZone(zone, state.clock.timezone)) {
    return Refuse(host, "CORVEL_SIM_ZONE", "an integer from -32768 to 32767");
  }
  const char* detached = host.environment(host.self, "CORVEL_SIM_DETACHED");
  // Set and empty counts as not set.
  if (detached != nullptr && detached[0] != '\0' && std::strcmp(detached, "0") != 0 &&
      std::strcmp(detached, "1") != 0) {
    return Refuse(host, "CORVEL_SIM_DETACHED", "0 or 1");
  }
  // The check above has left only null, empty, "0" and "1", so the first character decides.
  state.detached = detached != nullptr && detached[0] == '1';
  state.tz = host.environment(host.self, "TZ");

  const Platform platform = MakeSimPlatform(state);
  // What the run writes is corvel's, as the real program would write it.
  const char* simulator = ProgramName();
  SetProgramName("corvel");
  const int status = RunCorvel(platform);
  // Put back before the lost-report message below, which is the simulator's own and not the run's.
  SetProgramName(simulator);
  // A report lost (a full disk, a closed pipe) is no simulation: said,
  // and the status says it.
  const int lost = host.writeOutput(host.self, state.output, state.outputSize);
  (void)host.writeErrors(host.self, state.error, state.errorSize);
  WriteClockLine(host, state);
  // A lost report overrides the run's status, but only after the errors and the clock line have
  // been attempted.
  if (lost != 0) {
    return HostFailWith(host, kExitReportLost, "standard output", "write error", ErrorText(lost));
  }
  return status;
}

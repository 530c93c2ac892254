// corvel-sim: the whole program on a simulated clock, for trying a date,
// time and zone without touching the real one.
//
//   CORVEL_SIM_CLOCK     YYYY-MM-DD HH:MM[:SS[.hh]], local time (required)
//   CORVEL_SIM_ZONE      the clock's zone field before the run (default -1)
//   CORVEL_SIM_DETACHED  1 to run as a detached process
//
// Standard output gets the report; standard error what the run wrote there,
// then one line with the clock, always the last. The status is the run's
// (0, 1 or 2); a bad or missing CORVEL_SIM_* value ends with status 3 and no
// report; an argument other than -h, --help or --version with status 64.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "calendar/civil.h"
#include "driver/corvel.h"
#include "platform/sim.h"
#include "report/text.h"

namespace {

// Reads exactly count digits at text[pos].
bool Digits(const char* text, std::size_t& pos, int count, std::uint32_t& value) {
  value = 0;
  for (int i = 0; i < count; ++i, ++pos) {
    if (text[pos] < '0' || text[pos] > '9') {
      return false;
    }
    value = value * 10 + static_cast<std::uint32_t>(text[pos] - '0');
  }
  return true;
}

bool Expect(const char* text, std::size_t& pos, char c) {
  return text[pos++] == c;
}

bool ParseClock(const char* text, DATETIME& clock) {
  std::size_t pos = 0;
  std::uint32_t year = 0, month = 0, day = 0, hours = 0, minutes = 0, seconds = 0, hundredths = 0;
  if (!Digits(text, pos, 4, year) || !Expect(text, pos, '-') || !Digits(text, pos, 2, month) ||
      !Expect(text, pos, '-') || !Digits(text, pos, 2, day) || !Expect(text, pos, ' ') ||
      !Digits(text, pos, 2, hours) || !Expect(text, pos, ':') || !Digits(text, pos, 2, minutes)) {
    return false;
  }
  if (text[pos] == ':') {
    ++pos;
    if (!Digits(text, pos, 2, seconds)) {
      return false;
    }
    if (text[pos] == '.') {
      ++pos;
      if (!Digits(text, pos, 2, hundredths)) {
        return false;
      }
    }
  }
  const CivilDate date{year, month, day};
  if (text[pos] != '\0' || !IsValidCivil(date) || hours > 23 || minutes > 59 || seconds > 59) {
    return false;
  }
  clock.year = static_cast<std::uint16_t>(year);
  clock.month = static_cast<std::uint8_t>(month);
  clock.day = static_cast<std::uint8_t>(day);
  clock.hours = static_cast<std::uint8_t>(hours);
  clock.minutes = static_cast<std::uint8_t>(minutes);
  clock.seconds = static_cast<std::uint8_t>(seconds);
  clock.hundredths = static_cast<std::uint8_t>(hundredths);
  clock.weekday = static_cast<std::uint8_t>(WeekdayFromDays(DaysFromCivil(date)));
  return true;
}

// An optional sign and one to six digits, nothing else.
bool ParseZone(const char* text, std::int16_t& zone) {
  std::size_t pos = text[0] == '-' || text[0] == '+' ? 1 : 0;
  const bool negative = text[0] == '-';
  long value = 0;
  const std::size_t first = pos;
  for (; text[pos] >= '0' && text[pos] <= '9' && pos - first < 6; ++pos) {
    value = value * 10 + (text[pos] - '0');
  }
  if (pos == first || text[pos] != '\0') {
    return false;
  }
  value = negative ? -value : value;
  if (value < INT16_MIN || value > INT16_MAX) {
    return false;
  }
  zone = static_cast<std::int16_t>(value);
  return true;
}

constexpr int kExitSimUsage = 3;
constexpr int kExitUsage = 64;
constexpr char kUsageLine[] = "usage: corvel-sim [-h | --help | --version]\n";
constexpr char kHelp[] =
    "Runs corvel on a simulated clock, set by the environment:\n"
    "  CORVEL_SIM_CLOCK     local date and time, YYYY-MM-DD HH:MM[:SS[.hh]] (required)\n"
    "  CORVEL_SIM_ZONE      the clock's zone field before the run, -32768 to 32767;\n"
    "                       -1 (the default) means undefined\n"
    "  CORVEL_SIM_DETACHED  1 to run as a detached process\n"
    "  TZ                   the value corvel reads\n"
    "The report goes to standard output; standard error gets what the run wrote\n"
    "there, then \"clock YYYY-MM-DD HH:MM:SS.hh zone N writes K\".\n"
    "Exit status: the run's (0, 1, 2); 3 a bad CORVEL_SIM_* value; 64 usage.\n";

void WriteAll(int fd, const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t n = ::write(fd, bytes, count);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
}

// Lines are built here rather than with printf: a static build for a CPU
// without an FPU must link none of the C library's floating-point formatting.
void WriteText(int fd, const Text& t) {
  WriteAll(fd, t.data, t.size);
}

void WriteLine(int fd, const char* a, const char* b = "", const char* c = "", const char* d = "",
               const char* e = "") {
  char buffer[1024];
  Text t = MakeText(buffer);
  const char* const parts[] = {a, b, c, d, e};
  for (const char* part : parts) {
    Append(t, part);
  }
  Append(t, '\n');
  WriteText(fd, t);
}

int Refuse(const char* name, const char* expected) {
  WriteLine(STDERR_FILENO, "corvel-sim: ", name, ": expected ", expected);
  return kExitSimUsage;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    WriteAll(STDOUT_FILENO, kUsageLine, sizeof kUsageLine - 1);
    WriteAll(STDOUT_FILENO, kHelp, sizeof kHelp - 1);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    constexpr char kVersionText[] = "corvel-sim 0.10\n";
    WriteAll(STDOUT_FILENO, kVersionText, sizeof kVersionText - 1);
    return 0;
  }
  if (argc > 1) {
    const bool option = argv[1][0] == '-' && argv[1][1] != '\0';
    WriteLine(STDERR_FILENO, "corvel-sim: ", argv[1], ": unknown ",
              option ? "option" : "argument (the clock and zone come from the environment)");
    WriteAll(STDERR_FILENO, kUsageLine, sizeof kUsageLine - 1);
    return kExitUsage;
  }
  SimState state;
  const char* clock = std::getenv("CORVEL_SIM_CLOCK");
  if (clock == nullptr) {
    WriteLine(STDERR_FILENO,
              "corvel-sim: CORVEL_SIM_CLOCK is not set: it gives the simulated clock's "
              "local date and time, as in CORVEL_SIM_CLOCK='2027-03-14 02:30' "
              "TZ=EST5EDT corvel-sim");
    WriteAll(STDERR_FILENO, kUsageLine, sizeof kUsageLine - 1);
    return kExitSimUsage;
  }
  if (!ParseClock(clock, state.clock)) {
    return Refuse("CORVEL_SIM_CLOCK", "a valid date and time, YYYY-MM-DD HH:MM[:SS[.hh]]");
  }
  const char* zone = std::getenv("CORVEL_SIM_ZONE");
  if (zone != nullptr && !ParseZone(zone, state.clock.timezone)) {
    return Refuse("CORVEL_SIM_ZONE", "an integer from -32768 to 32767");
  }
  const char* detached = std::getenv("CORVEL_SIM_DETACHED");
  // Set and empty counts as not set.
  if (detached != nullptr && detached[0] != '\0' && std::strcmp(detached, "0") != 0 &&
      std::strcmp(detached, "1") != 0) {
    return Refuse("CORVEL_SIM_DETACHED", "0 or 1");
  }
  state.detached = detached != nullptr && detached[0] == '1';
  state.tz = std::getenv("TZ");

  const Platform platform = MakeSimPlatform(state);
  const int status = RunCorvel(platform);

  WriteAll(STDOUT_FILENO, state.output, state.outputSize);
  WriteAll(STDERR_FILENO, state.error, state.errorSize);
  const DATETIME& c = state.clock;
  char buffer[96];
  Text line = MakeText(buffer);
  Append(line, "clock ");
  AppendPadded(line, c.year, 4);
  const std::uint32_t fields[] = {c.month, c.day, c.hours, c.minutes, c.seconds, c.hundredths};
  const char separators[] = {'-', '-', ' ', ':', ':', '.'};
  for (std::size_t i = 0; i < 6; ++i) {
    Append(line, separators[i]);
    AppendPadded(line, fields[i], 2);
  }
  Append(line, " zone ");
  AppendSigned(line, c.timezone);
  Append(line, " writes ");
  AppendUnsigned(line, state.clockWrites);
  Append(line, '\n');
  WriteText(STDERR_FILENO, line);
  return status;
}

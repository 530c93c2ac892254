// corvel-tz: prints the TZ value, in corvel's grammar, for a zone of the
// system's time-zone database, or refuses with the reason; or runs corvel
// with the value for the system's zone as it stands (follow mode).
//
//   corvel-tz [--year[=WHEN]] [--] [NAME | PATH]
//   corvel-tz [NAME | PATH] --exec PROGRAM [ARGUMENT...]
//
// Exit status: 0 and the value on standard output; 1 when the zone cannot
// be written (for good, or for the year); 2 for a bad argument or a file
// that cannot be read or is not a TZif file; 64 for wrong usage. With
// --exec, PROGRAM's status, 2 when no value could be made (nothing run),
// 126 or 127 when PROGRAM could not be run. A failure is one line on
// standard error.
#include <cerrno>
#include <cstring>

#include "calendar/civil.h"
#include "platform/files.h"
#include "platform/process.h"
#include "report/text.h"
#include "tzif/convert.h"
#include "tzif/year_exact.h"

namespace {

constexpr char kVersionText[] = "corvel-tz 0.10\n";
constexpr char kUsageLine[] =
    "usage: corvel-tz [--year[=WHEN]] [NAME | PATH]\n"
    "       corvel-tz [NAME | PATH] --exec PROGRAM [ARGUMENT...]\n";
constexpr char kHelp[] =
    "Prints the TZ value for corvel of a zone of the time-zone database: the\n"
    "system's zone (/etc/localtime) without an argument, a zone by name such as\n"
    "Europe/Berlin (under $TZDIR or /usr/share/zoneinfo), or a TZif file by path.\n"
    "  --year[=WHEN]  a value exact for the local year that contains WHEN (UTC:\n"
    "                 YYYY-MM-DD[THH:MM[:SS]], or @SECONDS since 1970; default now)\n"
    "  --exec PROGRAM run PROGRAM with TZ set to the zone's value now (lasting, or\n"
    "                 exact for this year), unless TZ is set already\n"
    "Exit status: 0 printed, 1 not expressible, 2 bad argument or file, 64 usage.\n";
constexpr char kLocaltime[] = "/etc/localtime";
constexpr char kZoneDirectory[] = "/usr/share/zoneinfo";
constexpr int kExitBadInput = 2;
constexpr int kExitUsage = 64;
constexpr char kHint[] =
    "corvel-tz: corvel can follow this zone instead (no TZ in /etc/default/corvel), "
    "or take a value exact for one year: corvel-tz --year";

int Fail(int status, const char* subject, const char* reason) {
  WriteFailure("corvel-tz", subject, reason);
  return status;
}

int Usage(const char* what, const char* argument) {
  WriteFailure("corvel-tz", argument, what);
  WriteErrorText(kUsageLine, sizeof kUsageLine - 1);
  return kExitUsage;
}

// A name may not leave the zone directory: no ".." part.
bool IsSafeName(const char* name) {
  if (name[0] == '\0') {
    return false;
  }
  for (const char* part = name; *part != '\0';) {
    const char* end = std::strchr(part, '/');
    const std::size_t length =
        end == nullptr ? std::strlen(part) : static_cast<std::size_t>(end - part);
    if (length == 2 && part[0] == '.' && part[1] == '.') {
      return false;
    }
    if (end == nullptr) {
      break;
    }
    part = end + 1;
  }
  return true;
}

// Reads exactly count digits.
bool Digits(const char*& p, int count, std::int64_t& value) {
  value = 0;
  for (int i = 0; i < count; ++i, ++p) {
    if (*p < '0' || *p > '9') {
      return false;
    }
    value = value * 10 + (*p - '0');
  }
  return true;
}

// @SECONDS, or YYYY-MM-DD[(T| )HH:MM[:SS]][Z], in UTC.
bool ParseWhen(const char* text, std::int64_t& seconds) {
  const char* p = text;
  if (*p == '@') {
    ++p;
    const bool negative = *p == '-';
    if (negative) {
      ++p;
    }
    std::int64_t value = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p, ++digits) {
      if (digits == 15) {
        return false;
      }
      value = value * 10 + (*p - '0');
    }
    seconds = negative ? -value : value;
    return digits > 0 && *p == '\0';
  }
  std::int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!Digits(p, 4, year) || *p++ != '-' || !Digits(p, 2, month) || *p++ != '-' ||
      !Digits(p, 2, day)) {
    return false;
  }
  if (*p == 'T' || *p == ' ') {
    ++p;
    if (!Digits(p, 2, hour) || *p++ != ':' || !Digits(p, 2, minute)) {
      return false;
    }
    if (*p == ':' && (++p, !Digits(p, 2, second))) {
      return false;
    }
  }
  if (*p == 'Z') {
    ++p;
  }
  const CivilDate date{year, static_cast<std::uint32_t>(month), static_cast<std::uint32_t>(day)};
  if (*p != '\0' || !IsValidCivil(date) || hour > 23 || minute > 59 || second > 59) {
    return false;
  }
  seconds = DaysFromCivil(date) * 86400 + hour * 3600 + minute * 60 + second;
  return true;
}

// The zone's name for messages: the argument, or where /etc/localtime leads.
void ZoneName(const char* argument, Text& name) {
  if (argument != nullptr) {
    Append(name, argument);
    return;
  }
  char target[4096];
  if (ReadLinkTarget(kLocaltime, target, sizeof target) != 0) {
    Append(name, kLocaltime);
    return;
  }
  const char* inside = std::strstr(target, "zoneinfo/");
  Append(name, inside != nullptr ? inside + 9 : target);
}

// Prefixes a line with its journal priority when standard error goes to
// the journal, which reads "<N>" as one.
void WriteJournalLine(const char* priority, const char* text) {
  char buffer[768];
  Text line = MakeText(buffer);
  if (EnvironmentValue("JOURNAL_STREAM") != nullptr) {
    Append(line, priority);
  }
  Append(line, text);
  WriteErrorLine(line.data);
}

// One line: the zone, why it has no value, and that nothing was set.
int NotSet(const char* subject, const char* reason, const char* lasting = nullptr) {
  char buffer[600];
  Text line = MakeText(buffer);
  Append(line, "corvel-tz: ");
  Append(line, subject, 300);
  if (lasting != nullptr) {
    Append(line, ": cannot be followed");
  }
  Append(line, ": ");
  Append(line, reason);
  if (lasting != nullptr) {
    Append(line, " (and for good: ");
    Append(line, lasting);
    Append(line, ")");
  }
  Append(line, "; the time zone was not set");
  WriteJournalLine("<3>", line.data);
  return kExitBadInput;
}

// The TZ value pinned in the environment, or nullptr: follow the zone. An
// empty TZ pins nothing.
const char* PinnedValue() {
  const char* value = EnvironmentValue("TZ");
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

int Launch(const unsigned char* data, std::size_t size, const char* zoneName, char** program) {
  const char* pinned = PinnedValue();
  char assignmentBuffer[200];
  Text assignment = MakeText(assignmentBuffer);
  if (pinned == nullptr) {
    Append(assignment, "TZ=");
    char valueBuffer[160];
    Text value = MakeText(valueBuffer);
    const char* reason = nullptr;
    const std::int64_t now = NowUtcSeconds();
    int status = ConvertTzif(data, size, now, value, reason);
    if (status == 1) {
      const char* lasting = reason;
      value = MakeText(valueBuffer);
      status = YearExactTzif(data, size, now, value, reason);
      if (status == 1) {
        return NotSet(zoneName, reason, lasting);
      }
    }
    if (status != 0) {
      return NotSet(zoneName, reason);
    }
    Append(assignment, value.data);
  }

  const std::int32_t before = KernelZoneMinutesWest();
  int status = 0;
  const int error = RunProgram(program, pinned != nullptr ? nullptr : assignment.data, status);
  if (error != 0) {
    Fail(0, program[0], ErrorText(error));
    return error == ENOENT ? 127 : 126;
  }
  const std::int32_t after = KernelZoneMinutesWest();
  if (after != before) {
    char lineBuffer[600];
    Text line = MakeText(lineBuffer);
    Append(line, "corvel-tz: the kernel time zone changed from ");
    AppendOffset(line, before);
    Append(line, " to ");
    AppendOffset(line, after);
    Append(line, " (");
    if (pinned != nullptr) {
      Append(line, "TZ=");
      Append(line, pinned, 100);
    } else {
      Append(line, zoneName, 300);
    }
    Append(line, ")");
    WriteJournalLine("<5>", line.data);
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const char* argument = nullptr;
  bool year = false;
  std::int64_t when = 0;
  bool whenGiven = false;
  char** program = nullptr;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (!optionsEnded && (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0)) {
      const int failed = WriteStandardOutput(kUsageLine, sizeof kUsageLine - 1) != 0 ||
                         WriteStandardOutput(kHelp, sizeof kHelp - 1) != 0;
      return failed ? kExitBadInput : 0;
    }
    if (!optionsEnded && std::strcmp(a, "--version") == 0) {
      return WriteStandardOutput(kVersionText, sizeof kVersionText - 1) == 0 ? 0 : kExitBadInput;
    }
    if (!optionsEnded && std::strcmp(a, "--") == 0) {
      optionsEnded = true;
    } else if (!optionsEnded && std::strcmp(a, "--exec") == 0) {
      if (i + 1 >= argc) {
        return Usage("--exec needs a program", a);
      }
      program = argv + i + 1;
      break;
    } else if (!optionsEnded && std::strncmp(a, "--year", 6) == 0 &&
               (a[6] == '\0' || a[6] == '=')) {
      year = true;
      if (a[6] == '=') {
        if (!ParseWhen(a + 7, when)) {
          return Fail(kExitBadInput, a + 7,
                      "not an instant (YYYY-MM-DD[THH:MM[:SS]] in UTC, or @SECONDS)");
        }
        whenGiven = true;
      }
    } else if (!optionsEnded && a[0] == '-' && a[1] != '\0') {
      return Usage("unknown option", a);
    } else if (argument != nullptr) {
      return Usage("one zone name or path at most", a);
    } else {
      argument = a;
    }
  }
  if (program != nullptr && year) {
    return Usage("--year and --exec do not go together", "--exec");
  }
  if (program != nullptr && program[0][0] != '/') {
    return Usage("the program must be an absolute path", program[0]);
  }

  char pathBuffer[4096];
  Text path = MakeText(pathBuffer);
  if (argument == nullptr) {
    Append(path, kLocaltime);
  } else if (argument[0] == '/' ||
             (std::strchr(argument, '/') != nullptr && PathExists(argument))) {
    Append(path, argument);
  } else {
    if (!IsSafeName(argument)) {
      return Fail(kExitBadInput, argument, "not a zone name inside the zone directory");
    }
    const char* directory = EnvironmentValue("TZDIR");
    Append(path, directory != nullptr && directory[0] != '\0' ? directory : kZoneDirectory);
    Append(path, '/');
    Append(path, argument);
  }
  const char* subject = argument != nullptr ? argument : path.data;
  if (path.overflow) {
    return Fail(kExitBadInput, subject, "name too long");
  }

  static unsigned char data[1 << 20];  // the largest zone files are a few kilobytes
  std::size_t size = 0;
  const int readError = ReadWholeFile(path.data, reinterpret_cast<char*>(data), sizeof data, size);
  if (program != nullptr) {
    char nameBuffer[320];
    Text name = MakeText(nameBuffer);
    ZoneName(argument, name);
    if (readError != 0 && PinnedValue() == nullptr) {
      return NotSet(path.data, ErrorText(readError));
    }
    return Launch(data, size, name.data, program);
  }
  if (readError != 0) {
    return Fail(kExitBadInput, path.data, ErrorText(readError));
  }
  char valueBuffer[160];
  Text value = MakeText(valueBuffer);
  const char* reason = nullptr;
  const std::int64_t now = whenGiven ? when : NowUtcSeconds();
  const int status = year ? YearExactTzif(data, size, now, value, reason)
                          : ConvertTzif(data, size, now, value, reason);
  if (status == 1) {
    Fail(1, subject, reason);
    if (!year) {
      WriteErrorLine(kHint);
    }
    return 1;
  }
  if (status != 0) {
    return Fail(kExitBadInput, path.data, reason);
  }
  Append(value, '\n');
  if (value.overflow || WriteStandardOutput(value.data, value.size) != 0) {
    return Fail(kExitBadInput, subject, "cannot write the value");
  }
  return 0;
}

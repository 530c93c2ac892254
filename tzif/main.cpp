// corvel-tz: prints the TZ value, in corvel's grammar, for a zone of the
// system's time-zone database, or refuses with the reason; or runs corvel
// with the value for the system's zone as it stands (follow mode).
//
//   corvel-tz [--year[=WHEN] | --year WHEN] [--] [NAME | PATH]
//   corvel-tz [NAME | PATH] --exec PROGRAM [ARGUMENT...]
//
// Exit status: 0 and the value on standard output; 1 when the zone cannot
// be written (for good, or for the year); 2 for a bad argument or a file
// that cannot be read or is not a TZif file; 64 for wrong usage. With
// --exec, PROGRAM's status, 2 when no value could be made (nothing run),
// 126 or 127 when PROGRAM could not be run. A failure is one line on
// standard error.
#include <cstring>

#include "calendar/civil.h"
#include "launcher/launcher.h"
#include "platform/files.h"
#include "report/text.h"
#include "tzif/convert.h"
#include "tzif/year_exact.h"

namespace {

constexpr char kVersionText[] = "corvel-tz 0.10\n";
constexpr char kUsageLine[] =
    "usage: corvel-tz [--year[=WHEN]] [NAME | PATH]\n"
    "       corvel-tz [NAME | PATH] --exec PROGRAM [ARGUMENT...]\n"
    "       corvel-tz -h | --help | --version\n";
constexpr char kHelp[] =
    "Prints the TZ value for corvel of a zone of the time-zone database: the\n"
    "system's zone (/etc/localtime) without an argument, a zone by name such as\n"
    "Europe/Berlin (under $TZDIR or /usr/share/zoneinfo), or a TZif file by path.\n"
    "  --year[=WHEN]  a value exact for the local year that contains WHEN: a year\n"
    "                 (2027), YYYY-MM-DD[THH:MM[:SS]] in UTC, or @SECONDS since\n"
    "                 1970; default now\n"
    "  --exec PROGRAM run PROGRAM, an absolute path, with TZ set to the zone's value\n"
    "                 now (for good, or exact for this year). Without a zone, a TZ\n"
    "                 set in the environment is passed on instead\n"
    "Exit status: 0 printed, 1 not expressible, 2 bad argument or file, 64 usage.\n";
constexpr char kLocaltime[] = "/etc/localtime";
constexpr char kZoneDirectory[] = "/usr/share/zoneinfo";
constexpr int kExitBadInput = 2;
constexpr int kExitUsage = 64;

int Fail(int status, const char* subject, const char* reason) {
  WriteFailure("corvel-tz", subject, reason);
  return status;
}

// Wrong usage: "corvel-tz: [ARGUMENT: ]WHAT", the usage lines, status 64.
int Usage(const char* what, const char* argument = nullptr) {
  char buffer[600];
  Text line = MakeText(buffer);
  Append(line, "corvel-tz: ");
  if (argument != nullptr) {
    Append(line, argument, 300);
    Append(line, ": ");
  }
  Append(line, what);
  WriteErrorLine(line.data);
  WriteErrorText(kUsageLine, sizeof kUsageLine - 1);
  return kExitUsage;
}

// After a refusal: what to do instead, for this zone.
void WriteRefusalHint(const char* argument) {
  char buffer[600];
  Text line = MakeText(buffer);
  Append(line,
         "corvel-tz: corvel can follow this zone instead (no TZ in /etc/default/corvel), "
         "or take a value exact for one year: corvel-tz --year");
  if (argument != nullptr) {
    Append(line, argument[0] == '-' ? " -- " : " ");
    Append(line, argument, 300);
  }
  WriteErrorLine(line.data);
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

// @SECONDS, YYYY-MM-DD[(T| )HH:MM[:SS]][Z] in UTC, or a bare year YYYY,
// which stands for its middle: inside the local year in every zone.
bool ParseWhen(const char* text, std::int64_t& seconds) {
  const char* p = text;
  if (std::int64_t year = 0; Digits(p, 4, year) && *p == '\0') {
    seconds = DaysFromCivil(CivilDate{year, 7, 1}) * 86400;
    return true;
  }
  p = text;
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
        return Usage("--exec needs a program");
      }
      program = argv + i + 1;
      break;
    } else if (!optionsEnded && std::strncmp(a, "--year", 6) == 0 &&
               (a[6] == '\0' || a[6] == '=')) {
      year = true;
      if (a[6] == '=') {
        if (!ParseWhen(a + 7, when)) {
          return Fail(kExitBadInput, a + 7,
                      "not a year or an instant (YYYY, YYYY-MM-DD[THH:MM[:SS]] in UTC, or "
                      "@SECONDS)");
        }
        whenGiven = true;
      } else if (i + 1 < argc && ParseWhen(argv[i + 1], when)) {
        // --year WHEN: a zone name never reads as a year or an instant.
        whenGiven = true;
        ++i;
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
    return Usage("--year and --exec do not go together");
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
    char name[320];
    FollowedZoneName(argument, kLocaltime, name, sizeof name);
    LaunchRequest request;
    request.data = data;
    request.size = size;
    request.readError = readError;
    request.path = path.data;
    request.zoneName = name;
    // A zone named on the command line wins over TZ in the environment.
    const char* pinned = EnvironmentValue("TZ");
    request.pinned =
        argument == nullptr && pinned != nullptr && pinned[0] != '\0' ? pinned : nullptr;
    request.program = program;
    return Launch(request);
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
      WriteRefusalHint(argument);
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

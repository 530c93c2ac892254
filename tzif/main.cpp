// corvel-tz: prints the TZ value, in corvel's grammar, for a zone of the
// system's time-zone database, or refuses with the reason; or runs corvel
// with the value for the system's zone as it stands (follow mode).
//
//   corvel-tz [--year[=WHEN] | --at[=WHEN]] [--] [NAME | PATH]
//   corvel-tz [NAME | PATH] --exec PROGRAM [ARGUMENT...]
//   corvel-tz --set [NAME | PATH]
//   corvel-tz [--year[=WHEN] | --at[=WHEN]] --posix VALUE
// A PATH may also hold one POSIX TZ line (OpenWrt's /etc/TZ).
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
#include "launcher/launcher.h"
#include "platform/files.h"
#include "platform/process.h"
#include "posix/posix_value.h"
#include "report/text.h"
#include "tzif/convert.h"
#include "tzif/moment.h"
#include "tzif/year_exact.h"
#include "tzspec/advice.h"

namespace {

constexpr char kVersionText[] = "corvel-tz 0.10\n";
constexpr char kUsageLine[] =
    "usage: corvel-tz [--year[=WHEN] | --at[=WHEN]] [NAME | PATH]\n"
    "       corvel-tz [NAME | PATH] --exec PROGRAM [ARGUMENT...]\n"
    "       corvel-tz --set [NAME | PATH]\n"
    "       corvel-tz [--year[=WHEN] | --at[=WHEN]] --posix VALUE\n"
    "       corvel-tz -h | --help | --version\n";
constexpr char kHelp[] =
    "Prints the TZ value for corvel of a zone of the time-zone database: the\n"
    "system's zone (/etc/localtime) without an argument, a zone by name such as\n"
    "Europe/Berlin (under $TZDIR or /usr/share/zoneinfo), or a TZif file by path.\n"
    "  --year[=WHEN]  a value exact for the local year that contains WHEN: a year\n"
    "                 (2027), YYYY-MM-DD[THH:MM[:SS]] in UTC, or @SECONDS since\n"
    "                 1970; default now\n"
    "  --at[=WHEN]    the value follow mode uses at WHEN (same forms; default now):\n"
    "                 for good, else for the year, else until the next change\n"
    "  --exec PROGRAM run PROGRAM, an absolute path, with TZ set to the zone's value\n"
    "                 now (as --at). Without a zone, a TZ set in the environment is\n"
    "                 passed on instead\n"
    "  --set          set the kernel zone of this moment without running corvel\n"
    "                 (early boot); needs the right to set the clock's zone\n"
    "  --posix VALUE  convert a POSIX TZ value (CET-1CEST,M3.5.0,M10.5.0/3), as a\n"
    "                 file holding one such line (OpenWrt's /etc/TZ) is\n"
    "Without /etc/localtime the system's zone is UTC, as for the C library.\n"
    "Exit status: 0 printed, 1 not expressible (--set: not set), 2 bad argument\n"
    "or file, 64 usage.\n";
constexpr char kLocaltime[] = "/etc/localtime";

// The system's zone file: /etc/localtime, or for tests an absolute path in
// CORVEL_LOCALTIME, as the generator reads it.
const char* LocaltimePath() {
  const char* path = EnvironmentValue("CORVEL_LOCALTIME");
  return path != nullptr && path[0] == '/' ? path : kLocaltime;
}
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

// A word as a shell reads it back: as it is when nothing in it is special.
void AppendShellWord(Text& line, const char* word) {
  bool plain = word[0] != '\0';
  for (const char* p = word; *p != '\0'; ++p) {
    const char c = *p;
    plain = plain && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      std::strchr("/._,:+-=@%", c) != nullptr);
  }
  if (plain) {
    Append(line, word, 300);
  } else {
    AppendShellQuoted(line, word, 300);
  }
}

// After a refusal of a POSIX value (a file such as /etc/TZ, or --posix):
// follow mode reads the value as it is, and a router's crontab line does
// just that; --at and --year print what it uses.
void WritePosixRefusalHint(const char* file, const char* posix) {
  char formBuffer[420];
  Text form = MakeText(formBuffer);
  if (posix != nullptr) {
    Append(form, "--posix ");
    AppendShellWord(form, posix);
  } else {
    AppendShellWord(form, file);
  }
  char buffer[1200];
  Text line = MakeText(buffer);
  Append(line, "corvel-tz: corvel can still follow this value: corvel-tz --at ");
  Append(line, form.data);
  Append(line, " prints the value of this moment and corvel-tz --year ");
  Append(line, form.data);
  Append(line, " one exact for the year; ");
  Append(line, posix != nullptr ? "corvel-tz " : "the crontab line, corvel-tz ");
  Append(line, form.data);
  Append(line, posix != nullptr ? " --exec /usr/sbin/corvel follows it, as a router's crontab "
                                  "line follows /etc/TZ"
                                : " --exec /usr/sbin/corvel, already follows it");
  WriteErrorLine(line.data);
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

enum class Mode { ForGood, Year, At, Exec, Set };

// The system's zone file is missing (not a link to nothing): UTC.
bool NoZoneFile(const char* argument, int readError) {
  char target[4096];
  return argument == nullptr && readError == ENOENT &&
         ReadLinkTarget(LocaltimePath(), target, sizeof target) != 0;
}

int FailRead(const char* path, int error) {
  char buffer[600];
  Text reason = MakeText(buffer);
  AppendReadFailure(reason, path, error);
  return Fail(kExitBadInput, path, reason.data);
}

// --NAME or --NAME=WHEN, the instant parsed into when.
bool WhenOption(const char* a, const char* name, int& i, int argc, char** argv, bool& matched,
                std::int64_t& when, bool& whenGiven) {
  const std::size_t n = std::strlen(name);
  matched = std::strncmp(a, name, n) == 0 && (a[n] == '\0' || a[n] == '=');
  if (!matched) {
    return true;
  }
  if (a[n] == '=') {
    whenGiven = ParseWhen(a + n + 1, when);
    return whenGiven;
  }
  if (i + 1 < argc && ParseWhen(argv[i + 1], when)) {
    // NAME WHEN: a zone name never reads as a year or an instant.
    whenGiven = true;
    ++i;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const char* argument = nullptr;
  Mode mode = Mode::ForGood;
  std::int64_t when = 0;
  bool whenGiven = false;
  char** program = nullptr;
  const char* posix = nullptr;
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
    bool year = false;
    bool at = false;
    if (optionsEnded) {
      // names and paths only
    } else if (std::strcmp(a, "--") == 0) {
      optionsEnded = true;
      continue;
    } else if (std::strcmp(a, "--exec") == 0) {
      if (i + 1 >= argc) {
        return Usage("--exec needs a program");
      }
      if (mode != Mode::ForGood) {
        return Usage("--exec goes with no other option");
      }
      mode = Mode::Exec;
      program = argv + i + 1;
      break;
    } else if (std::strcmp(a, "--posix") == 0) {
      if (i + 1 >= argc) {
        return Usage("--posix needs a value");
      }
      posix = argv[++i];
      continue;
    } else if (std::strcmp(a, "--set") == 0) {
      if (mode != Mode::ForGood) {
        return Usage("--set goes with no other option");
      }
      mode = Mode::Set;
      continue;
    } else if (!WhenOption(a, "--year", i, argc, argv, year, when, whenGiven) ||
               !WhenOption(a, "--at", i, argc, argv, at, when, whenGiven)) {
      return Fail(kExitBadInput, std::strchr(a, '=') + 1,
                  "not a year or an instant (YYYY, YYYY-MM-DD[THH:MM[:SS]] in UTC, or "
                  "@SECONDS)");
    }
    if (year || at) {
      if (mode != Mode::ForGood) {
        return Usage("--year, --at, --exec and --set go one at a time");
      }
      mode = year ? Mode::Year : Mode::At;
    } else if (!optionsEnded && a[0] == '-' && a[1] != '\0') {
      return Usage("unknown option", a);
    } else if (argument != nullptr) {
      return Usage("one zone name or path at most", a);
    } else {
      argument = a;
    }
  }
  if (program != nullptr && program[0][0] != '/') {
    return Usage("the program must be an absolute path", program[0]);
  }
  if (posix != nullptr && argument != nullptr) {
    return Usage("a POSIX value or a zone, not both", argument);
  }

  char pathBuffer[4096];
  Text path = MakeText(pathBuffer);
  if (argument == nullptr) {
    Append(path, LocaltimePath());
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
  int readError = 0;
  const char* posixText = posix;
  std::size_t posixLength = posix != nullptr ? std::strlen(posix) : 0;
  bool empty = false;
  if (posix == nullptr) {
    readError = ReadWholeFile(path.data, reinterpret_cast<char*>(data), sizeof data, size);
    if (readError == 0 && !PosixLine(data, size, posixText, posixLength)) {
      posixText = nullptr;
    }
    empty = readError == 0 && IsBlankFile(data, size);
  } else {
    subject = posix;
  }
  const bool utc = posix == nullptr && NoZoneFile(argument, readError);
  if (mode == Mode::Exec || mode == Mode::Set) {
    char name[320];
    FollowedZoneName(argument, LocaltimePath(), name, sizeof name);
    LaunchRequest request;
    request.data = data;
    request.size = size;
    request.readError = readError;
    request.utc = utc;
    request.posix = posixText;
    request.posixLength = posixLength;
    request.empty = empty;
    request.path = posix != nullptr ? "--posix" : path.data;
    request.zoneName = utc ? "UTC, no /etc/localtime" : name;
    // A zone named on the command line wins over TZ in the environment.
    const char* pinned = EnvironmentValue("TZ");
    request.pinned =
        argument == nullptr && pinned != nullptr && pinned[0] != '\0' ? pinned : nullptr;
    request.program = program;
    // systemd names the service's RuntimeDirectory=; by hand, the same place.
    const char* runtime = EnvironmentValue("RUNTIME_DIRECTORY");
    request.runtimeDirectory = runtime != nullptr && runtime[0] == '/' ? runtime : "/run/corvel";
    // Tests give the hooks a root of their own.
    const char* hooksRoot = EnvironmentValue("CORVEL_HOOKS_ROOT");
    request.hooksRoot = hooksRoot != nullptr && hooksRoot[0] == '/' ? hooksRoot : "";
    return Launch(request);
  }
  char valueBuffer[160];
  Text value = MakeText(valueBuffer);
  const char* reason = nullptr;
  const std::int64_t now = whenGiven ? when : NowUtcSeconds();
  int status = 0;
  if (utc) {
    AppendFixedZone(value, "UTC", 0);
  } else if (readError != 0) {
    return FailRead(path.data, readError);
  } else if (empty) {
    return Fail(kExitBadInput, path.data, "empty");
  } else if (posixText != nullptr) {
    status = mode == Mode::At
                 ? PosixMomentValue(posixText, posixLength, now, value, reason)
                 : PosixValue(posixText, posixLength, mode == Mode::Year, now, value, reason);
    if (status == 2) {
      char faultBuffer[120];
      Text fault = MakeText(faultBuffer);
      AppendPosixFault(fault, posixText, posixLength);
      WriteFailure("corvel-tz", subject, reason, fault.size > 0 ? fault.data : nullptr);
      return kExitBadInput;
    }
  } else if (mode == Mode::At) {
    MomentKind kind = MomentKind::ForGood;
    status = MomentValueTzif(data, size, now, value, kind, reason);
  } else {
    status = mode == Mode::Year ? YearExactTzif(data, size, now, value, reason)
                                : ConvertTzif(data, size, now, value, reason);
  }
  if (status == 1) {
    Fail(1, subject, reason);
    if (mode == Mode::ForGood && posixText != nullptr) {
      WritePosixRefusalHint(path.data, posix);
    } else if (mode == Mode::ForGood) {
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

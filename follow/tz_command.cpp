// SPDX-License-Identifier: MIT
#include "follow/tz_command.h"

#include <algorithm>
#include <cstring>

#include "base/text.h"
#include "calendar/civil.h"
#include "calendar/date_text.h"
#include "follow/instant.h"
#include "follow/launcher.h"
#include "follow/watch.h"
#include "host/diagnostics.h"
#include "host/files.h"
#include "host/kernel_zone.h"
#include "tz/advice.h"
#include "tz/convert.h"
#include "tz/grammar.h"
#include "tz/moment.h"
#include "tz/posix_value.h"
#include "tz/year_exact.h"
#include "zone/zone.h"

namespace {

// After a refusal of a POSIX value (a file such as /etc/TZ, or --posix):
// follow mode reads the value as it is, the resident mode where no systemd
// runs a timer; --at and --year print what it uses.
void SayPosixRefusalHint(const Host& host, const char* file, const char* posix) {
  char formBuffer[420];
  Text form = MakeText(formBuffer);
  if (posix != nullptr) {
    Append(form, "--posix ");
    AppendShellWord(form, posix, kShownValue);
  } else {
    AppendShellWord(form, file, kShownValue);
  }
  const bool timer = SystemdRuns(host);
  char buffer[1200];
  Text line = MakeText(buffer);
  Append(line, "corvel can still follow this value: corvel-tz --at ");
  Append(line, form.data);
  Append(line, " prints the value of this moment and corvel-tz --year ");
  Append(line, form.data);
  Append(line, " one exact for the year; ");
  Append(line, timer ? "corvel-tz " : "the resident mode, corvel-tz ");
  Append(line, form.data);
  Append(line, timer ? " --exec /usr/sbin/corvel follows it at each run"
                     : " --watch /usr/sbin/corvel, follows it at each change of offset");
  HostFail(host, nullptr, line.data);
}

// After a refusal: what to do instead, for this zone.
void SayRefusalHint(const Host& host, const char* argument) {
  char buffer[kMessageSize];
  Text line = MakeText(buffer);
  Append(line,
         "corvel can follow this zone instead (no TZ in /etc/default/corvel), "
         "or take a value exact for one year: corvel-tz --year");
  if (argument != nullptr) {
    Append(line, argument[0] == '-' ? " -- " : " ");
    AppendShellWord(line, argument, kShownValue);
  }
  HostFail(host, nullptr, line.data);
}

// Whether a word is meant as a WHEN, parsed or not: it begins with a digit,
// '@' or a sign and a digit, or is one of date(1)'s words for a day. No
// zone name or path looks so, so such a word after --at or --year is never
// taken for the zone.
bool LooksLikeWhen(const char* word) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (digit(word[0]) || word[0] == '@' || ((word[0] == '+' || word[0] == '-') && digit(word[1]))) {
    return true;
  }
  constexpr const char* kDays[] = {"now", "today", "tomorrow", "yesterday"};
  return std::ranges::any_of(kDays,
                             [word](const char* day) { return std::strcmp(word, day) == 0; });
}

// --NAME or --NAME=WHEN, the instant parsed into the request; the next
// word is the WHEN when it parses as one. nullptr, or the text that should
// have been a WHEN and is none.
const char* WhenOption(const char* a, const char* name, int& i, int argc, char** argv,
                       bool& matched, TzRequest& request) {
  const std::size_t n = std::strlen(name);
  matched = std::strncmp(a, name, n) == 0 && (a[n] == '\0' || a[n] == '=');
  if (!matched) {
    return nullptr;
  }
  if (a[n] == '=') {
    request.whenGiven = ParseWhen(a + n + 1, request.when);
    return request.whenGiven ? nullptr : a + n + 1;
  }
  const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
  if (next == nullptr) {
    return nullptr;
  }
  if (ParseWhen(next, request.when)) {
    // NAME WHEN: a zone name never reads as a year or an instant.
    request.whenGiven = true;
    ++i;
    return nullptr;
  }
  return LooksLikeWhen(next) ? next : nullptr;
}

// A command line refused, and its status.
int Refused(const Host& host, const char* what, const char* argument = nullptr) {
  HostSayUsage(host, kTzUsage, what, argument);
  return kExitUsage;
}

bool IsOption(const char* a, const char* name) {
  return std::strcmp(a, name) == 0;
}

// The value printed by --year, --at or without either: 0, or the status of
// the failure said.
int PrintValue(const Host& host, const TzRequest& request, const Zone& zone) {
  char valueBuffer[160];
  Text value = MakeText(valueBuffer);
  const UtcTime now = request.whenGiven ? request.when : NowUtc(host);
  Fault fault = zone.fault;
  if (zone.form == ZoneForm::Utc) {
    AppendFixedZone(value, "UTC", UtcOffset{});
  } else if (zone.form == ZoneForm::Posix) {
    fault = request.mode == TzMode::At
                ? PosixMomentValue(zone.line, zone.lineLength, now, value)
                : PosixValue(zone.line, zone.lineLength, request.mode == TzMode::Year, now, value);
  } else if (zone.form == ZoneForm::File && request.mode == TzMode::At) {
    MomentKind kind = MomentKind::ForGood;
    fault = MomentValueTzif(zone.file, now, value, kind);
  } else if (zone.form == ZoneForm::File) {
    fault = request.mode == TzMode::Year ? YearExactTzif(zone.file, now, value)
                                         : ConvertTzif(zone.file, now, value);
  }
  if (fault.kind == ValueFault::NotExpressible) {
    HostFail(host, zone.subject, fault.reason);
    if (request.mode == TzMode::ForGood && zone.form == ZoneForm::Posix) {
      SayPosixRefusalHint(host, zone.path, request.posix);
    } else if (request.mode == TzMode::ForGood) {
      SayRefusalHint(host, request.argument);
    }
    return kExitNotExpressible;
  }
  if (zone.form == ZoneForm::None) {
    char buffer[kMessageSize];
    Text why = MakeText(buffer);
    AppendZoneFault(why, zone);
    return HostFailWith(host, kExitBadInput,
                        fault.kind == ValueFault::NotPosix ? zone.subject : zone.path, why.data);
  }
  if (Failed(fault)) {
    return HostFailWith(host, kExitBadInput, zone.path, fault.reason);
  }
  // A value the kernel would refuse is no value for it, as corvel refuses
  // to set it.
  if (ZoneSpec spec; ParseZoneSpec(value.data, spec) && !WithinKernelRange(spec)) {
    HostFail(host, zone.subject, "beyond the kernel's 15 hours from UTC; no value");
    return kExitNotExpressible;
  }
  Append(value, '\n');
  if (value.overflow) {
    return HostFailWith(host, kExitBadInput, zone.subject, kValueTooLong);
  }
  if (const int error = host.writeOutput(host.self, value.data, value.size); error != 0) {
    return HostFailWith(host, kExitOutputFailed, "standard output", "write error",
                        ErrorText(error));
  }
  return 0;
}

// What --exec, --set and each round of --watch follow: the zone named on
// the command line, else TZ in the environment (a TZ that names a zone,
// TZ=Etc/GMT+5, is that zone), else the system's.
ZoneChoice ChoiceFor(const Host& host, const TzRequest& request) {
  ZoneChoice choice;
  choice.argument = request.argument;
  choice.posix = request.posix;
  choice.pinned = host.environment(host.self, "TZ");
  return choice;
}

LaunchRequest LaunchFor(const Host& host, const TzRequest& request) {
  LaunchRequest launch;
  launch.program = request.program;
  launch.runtimeDirectory = RuntimeDirectory(host, launch.runtimeFault);
  return launch;
}

}  // namespace

namespace {

// The instants a WHEN may name: the years YYYY can write, 0001 to 9999.
constexpr std::int64_t kEarliestWhen = DaysFromCivil(CivilDate{1, 1, 1}) * kSecondsPerDay;
constexpr std::int64_t kLatestWhen = DaysFromCivil(CivilDate{10000, 1, 1}) * kSecondsPerDay - 1;

}  // namespace

bool ParseWhen(const char* text, UtcTime& when) {
  const char* p = text;
  std::int64_t year = 0;
  int digits = 0;
  std::int64_t seconds = 0;
  for (; *p >= '0' && *p <= '9' && digits < 5; ++p, ++digits) {
    year = year * 10 + (*p - '0');
  }
  CivilTime t;
  if (digits == 4 && *p == '\0') {
    seconds = DaysFromCivil(CivilDate{year, 7, 1}) * kSecondsPerDay;
  } else if (text[0] == '@') {
    p = text + 1;
    const bool negative = *p == '-';
    if (negative) {
      ++p;
    }
    unsigned long long value = 0;
    const char* end = ParseUnsigned(p, value);
    // Fifteen digits at most: no overflow here.
    if (end == nullptr || *end != '\0' || end - p > 15) {
      return false;
    }
    seconds = negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
  } else if (ParseCivilTime(text, DateTimeSyntax{false, true, false, true}, t)) {
    seconds = UtcOfCivilTime(t).seconds;
  } else {
    return false;
  }
  // The years a WHEN may name, so that no sum with an offset or a span can
  // overflow.
  if (seconds < kEarliestWhen || seconds > kLatestWhen) {
    return false;
  }
  when = UtcTime{seconds};
  return true;
}

namespace {

// The command line as it is read, word by word.
struct ArgumentScan {
  int argc = 0;
  char** argv = nullptr;
  int i = 1;  // the word being read
  bool optionsEnded = false;
  const char* form = nullptr;  // --json or --prometheus, for --status
  int status = 0;              // a refusal's, once said
};

// What a word did: read, the program's words follow it, the command is
// known (help, version), or the line was refused (status said).
enum class Step { Next, ProgramFollows, Answered, Refused };

Step Refuse(const Host& host, ArgumentScan& s, const char* what, const char* argument = nullptr) {
  s.status = Refused(host, what, argument);
  return Step::Refused;
}

// --exec PROGRAM or --watch PROGRAM: every word after is the program's.
Step TakeProgram(const Host& host, ArgumentScan& s, TzRequest& request, bool watch) {
  if (s.i + 1 >= s.argc) {
    return Refuse(host, s, watch ? "--watch needs a program" : "--exec needs a program");
  }
  if (request.mode != TzMode::ForGood) {
    return Refuse(host, s,
                  watch ? "--watch goes with no other option" : "--exec goes with no other option");
  }
  request.mode = watch ? TzMode::Watch : TzMode::Exec;
  request.program = s.argv + s.i + 1;
  return Step::ProgramFollows;
}

// --set, --status or --check: a mode that goes with no other.
Step TakeMode(const Host& host, ArgumentScan& s, TzRequest& request, const char* a) {
  if (request.mode != TzMode::ForGood) {
    char message[64];
    Text said = MakeText(message);
    Append(said, a);
    Append(said, " goes with no other option");
    return Refuse(host, s, said.data);
  }
  request.mode = IsOption(a, "--set")      ? TzMode::Set
                 : IsOption(a, "--status") ? TzMode::Status
                                           : TzMode::Check;
  return Step::Next;
}

// --year[=WHEN] or --at[=WHEN], a's when matched is set.
Step TakeWhen(const Host& host, ArgumentScan& s, TzRequest& request, const char* a, bool& matched) {
  bool year = false;
  bool at = false;
  if (const char* bad = WhenOption(a, "--year", s.i, s.argc, s.argv, year, request);
      bad != nullptr ||
      (bad = WhenOption(a, "--at", s.i, s.argc, s.argv, at, request)) != nullptr) {
    s.status =
        HostFailWith(host, kExitBadInput, bad,
                     "not a WHEN: YYYY, YYYY-MM-DD[THH:MM[:SS]] (UTC) or @SECONDS, 0001 to 9999");
    return Step::Refused;
  }
  matched = year || at;
  if (!matched) {
    return Step::Next;
  }
  if (request.mode != TzMode::ForGood) {
    return Refuse(host, s,
                  "--year, --at, --exec, --watch, --set, --status and --check go one at a time");
  }
  request.mode = year ? TzMode::Year : TzMode::At;
  return Step::Next;
}

// A word that is no option: the zone's name or path, one at most.
Step TakeZone(const Host& host, ArgumentScan& s, TzRequest& request, const char* a) {
  if (request.argument != nullptr) {
    return Refuse(host, s, "one zone name or path at most", a);
  }
  request.argument = a;
  return Step::Next;
}

Step TakeWord(const Host& host, ArgumentScan& s, TzRequest& request) {
  const char* a = s.argv[s.i];
  if (s.optionsEnded) {
    return TakeZone(host, s, request, a);
  }
  if (IsOption(a, "--help") || IsOption(a, "-h") || IsOption(a, "--version")) {
    request.mode = IsOption(a, "--version") ? TzMode::Version : TzMode::Help;
    return Step::Answered;
  }
  if (IsOption(a, "--")) {
    s.optionsEnded = true;
    return Step::Next;
  }
  if (IsOption(a, "--exec") || IsOption(a, "--watch")) {
    return TakeProgram(host, s, request, IsOption(a, "--watch"));
  }
  if (IsOption(a, "--posix")) {
    if (s.i + 1 >= s.argc) {
      return Refuse(host, s, "--posix needs a value");
    }
    request.posix = s.argv[++s.i];
    return Step::Next;
  }
  if (IsOption(a, "--set") || IsOption(a, "--status") || IsOption(a, "--check")) {
    return TakeMode(host, s, request, a);
  }
  if (IsOption(a, "--json") || IsOption(a, "--prometheus")) {
    if (s.form != nullptr) {
      return Refuse(host, s, "one of --json and --prometheus at most", a);
    }
    s.form = a;
    return Step::Next;
  }
  bool when = false;
  if (const Step step = TakeWhen(host, s, request, a, when); step != Step::Next || when) {
    return step;
  }
  if (a[0] == '-' && a[1] != '\0') {
    return Refuse(host, s, "unknown option", a);
  }
  return TakeZone(host, s, request, a);
}

// What goes with what, once every word is read.
int CheckTogether(const Host& host, const ArgumentScan& s, TzRequest& request) {
  if (s.form != nullptr && request.mode != TzMode::Status) {
    return Refused(host, "goes with --status alone", s.form);
  }
  if (s.form != nullptr) {
    request.mode = IsOption(s.form, "--json") ? TzMode::StatusJson : TzMode::StatusPrometheus;
  }
  if (request.program != nullptr && request.program[0][0] != '/') {
    return Refused(host, "the program must be an absolute path", request.program[0]);
  }
  if (request.mode == TzMode::Watch && request.posix != nullptr) {
    return Refused(host, "--watch follows a zone or a file, not --posix");
  }
  if (request.posix != nullptr && request.argument != nullptr) {
    return Refused(host, "a POSIX value or a zone, not both", request.argument);
  }
  return 0;
}

}  // namespace

int ParseTzArguments(const Host& host, int argc, char** argv, TzRequest& request) {
  ArgumentScan s;
  s.argc = argc;
  s.argv = argv;
  for (; s.i < argc; ++s.i) {
    switch (TakeWord(host, s, request)) {
      case Step::Next:
        continue;
      case Step::Answered:
        return 0;
      case Step::Refused:
        return s.status;
      case Step::ProgramFollows:
        return CheckTogether(host, s, request);
    }
  }
  return CheckTogether(host, s, request);
}

int RunTzRequest(const Host& host, const TzRequest& request) {
  if (request.mode == TzMode::Watch) {
    WatchRequest watch;
    watch.choice = ChoiceFor(host, request);
    watch.launch = LaunchFor(host, request);
    return Watch(host, watch);
  }
  const bool launches = request.mode == TzMode::Exec || request.mode == TzMode::Set;
  ZoneChoice choice;
  if (launches) {
    choice = ChoiceFor(host, request);
  } else {
    choice.argument = request.argument;
    choice.posix = request.posix;
  }
  Zone zone;
  if (const OpenFailure failure = OpenZone(host, choice, zone); failure != OpenFailure::None) {
    return HostFailWith(host, kExitBadInput, PartsOf(zone, failure));
  }
  if (!launches) {
    return PrintValue(host, request, zone);
  }
  LaunchRequest launch = LaunchFor(host, request);
  launch.zone = &zone;
  // Started just before a change: its zone at its instant, which the
  // launch then finds right and reports as the change.
  Change change;
  std::int32_t before = 0;
  const UtcTime now = NowUtc(host);
  if (request.mode == TzMode::Exec && NextChange(zone, now, kInstantWindow, change)) {
    // The zone of this moment first, when the field holds another: the
    // clock may have been stepped to just before the change.
    std::int32_t zoneNow = 0;
    std::int32_t field = 0;
    if (ZoneOffsetAt(zone, now, zoneNow) &&
        (host.readZone(host.self, field) != 0 || field != zoneNow)) {
      (void)Launch(host, launch);
    }
    switch (WaitForInstant(host, change)) {
      case InstantWait::Reached:
        // A refusal is said by the launch below, which writes again.
        if (WriteChangeZone(host, change, before) == 0) {
          launch.zoneBefore = &before;
        }
        break;
      case InstantWait::Stopped:
        return kExitOk;
      case InstantWait::Abandoned:
      case InstantWait::Failed:
        break;
    }
  }
  return Launch(host, launch).status;
}

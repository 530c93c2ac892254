// corvel-generator: a systemd generator that schedules corvel.timer at every
// change of the kernel zone of the next ten years.
//
// With a TZ value in /etc/default/corvel (or the file CORVEL_DEFAULTS
// names), the instants are its summer-time transitions. Without one (the
// file absent, or no TZ in it) corvel follows the system's zone, and they are
// the changes of offset that /etc/localtime's zone file gives: its listed
// transitions, then its rules.
//
// systemd runs it with three output directories (normal, early, late) at
// boot and at every daemon-reload; the drop-in goes into the normal one.
// Nothing to schedule is no failure: a TZ in error, a zone file that cannot
// be read (one line to the kernel log, or standard error by hand), disabled
// rules or a fixed zone all end with status 0 and no drop-in. A generator
// never holds up a boot.
//
// corvel-generator --stale [DIR] tells whether the drop-in in DIR (default
// /run/systemd/generator) is out of date: status 0 when a daemon-reload
// would change the schedule, 1 when not. corvel-reschedule.service reloads
// only then.
#include <cerrno>
#include <cstring>

#include "generator/defaults_file.h"
#include "generator/schedule.h"
#include "platform/files.h"
#include "platform/process.h"
#include "posix/posix_value.h"
#include "report/text.h"
#include "tzif/changes.h"
#include "tzspec/advice.h"
#include "tzspec/tzspec.h"

namespace {

constexpr char kProgram[] = "corvel-generator";
constexpr char kVersionText[] = "corvel-generator 0.10\n";
constexpr char kUsageLine[] =
    "usage: corvel-generator NORMAL-DIR [EARLY-DIR LATE-DIR]\n"
    "       corvel-generator --stale [DIR]\n"
    "       corvel-generator -h | --help | --version\n";
constexpr char kHelp[] =
    "A systemd generator: writes corvel.timer.d/corvel-generator.conf into\n"
    "NORMAL-DIR with one OnCalendar= line for every change of the kernel zone of\n"
    "the next ten years, from the TZ value in /etc/default/corvel or, without\n"
    "one, from the system's zone (/etc/localtime).\n"
    "  --stale [DIR]  status 0 when the drop-in in DIR (default\n"
    "                 /run/systemd/generator) differs from what it would write now\n"
    "Exit status: 0 done, also with nothing to schedule; 1 the drop-in cannot be\n"
    "written (--stale: up to date); 64 usage.\n";
constexpr char kDefaultsPath[] = "/etc/default/corvel";
constexpr char kLocaltime[] = "/etc/localtime";
constexpr char kRunDirectory[] = "/run/systemd/generator";
constexpr char kDropInDirectory[] = "corvel.timer.d";
constexpr char kDropInName[] = "corvel-generator.conf";
constexpr int kExitUsage = 64;

// Under systemd, standard error goes nowhere: the line goes to the kernel
// log, which the journal reads. By hand it goes to standard error.
void Complain(const char* path, const char* what, const char* detail = nullptr) {
  if (EnvironmentValue("SYSTEMD_SCOPE") != nullptr &&
      LogFailureToKernel(kProgram, path, what, detail) == 0) {
    return;
  }
  WriteFailure(kProgram, path, what, detail);
}

// A line that reports, not warns: to the kernel log as a notice under
// systemd, else to standard error.
void Note(const char* path, const char* what) {
  char buffer[700];
  Text line = MakeText(buffer);
  Append(line, path);
  Append(line, ": ");
  Append(line, what);
  if (EnvironmentValue("SYSTEMD_SCOPE") != nullptr &&
      WriteKernelLogLine(kKernelLogNotice, kProgram, line.data) == 0) {
    return;
  }
  WriteFailure(kProgram, path, what);
}

// The kernel takes a zone of at most 15 hours either way.
bool WithinKernelRange(const ZoneSpec& spec) {
  constexpr std::int32_t kLimit = 900;
  const std::int32_t summer = spec.baseOffset - spec.summerShift;
  return spec.baseOffset >= -kLimit && spec.baseOffset <= kLimit && summer >= -kLimit &&
         summer <= kLimit;
}

bool SameRule(const TransitionRule& a, const TransitionRule& b) {
  return a.month == b.month && a.week == b.week && a.day == b.day && a.seconds == b.seconds;
}

bool SameZone(const ZoneSpec& a, const ZoneSpec& b) {
  return a.baseOffset == b.baseOffset && a.summerShift == b.summerShift &&
         SameRule(a.startRule, b.startRule) && SameRule(a.endRule, b.endRule);
}

// Wrong usage: "corvel-generator: [ARGUMENT: ]WHAT", the usage lines, 64.
int Usage(const char* what, const char* argument = nullptr) {
  if (argument != nullptr) {
    WriteFailure(kProgram, argument, what);
  } else {
    char buffer[300];
    Text line = MakeText(buffer);
    Append(line, kProgram);
    Append(line, ": ");
    Append(line, what);
    WriteErrorLine(line.data);
  }
  WriteErrorText(kUsageLine, sizeof kUsageLine - 1);
  return kExitUsage;
}

bool IsSafePath(const char* path) {
  if (path[0] != '/') {
    return false;
  }
  for (const char* p = path; *p != '\0'; ++p) {
    if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7f) {
      return false;
    }
  }
  return true;
}

// A path from the environment, or the default; nullptr when it is unsafe.
const char* PathSetting(const char* name, const char* fallback) {
  const char* path = EnvironmentValue(name);
  if (path == nullptr || path[0] == '\0') {
    return fallback;
  }
  if (!IsSafePath(path)) {
    WriteFailure(kProgram, name, "must be an absolute path");
    return nullptr;
  }
  return path;
}

// The schedule in force now. False when there is nothing to schedule (said).
bool MakeSchedule(const CalendarTime& now, std::int64_t nowSeconds, Schedule& schedule,
                  Text& what) {
  const char* defaults = PathSetting("CORVEL_DEFAULTS", kDefaultsPath);
  const char* localtime = PathSetting("CORVEL_LOCALTIME", kLocaltime);
  if (defaults == nullptr || localtime == nullptr) {
    return false;
  }
  static char file[65536];
  std::size_t size = 0;
  if (const int error = ReadWholeFile(defaults, file, sizeof file, size); error != 0) {
    if (error != ENOENT) {
      Complain(defaults, "nothing scheduled", ErrorText(error));
      return false;
    }
    size = 0;
  }
  char valueBuffer[256];
  Text value = MakeText(valueBuffer);
  if (FindAssignment(file, size, "TZ", value) && value.size > 0) {
    char convertedBuffer[160];
    Text converted = MakeText(convertedBuffer);
    const char* reason = nullptr;
    const PinnedKind kind = ReadPinned(value.data, nowSeconds, converted, reason);
    if (kind == PinnedKind::Invalid) {
      char lineBuffer[600];
      Text line = MakeText(lineBuffer);
      AppendValueProblem(line, value.data);
      Append(line, "; nothing scheduled; ");
      AppendValueNextStep(line, value.data, nowSeconds);
      Complain(defaults, line.data);
      return false;
    }
    if (kind == PinnedKind::CannotSay) {
      char lineBuffer[600];
      Text line = MakeText(lineBuffer);
      Append(line, "TZ=");
      Append(line, value.data, 100);
      Append(line, ": a POSIX value corvel cannot say (");
      Append(line, reason);
      Append(line, "); nothing scheduled");
      Complain(defaults, line.data);
      return false;
    }
    ZoneSpec spec;
    const bool own = kind == PinnedKind::Own;
    if (!ParseZoneSpecQuietly(own ? value.data : converted.data, spec)) {
      return false;  // a converted value always parses
    }
    if (!WithinKernelRange(spec)) {
      char lineBuffer[600];
      Text line = MakeText(lineBuffer);
      Append(line, "TZ=");
      Append(line, value.data, 100);
      Append(line,
             ": a zone beyond 15 hours from UTC, which the kernel refuses; nothing scheduled");
      Complain(defaults, line.data);
      return false;
    }
    if (own) {
      ScheduleTransitions(spec, now, schedule);
    } else {
      // The C library's reading, said once when corvel's own would differ.
      ZoneSpec ownReading;
      if (!ParseZoneSpecQuietly(value.data, ownReading) || !SameZone(ownReading, spec)) {
        char lineBuffer[600];
        Text line = MakeText(lineBuffer);
        Append(line, "TZ=");
        Append(line, value.data, 100);
        Append(line, " is read as the C library reads it: ");
        Append(line, converted.data);
        Note(defaults, line.data);
      }
      PosixZone zone;
      OffsetChanges changes;
      const std::int64_t horizon = UtcSeconds(ScheduleHorizon(now)) + 60;
      if (!MakePosixZone(value.data, value.size, zone) ||
          !ZoneChanges(zone.file, &zone.tz, nowSeconds - nowSeconds % 60, horizon, changes)) {
        return false;
      }
      ScheduleChanges(changes, schedule);
    }
    Append(what, "TZ in ");
    Append(what, defaults);
    return true;
  }

  // No TZ: follow the system's zone.
  static unsigned char zone[1 << 20];
  if (const int error = ReadWholeFile(localtime, reinterpret_cast<char*>(zone), sizeof zone, size);
      error != 0) {
    char target[4096];
    const bool link = ReadLinkTarget(localtime, target, sizeof target) == 0;
    // No zone file at all is UTC, as the C library and systemd read it:
    // nothing ever changes. A link to nothing is a fault worth a line.
    if (error == ENOENT && !link) {
      return false;
    }
    Complain(localtime, "cannot follow the system zone; nothing scheduled",
             link && error == ENOENT ? "a link to a file that does not exist" : ErrorText(error));
    return false;
  }
  ZoneFile zoneFile;
  const char* reason = nullptr;
  if (!ReadZoneFile(zone, size, zoneFile, reason)) {
    Complain(localtime, "cannot follow the system zone; nothing scheduled", reason);
    return false;
  }
  OffsetChanges changes;
  const std::int64_t horizon = UtcSeconds(ScheduleHorizon(now)) + 60;
  if (!ZoneChanges(zoneFile.file, Footer(zoneFile), nowSeconds - nowSeconds % 60, horizon,
                   changes)) {
    Complain(localtime, "cannot follow the system zone; nothing scheduled", "too far ahead");
    return false;
  }
  ScheduleChanges(changes, schedule);
  Append(what, "the system zone, ");
  Append(what, localtime);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool stale = false;
  const char* directory = nullptr;
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    const bool failed = WriteStandardOutput(kUsageLine, sizeof kUsageLine - 1) != 0 ||
                        WriteStandardOutput(kHelp, sizeof kHelp - 1) != 0;
    return failed ? 1 : 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
    return WriteStandardOutput(kVersionText, sizeof kVersionText - 1) == 0 ? 0 : 1;
  }
  if (argc >= 2 && std::strcmp(argv[1], "--stale") == 0) {
    if (argc > 3) {
      return Usage("--stale takes one directory at most", argv[3]);
    }
    stale = true;
    directory = argc == 3 ? argv[2] : kRunDirectory;
  } else {
    for (int i = 1; i < argc; ++i) {
      if (argv[i][0] == '-') {
        return Usage("unknown option", argv[i]);
      }
    }
    if (argc != 2 && argc != 4) {
      return Usage("one or three output directories");
    }
    directory = argv[1];
  }

  const std::int64_t nowSeconds = NowUtcSeconds();
  const CalendarTime now = UtcMoment(nowSeconds);
  Schedule schedule;
  char whatBuffer[4200];
  Text what = MakeText(whatBuffer);
  if (!MakeSchedule(now, nowSeconds, schedule, what)) {
    schedule.count = 0;
  }

  char dirBuffer[4096];
  Text dir = MakeText(dirBuffer);
  Append(dir, directory);
  Append(dir, '/');
  Append(dir, kDropInDirectory);
  if (stale) {
    char pathBuffer[4200];
    Text path = MakeText(pathBuffer);
    Append(path, dir.data);
    Append(path, '/');
    Append(path, kDropInName);
    static char written[65536];
    std::size_t size = 0;
    if (ReadWholeFile(path.data, written, sizeof written, size) != 0) {
      size = 0;
    }
    return ScheduleDiffers(written, size, schedule, now) ? 0 : 1;
  }
  if (schedule.count == 0) {
    return 0;  // disabled rules or a fixed zone: nothing changes
  }
  char dropInBuffer[8192];
  Text dropIn = MakeText(dropInBuffer);
  ComposeDropIn(schedule, what.data, dropIn);
  int error = dropIn.overflow || dir.overflow ? ENAMETOOLONG : MakeDirectory(dir.data);
  if (error == 0) {
    error = WriteWholeFile(dir.data, kDropInName, dropIn.data, dropIn.size);
  }
  if (error != 0) {
    Complain(dir.data, "cannot write the timer drop-in", ErrorText(error));
    return 1;
  }
  return 0;
}

// SPDX-License-Identifier: MIT
#include "schedule/generator_command.h"

#include <cerrno>

#include "calendar/instants.h"
#include "follow/zone_source.h"
#include "host/diagnostics.h"
#include "host/files.h"
#include "host/host.h"
#include "host/kernel_zone.h"
#include "host/process.h"
#include "host/settings.h"
#include "schedule/defaults_file.h"
#include "tz/advice.h"
#include "tz/changes.h"
#include "tz/grammar.h"
#include "tz/posix_value.h"

namespace {

constexpr char kDropInDirectory[] = "corvel.timer.d";
constexpr char kDropInName[] = "corvel-generator.conf";
constexpr char kEarlyTimer[] = "corvel-early.timer";
constexpr char kTimersWants[] = "timers.target.wants";

// Nothing scheduled, and why: a warning, never a failure of the boot.
void Complain(const Host& host, const char* path, const char* what, const char* detail = nullptr) {
  HostSay(host, Level::Warning, path, what, detail);
}

bool SameRule(const TransitionRule& a, const TransitionRule& b) {
  return a.month == b.month && a.week == b.week && a.day == b.day && a.seconds == b.seconds;
}

// "TZ=VALUE" and the rest of the line, as a complaint about the defaults.
void ComplainAboutValue(const Host& host, const char* defaults, const char* value, const char* rest,
                        const char* more = nullptr) {
  char buffer[kMessageSize];
  Text line = MakeText(buffer);
  AppendTzAssignment(line, value);
  Append(line, rest);
  if (more != nullptr) {
    Append(line, more);
    Append(line, "); nothing scheduled");
  }
  Complain(host, defaults, line.data);
}

// The schedule of the system's zone file. False when there is nothing to
// schedule (said when it is a fault).
bool ScheduleOfZoneFile(const Host& host, const char* localtime, UtcTime now, Schedule& schedule,
                        bool missingIsUtc) {
  const ZoneBuffer zone = SharedZoneBuffer();
  std::size_t size = 0;
  constexpr char kCannotFollow[] = "cannot follow the system zone; nothing scheduled";
  if (const int error = host.readFile(host.self, localtime, reinterpret_cast<char*>(zone.data),
                                      zone.capacity, size);
      error != 0) {
    char target[kPathSize];
    const bool link = host.readLink(host.self, localtime, target, sizeof target) == 0;
    // No zone file at all is UTC, as the C library and systemd read it:
    // nothing ever changes. A link to nothing, or a file named on purpose
    // (in CORVEL_LOCALTIME, or as the pinned zone) that is not there, is a
    // fault worth a line.
    if (error == ENOENT && !link && missingIsUtc) {
      return false;
    }
    Complain(host, localtime, kCannotFollow,
             link && error == ENOENT ? "a link to a file that does not exist" : ErrorText(error));
    return false;
  }
  ZoneFile zoneFile;
  if (const Fault fault = ReadZoneFile(zone.data, size, zoneFile); Failed(fault)) {
    Complain(host, localtime, kCannotFollow, fault.reason);
    return false;
  }
  OffsetChanges changes;
  const ScheduleSpan span = SpanFrom(now);
  if (!ZoneChanges(zoneFile.file, Footer(zoneFile), span.from, span.to, changes)) {
    Complain(host, localtime, kCannotFollow, "too far ahead");
    return false;
  }
  ScheduleChanges(changes, schedule);
  return true;
}

// The schedule of a TZ value from the defaults file. False when there is
// nothing to schedule (said).
bool ScheduleOfValue(const Host& host, const char* defaults, const Text& value, UtcTime now,
                     Schedule& schedule) {
  // A value that names a zone is that zone's file, as the service takes it.
  if (const char* zone = PinnedZone(host, value.data); zone != nullptr) {
    ZoneSource source;
    return ResolveZonePath(host, zone, source) == 0 &&
           ScheduleOfZoneFile(host, source.path, now, schedule, false);
  }
  char convertedBuffer[160];
  Text converted = MakeText(convertedBuffer);
  PinnedKind kind = PinnedKind::Own;
  const Fault fault = ReadPinned(value.data, now, converted, kind);
  if (fault.kind == ValueFault::NotPosix) {
    char lineBuffer[kMessageSize];
    Text line = MakeText(lineBuffer);
    const char* missingFrom = ZoneMissingFrom(host, ZoneNameOf(value.data));
    AppendValueProblem(line, value.data, missingFrom);
    Append(line, "; nothing scheduled; ");
    AppendValueNextStep(line, value.data, now, missingFrom);
    Complain(host, defaults, line.data);
    return false;
  }
  if (Failed(fault)) {
    ComplainAboutValue(host, defaults, value.data, ": a POSIX value corvel cannot say (",
                       fault.reason);
    return false;
  }
  ZoneSpec spec;
  const bool own = kind == PinnedKind::Own;
  if (!ParseZoneSpec(own ? value.data : converted.data, spec)) {
    return false;  // a converted value always parses
  }
  if (!WithinKernelRange(spec)) {
    ComplainAboutValue(
        host, defaults, value.data,
        ": a zone beyond 15 hours from UTC, which the kernel refuses; nothing scheduled");
    return false;
  }
  if (own) {
    ScheduleOfSpec(spec, now, schedule);
    return true;
  }
  // The C library's reading, said once when corvel's own would differ.
  ZoneSpec ownReading;
  if (!ParseZoneSpec(value.data, ownReading) || !SameZone(ownReading, spec)) {
    char lineBuffer[kMessageSize];
    Text line = MakeText(lineBuffer);
    AppendTzAssignment(line, value.data);
    Append(line, " is read as the C library reads it: ");
    Append(line, converted.data);
    HostSay(host, Level::Notice, defaults, line.data);
  }
  PosixZone zone;
  OffsetChanges changes;
  const ScheduleSpan span = SpanFrom(now);
  if (!MakePosixZone(value.data, value.size, zone) ||
      !ZoneChanges(zone.file, &zone.tz, span.from, span.to, changes)) {
    return false;
  }
  ScheduleChanges(changes, schedule);
  return true;
}

// The drop-in's directory under an output directory.
bool DropInDirectory(const char* directory, Text& dir) {
  Append(dir, directory);
  Append(dir, '/');
  Append(dir, kDropInDirectory);
  return !dir.overflow;
}

// The schedule now, empty when there is nothing to schedule.
void CurrentSchedule(const Host& host, UtcTime now, Schedule& schedule, Text& what) {
  if (!MakeSchedule(host, now, schedule, what)) {
    schedule.count = 0;
  }
}

}  // namespace

bool SameZone(const ZoneSpec& a, const ZoneSpec& b) {
  return a.baseOffset == b.baseOffset && a.summerShift == b.summerShift &&
         SameRule(a.startRule, b.startRule) && SameRule(a.endRule, b.endRule);
}

bool MakeSchedule(const Host& host, UtcTime now, Schedule& schedule, Text& what) {
  const char* defaults = kDefaultsFile;
  const char* localtime = LocaltimePath(host);
  if (localtime == nullptr) {
    return false;
  }
  static char file[65536];
  std::size_t size = 0;
  if (const int error = host.readFile(host.self, defaults, file, sizeof file, size); error != 0) {
    if (error != ENOENT) {
      Complain(host, defaults, "nothing scheduled", ErrorText(error));
      return false;
    }
    size = 0;
  }
  char valueBuffer[256];
  Text value = MakeText(valueBuffer);
  if (FindAssignment(file, size, "TZ", value) && value.size > 0) {
    if (!ScheduleOfValue(host, defaults, value, now, schedule)) {
      return false;
    }
    Append(what, "TZ in ");
    Append(what, defaults);
    return true;
  }
  // No TZ: follow the system's zone.
  if (!ScheduleOfZoneFile(host, localtime, now, schedule, !LocaltimeNamed(host))) {
    return false;
  }
  Append(what, "the system zone, ");
  Append(what, localtime);
  return true;
}

namespace {

// corvel-early.timer, whole, and its place in timers.target.wants: made
// only where there is something to schedule, since a timer without a
// trigger does not load.
int WriteEarlyTimer(const Host& host, const char* directory, const Schedule& schedule,
                    const char* what) {
  char unitBuffer[8192];
  Text unit = MakeText(unitBuffer);
  ComposeEarlyTimer(schedule, what, unit);
  char wantsBuffer[kJoinedPathSize];
  Text wants = MakeText(wantsBuffer);
  Append(wants, directory);
  Append(wants, '/');
  Append(wants, kTimersWants);
  char linkBuffer[4300];
  Text link = MakeText(linkBuffer);
  Append(link, wants.data);
  Append(link, '/');
  Append(link, kEarlyTimer);
  int error = unit.overflow || link.overflow ? ENAMETOOLONG : 0;
  if (error == 0) {
    error = host.writeFile(host.self, directory, kEarlyTimer, unit.data, unit.size);
  }
  if (error == 0) {
    error = host.makeDirectory(host.self, wants.data);
  }
  if (error == 0) {
    error = host.makeLink(host.self, "../corvel-early.timer", link.data);
  }
  if (error != 0) {
    Complain(host, directory, "cannot write corvel-early.timer", ErrorText(error));
    return kExitNotWritten;
  }
  return kExitOk;
}

}  // namespace

int WriteSchedule(const Host& host, const char* directory) {
  Schedule schedule;
  char whatBuffer[kJoinedPathSize];
  Text what = MakeText(whatBuffer);
  CurrentSchedule(host, NowUtc(host), schedule, what);
  if (schedule.count == 0) {
    return kExitOk;  // disabled rules or a fixed zone: nothing changes
  }
  char dirBuffer[kPathSize];
  Text dir = MakeText(dirBuffer);
  const bool fits = DropInDirectory(directory, dir);
  char dropInBuffer[8192];
  Text dropIn = MakeText(dropInBuffer);
  ComposeDropIn(schedule, what.data, dropIn);
  int error = dropIn.overflow || !fits ? ENAMETOOLONG : host.makeDirectory(host.self, dir.data);
  if (error == 0) {
    error = host.writeFile(host.self, dir.data, kDropInName, dropIn.data, dropIn.size);
  }
  if (error != 0) {
    Complain(host, dir.data, "cannot write the timer drop-in", ErrorText(error));
    return kExitNotWritten;
  }
  return WriteEarlyTimer(host, directory, schedule, what.data);
}

int ScheduleIsStale(const Host& host, const char* directory) {
  const UtcTime now = NowUtc(host);
  Schedule schedule;
  char whatBuffer[kJoinedPathSize];
  Text what = MakeText(whatBuffer);
  CurrentSchedule(host, now, schedule, what);
  char pathBuffer[kJoinedPathSize];
  Text path = MakeText(pathBuffer);
  DropInDirectory(directory, path);
  Append(path, '/');
  Append(path, kDropInName);
  static char written[65536];
  std::size_t size = 0;
  if (path.overflow || host.readFile(host.self, path.data, written, sizeof written, size) != 0) {
    size = 0;
  }
  return ScheduleDiffers(written, size, schedule, now) ? kExitOk : kExitUpToDate;
}

// SPDX-License-Identifier: MIT
#include "schedule/generator_command.h"

#include <cerrno>

#include "calendar/instants.h"
#include "host/diagnostics.h"
#include "host/files.h"
#include "host/host.h"
#include "host/kernel_zone.h"
#include "host/process.h"
#include "host/settings.h"
#include "tz/advice.h"
#include "tz/changes.h"
#include "tz/grammar.h"
#include "tz/posix_value.h"
#include "zone/defaults_file.h"
#include "zone/zone.h"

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

// Why a pinned value cannot be scheduled as the C library reads it: said,
// true; or false when it can.
bool RefusePinned(const Host& host, const char* defaults, const Zone& zone, UtcTime now) {
  char convertedBuffer[160];
  Text converted = MakeText(convertedBuffer);
  ZoneSpec spec = zone.spec;
  if (zone.form == ZoneForm::Posix) {
    if (const Fault fault = PosixLastingValue(zone.line, zone.lineLength, now, converted);
        Failed(fault)) {
      ComplainAboutValue(host, defaults, zone.value, ": a POSIX value corvel cannot say (",
                         fault.reason);
      return true;
    }
    (void)ParseZoneSpec(converted.data, spec);  // a converted value always parses
  }
  if (!WithinKernelRange(spec)) {
    ComplainAboutValue(
        host, defaults, zone.value,
        ": a zone beyond 15 hours from UTC, which the kernel refuses; nothing scheduled");
    return true;
  }
  // The C library's reading, said once when corvel's own would differ.
  if (ZoneSpec ownReading;
      zone.form == ZoneForm::Posix &&
      (!ParseZoneSpec(zone.value, ownReading) || !SameZone(ownReading, spec))) {
    char lineBuffer[kMessageSize];
    Text line = MakeText(lineBuffer);
    AppendTzAssignment(line, zone.value);
    Append(line, " is read as the C library reads it: ");
    Append(line, converted.data);
    HostSay(host, Level::Notice, defaults, line.data);
  }
  return false;
}

// The schedule of the zone followed. False when there is nothing to
// schedule; a fault is said in one line, a plain absence of change is not.
bool ScheduleOfZone(const Host& host, const char* defaults, const Zone& zone, UtcTime now,
                    Schedule& schedule) {
  if (zone.value != nullptr && Failed(zone.fault)) {
    char lineBuffer[kMessageSize];
    Text line = MakeText(lineBuffer);
    AppendValueTrouble(host, line, zone, "nothing scheduled", now);
    Complain(host, defaults, line.data);
    return false;
  }
  if (zone.value != nullptr && RefusePinned(host, defaults, zone, now)) {
    return false;
  }
  // A file that cannot be followed: no zone file at all is UTC, no fault.
  const char* why = zone.fault.reason;
  if (zone.readError) {
    why = zone.linkTarget != nullptr ? "a link to a file that does not exist"
                                     : ErrorText(zone.readError);
  }
  OffsetChanges changes;
  const ScheduleSpan span = SpanFrom(now);
  if (zone.form != ZoneForm::Utc &&
      (Failed(zone.fault) || !ZoneChangesIn(zone, span.from, span.to, changes))) {
    // Named for where it came from: a zone TZ names in the defaults file is
    // not the system's.
    Complain(host, zone.path,
             zone.origin == ZoneOrigin::Defaults
                 ? "cannot follow the zone TZ names in /etc/default/corvel; nothing scheduled"
                 : "cannot follow the system zone; nothing scheduled",
             Failed(zone.fault) ? why : "too far ahead");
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
  char valueBuffer[512];
  Text value = MakeText(valueBuffer);
  if (const FileError error = ReadDefaultsTz(host, value)) {
    Complain(host, defaults, "nothing scheduled", ErrorText(error));
    return false;
  }
  ZoneChoice choice;
  choice.pinned = value.data;
  choice.pinnedOrigin = ZoneOrigin::Defaults;
  Zone zone;
  if (const OpenFailure failure = OpenZone(host, choice, zone); failure != OpenFailure::None) {
    HostFail(host, PartsOf(zone, failure));
    return false;
  }
  if (!ScheduleOfZone(host, defaults, zone, now, schedule)) {
    return false;
  }
  // No TZ: the system's zone.
  Append(what, zone.origin == ZoneOrigin::Defaults ? "TZ in " : "the system zone, ");
  Append(what, zone.origin == ZoneOrigin::Defaults ? defaults : zone.path);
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
  if (path.overflow || host.readFile(host.self, path.data, written, sizeof written, size)) {
    size = 0;
  }
  return ScheduleDiffers(written, size, schedule, now) ? kExitOk : kExitUpToDate;
}

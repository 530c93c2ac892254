// SPDX-License-Identifier: MIT
#include "follow/launcher.h"

#include <cerrno>
#include <cstring>

#include "calendar/instants.h"
#include "follow/tz_exits.h"
#include "host/diagnostics.h"
#include "host/files.h"
#include "host/kernel_zone.h"
#include "host/process.h"
#include "host/settings.h"
#include "tz/advice.h"
#include "tz/convert.h"
#include "tz/grammar.h"
#include "tz/moment.h"
#include "tz/posix_value.h"

namespace {

// Raised at every change; corvel-changed.path starts the hooks while it is
// there, and corvel-changed.service lowers it.
constexpr char kChangedName[] = "changed";
constexpr char kHotplugCall[] = "/sbin/hotplug-call";
constexpr char kHookDirectory[] = "/etc/corvel/changed.d";
// How long each hook, and the program itself, may run: one that hangs
// holds back the next change by no more.
constexpr int kProgramLimitSeconds = 30;

// One line: the file or zone, why it has no value, and that nothing was set.
int NotSet(const Host& host, const char* subject, const char* reason) {
  char buffer[kMessageSize];
  Text what = MakeText(buffer);
  Append(what, reason);
  Append(what, "; the time zone was not set");
  return HostFailWith(host, kExitBadInput, subject, what.data);
}

// The pinned value's trouble, said with what to do about it; consequence is
// nullptr when the program has said that much itself.
void SayPinnedTrouble(const Host& host, const Zone& zone, const char* consequence) {
  char buffer[kMessageSize];
  Text line = MakeText(buffer);
  AppendValueTrouble(host, line, zone, consequence, NowUtc(host));
  HostFail(host, nullptr, line.data);
}

void SayChange(const Host& host, std::int32_t before, std::int32_t after,
               const LaunchRequest& request) {
  char buffer[kMessageSize];
  Text line = MakeText(buffer);
  if (before != after) {
    Append(line, "the kernel time zone changed from ");
    AppendOffset(line, before);
    Append(line, " to ");
  } else {
    // Told for the first time this boot, set before this run by another.
    Append(line, "the kernel time zone is ");
  }
  AppendOffset(line, after);
  Append(line, " (");
  if (request.zone->value != nullptr) {
    AppendTzAssignment(line, request.zone->value);
  } else {
    char name[320];
    ZoneName(host, *request.zone, name, sizeof name);
    Append(line, name, 300);
  }
  Append(line, ")");
  HostSay(host, Level::Notice, nullptr, line.data);
}

// The record's path; false when there is no directory for it.
bool RecordPath(const LaunchRequest& request, Text& path) {
  if (request.runtimeDirectory == nullptr) {
    return false;
  }
  Append(path, request.runtimeDirectory);
  Append(path, '/');
  Append(path, kRecordName);
  return !path.overflow;
}

// The zone recorded this boot, the last that was told: false when there is
// none, or none that reads as a zone.
bool ReadRecorded(const Host& host, const LaunchRequest& request, std::int32_t& zone) {
  char buffer[kJoinedPathSize];
  Text path = MakeText(buffer);
  char text[32];
  std::size_t size = 0;
  if (!RecordPath(request, path) ||
      host.readFile(host.self, path.data, text, sizeof text - 1, size)) {
    return false;
  }
  text[size] = '\0';
  const bool negative = text[0] == '-';
  unsigned long long minutes = 0;
  const char* end = ParseUnsigned(text + (negative ? 1 : 0), minutes);
  if (end == nullptr || (*end != '\n' && *end != '\0') || minutes > kKernelZoneLimit) {
    return false;
  }
  zone = negative ? -static_cast<std::int32_t>(minutes) : static_cast<std::int32_t>(minutes);
  return true;
}

bool RecordedThisBoot(const Host& host, const LaunchRequest& request) {
  char buffer[kJoinedPathSize];
  Text path = MakeText(buffer);
  return RecordPath(request, path) && host.exists(host.self, path.data);
}

// The zone last set, one line in minutes west, for the admin's hooks, and
// the flag that starts them. A directory that is not there is no failure:
// by hand, nothing watches it.
void Record(const Host& host, const LaunchRequest& request, std::int32_t zone, bool found) {
  if (request.runtimeDirectory == nullptr) {
    // Said once the zone is set, after the line of its change.
    const RuntimeFault& fault = request.runtimeFault;
    if (fault.what != nullptr) {
      constexpr char kNotRecorded[] = "the zone is set, but its changes are not recorded";
      char buffer[200];
      Text why = MakeText(buffer);
      if (fault.error != 0) {
        Append(why, ErrorText(fault.error));
        Append(why, "; ");
      }
      Append(why, kNotRecorded);
      HostFail(host, fault.subject, fault.what, why.data);
    }
    return;
  }
  char buffer[16];
  Text text = MakeText(buffer);
  AppendSigned(text, zone);
  Append(text, '\n');
  int error =
      found ? host.writeFile(host.self, request.runtimeDirectory, kFoundName, text.data, text.size)
            : 0;
  if (error == 0) {
    error = host.writeFile(host.self, request.runtimeDirectory, kRecordName, text.data, text.size);
  }
  if (error == 0) {
    error = host.writeFile(host.self, request.runtimeDirectory, kChangedName, "", 0);
  }
  if (error != 0 && error != ENOENT) {
    HostFail(host, request.runtimeDirectory, "cannot record the zone", ErrorText(error));
  }
}

// An admin's hook has failed: one line, and the next hook still runs.
void SayHookTrouble(const Host& host, const char* path, int error, int status) {
  if (error == ETIMEDOUT) {
    HostSayKilled(host, path, kProgramLimitSeconds);
    return;
  }
  char buffer[64];
  Text what = MakeText(buffer);
  if (error == 0) {
    Append(what, "exited with status ");
    AppendSigned(what, status);
  }
  HostFail(host, path, error != 0 ? "cannot be run" : what.data,
           error != 0 ? ErrorText(error) : nullptr);
}

// A change without systemd: OpenWrt's hotplug-call runs the scripts of
// /etc/hotplug.d/corvel/, and every system runs the executables of
// /etc/corvel/changed.d/, in order, each waited for. Their environment
// holds ACTION=changed, as hotplug scripts expect, and the zone before and
// after in minutes west of UTC, as the kernel keeps it.
void RunHooks(const Host& host, std::int32_t before, std::int32_t after) {
  if (SystemdRuns(host)) {
    return;
  }
  char oldBuffer[40];
  Text oldZone = MakeText(oldBuffer);
  Append(oldZone, "CORVEL_OLD_ZONE=");
  AppendSigned(oldZone, before);
  char newBuffer[40];
  Text newZone = MakeText(newBuffer);
  Append(newZone, "CORVEL_NEW_ZONE=");
  AppendSigned(newZone, after);
  const char* const assignments[] = {oldZone.data, newZone.data, "ACTION=changed"};
  int status = 0;
  if (host.isExecutable(host.self, kHotplugCall)) {
    char hotplugCall[] = "/sbin/hotplug-call";
    static_assert(sizeof hotplugCall == sizeof kHotplugCall);
    char subsystem[] = "corvel";
    char* const argv[] = {hotplugCall, subsystem, nullptr};
    const int error = host.run(host.self, argv, assignments, 3, kProgramLimitSeconds, status);
    if (error != 0 || status != 0) {
      SayHookTrouble(host, kHotplugCall, error, status);
    }
  }
  HookNames hooks;
  if (const int error = host.listHooks(host.self, kHookDirectory, hooks); error != 0) {
    if (error != ENOENT) {
      HostFail(host, kHookDirectory, "cannot be read", ErrorText(error));
    }
    return;
  }
  char pathBuffer[kJoinedPathSize];
  Text path = MakeText(pathBuffer);
  for (std::size_t i = 0; i < hooks.count; ++i) {
    Rewind(path, 0);
    Append(path, kHookDirectory);
    Append(path, '/');
    Append(path, hooks.names[i]);
    if (path.overflow || !host.isExecutable(host.self, path.data)) {
      continue;
    }
    char* const argv[] = {path.data, nullptr};
    const int error = host.run(host.self, argv, assignments, 3, kProgramLimitSeconds, status);
    if (error != 0 || status != 0) {
      SayHookTrouble(host, path.data, error, status);
    }
  }
  if (hooks.overflow) {
    HostFail(host, kHookDirectory, "holds too many hooks: only the first 32 ran");
  }
}

// Sets the zone that the value's rules give now, when the field (as read
// just before) is no evidence for corvel, or always (setOnly). 0, or the
// errno of a refusal.
int Prime(const Host& host, const ZoneSpec& spec, UtcTime now, std::int32_t field, bool setOnly,
          const LaunchRequest& request) {
  const std::int32_t zone = MinutesWest(ZoneAtInstant(spec, now));
  if (field == zone) {
    return 0;
  }
  if (!setOnly && FieldIsEvidence(field, spec.baseOffset, SummerOffset(spec),
                                  RecordedThisBoot(host, request))) {
    return 0;
  }
  return host.writeZone(host.self, zone);
}

}  // namespace

int FollowValue(const Host& host, const Zone& zone, UtcTime now, Text& value) {
  Fault fault;
  if (zone.form == ZoneForm::Utc) {
    AppendFixedZone(value, "UTC", UtcOffset{});
  } else if (zone.form == ZoneForm::Posix) {
    fault = PosixMomentValue(zone.line, zone.lineLength, now, value);
  } else if (zone.form == ZoneForm::File) {
    MomentKind kind = MomentKind::ForGood;
    fault = MomentValueTzif(zone.file, now, value, kind);
  } else {
    char buffer[kMessageSize];
    Text reason = MakeText(buffer);
    AppendZoneFault(reason, zone);
    return NotSet(host, zone.path, reason.data);
  }
  return Failed(fault) ? NotSet(host, zone.path, fault.reason) : 0;
}

namespace {

constexpr char kRuntimeVariable[] = "RUNTIME_DIRECTORY";
constexpr char kRuntimeDirectory[] = "/run/corvel";

}  // namespace

void RecordDirectories(const Host& host, const char* (&directories)[kRecordDirectories]) {
  const char* runtime = host.environment(host.self, kRuntimeVariable);
  directories[0] = runtime != nullptr && runtime[0] == '/' ? runtime : nullptr;
  directories[1] = kRuntimeDirectory;
  directories[2] = "/var/run/corvel";
}

const char* RuntimeDirectory(const Host& host, RuntimeFault& fault) {
  fault = RuntimeFault{};
  const char* runtime = host.environment(host.self, kRuntimeVariable);
  if (runtime == nullptr || runtime[0] == '\0') {
    return kRuntimeDirectory;
  }
  if (runtime[0] != '/') {
    fault = RuntimeFault{kRuntimeVariable, "not an absolute path", 0};
    return nullptr;
  }
  // Asked for by name (a router's crontab line or init script): made when
  // it is not there yet, as systemd makes it for the service.
  const int error = host.makeDirectory(host.self, runtime);
  if (error == ENOTDIR) {
    fault = RuntimeFault{runtime, "not a directory", 0};
    return nullptr;
  }
  if (error != 0) {
    fault = RuntimeFault{runtime, "cannot be made", error};
    return nullptr;
  }
  return runtime;
}

bool SystemdRuns(const Host& host) {
  return host.exists(host.self, kSystemdRuntime);
}

bool FieldIsEvidence(std::int32_t field, UtcOffset standard, UtcOffset summer,
                     bool recordedThisBoot) {
  return recordedThisBoot && (field == MinutesWest(standard) || field == MinutesWest(summer));
}

namespace {

// The value a launch sets and passes on: the source's, or the one pinned in
// the environment. Corvel's own form goes on as it is; a POSIX value is
// read as the C library reads it (<+04>-4 is UTC+4 all year, not UTC-4
// with North American summer time). 0, or the status of the failure said.
struct LaunchValue {
  const char* value = nullptr;
  bool passPinned = false;  // the program gets the environment's TZ as it is
};
int ChooseValue(const Host& host, const LaunchRequest& request, UtcTime now, Text& assignment,
                LaunchValue& chosen) {
  const char* pinned = request.zone->value;
  if (pinned == nullptr) {
    if (const int status = FollowValue(host, *request.zone, now, assignment); status != 0) {
      return status;
    }
    chosen.value = assignment.data + 3;
    return 0;
  }
  PinnedKind kind = PinnedKind::Own;
  const Fault fault = ReadPinned(pinned, now, assignment, kind);
  if (fault.kind == ValueFault::NotExpressible) {
    char subjectBuffer[160];
    Text subject = MakeText(subjectBuffer);
    AppendTzAssignment(subject, pinned);
    return NotSet(host, subject.data, fault.reason);
  }
  // Corvel's own form, or neither form: passed on for the program to judge.
  if (Failed(fault) || kind == PinnedKind::Own) {
    chosen.value = pinned;
    chosen.passPinned = true;
  } else {
    chosen.value = assignment.data + 3;
  }
  return 0;
}

// Without a program, the zone set by the prime, its refusal said; with
// one, the program run with the value. False when the launch ends here.
bool SetOrRun(const Host& host, const LaunchRequest& request, const Text& assignment,
              bool passPinned, int primeError, LaunchResult& result) {
  if (request.program == nullptr) {
    if (primeError != 0) {
      char buffer[160];
      Text why = MakeText(buffer);
      Append(why, ErrorText(primeError));
      if (primeError == EPERM) {
        Append(why, " (setting the kernel zone needs root or CAP_SYS_TIME)");
      }
      HostFail(host, nullptr, "the time zone could not be set", why.data);
      result.status = kExitZoneNotSet;
    }
    return true;
  }
  // A prime that failed leaves it to corvel, which reports the refusal.
  const char* const environment[] = {assignment.data};
  const int error = host.run(host.self, request.program, environment, passPinned ? 0 : 1,
                             kProgramLimitSeconds, result.status);
  if (error == ETIMEDOUT) {
    HostSayKilled(host, request.program[0], kProgramLimitSeconds);
  } else if (error != 0) {
    HostFail(host, request.program[0], ErrorText(error));
    result.status = error == ENOENT ? kExitNotFound : kExitCannotRun;
    return false;
  }
  return true;
}

// A change of the kernel zone: said, recorded and handed to the hooks. It
// is told when the field changed in this launch, and when it differs from
// the zone last told this boot, whoever wrote it (OpenWrt's hwclock --systz
// writes the new zone itself before the round comes): every consumer hears
// of every zone, once. Where the runtime directory holds no record yet, the
// first zone of the boot is told. A field that cannot be read tells none.
void TellChange(const Host& host, const LaunchRequest& request, std::int32_t before,
                int beforeError, LaunchResult& result) {
  std::int32_t after = 0;
  const int afterError = host.readZone(host.self, after);
  std::int32_t recorded = 0;
  const bool hasRecord = ReadRecorded(host, request, recorded);
  // Without a directory to record in (by hand), only this launch's write;
  // and only a launch that set the zone, or found it right, tells a zone
  // it did not write.
  const bool untold = result.status == 0 && request.runtimeDirectory != nullptr &&
                      host.exists(host.self, request.runtimeDirectory) &&
                      (!hasRecord || recorded != after);
  if (beforeError != 0 || afterError != 0) {
    HostFail(host, nullptr, "cannot read the kernel time zone",
             ErrorText(beforeError != 0 ? beforeError : afterError));
  } else if (after != before || untold) {
    // What the consumers last heard, where the field was already right.
    const bool found = after == before && !hasRecord;
    if (after == before && hasRecord) {
      before = recorded;
    }
    result.changed = true;
    result.before = before;
    result.after = after;
    SayChange(host, before, after, request);
    Record(host, request, after, found);
    RunHooks(host, before, after);
  }
}

}  // namespace

LaunchResult Launch(const Host& host, const LaunchRequest& request) {
  LaunchResult result;
  char assignmentBuffer[200];
  Text assignment = MakeText(assignmentBuffer);
  Append(assignment, "TZ=");
  const UtcTime now = NowUtc(host);
  LaunchValue chosen;
  if ((result.status = ChooseValue(host, request, now, assignment, chosen)) != 0) {
    return result;
  }
  ZoneSpec spec;
  const bool valid = ParseZoneSpec(chosen.value, spec);
  // A zone name where a value belongs is a slip with one clear remedy:
  // nothing is run. Any other error goes to corvel, whose own line the
  // admin knows, and the remedy follows it.
  const char* pinned = request.zone->value;
  if (!valid && pinned != nullptr && LooksLikeZoneName(pinned)) {
    SayPinnedTrouble(host, *request.zone, "the time zone was not set");
    result.status = kExitBadInput;
    return result;
  }
  if (!valid && request.program == nullptr) {
    if (pinned != nullptr) {
      SayPinnedTrouble(host, *request.zone, "the time zone was not set");
    }
    result.status = kExitBadInput;
    return result;
  }
  // Identical start and end rules leave the zone alone: corvel sets nothing.
  UtcTime start;
  UtcTime end;
  const bool adjusts = valid && YearInstants(spec, UtcMoment(now).year, start, end);

  std::int32_t before = request.zoneBefore != nullptr ? *request.zoneBefore : 0;
  const int beforeError = request.zoneBefore != nullptr ? 0 : host.readZone(host.self, before);
  const int primeError = adjusts ? Prime(host, spec, now, before,
                                         request.program == nullptr || request.setFirst, request)
                                 : 0;
  if (!SetOrRun(host, request, assignment, chosen.passPinned, primeError, result)) {
    return result;
  }
  TellChange(host, request, before, beforeError, result);
  if (!valid && result.status == kExitBadInput) {
    SayPinnedTrouble(host, *request.zone, nullptr);
  }
  return result;
}

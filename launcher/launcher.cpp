#include "launcher/launcher.h"

#include <cerrno>
#include <cstring>

#include "calendar/instants.h"
#include "platform/files.h"
#include "platform/kernel_zone.h"
#include "platform/process.h"
#include "posix/posix_value.h"
#include "report/text.h"
#include "tzif/convert.h"
#include "tzif/moment.h"
#include "tzspec/advice.h"
#include "tzspec/tzspec.h"

namespace {

constexpr char kProgram[] = "corvel-tz";
constexpr int kExitNoValue = 2;
// corvel's status for a TZ in error, and for a zone it could not set.
constexpr int kExitTzError = 2;
constexpr int kExitNotSet = 1;
constexpr char kPriorityError[] = "<3>";
constexpr char kPriorityNotice[] = "<5>";
constexpr char kRecordName[] = "zone";
// Raised at every change; corvel-changed.path starts the hooks while it is
// there, and corvel-changed.service lowers it.
constexpr char kChangedName[] = "changed";
// Where systemd runs, corvel-changed.target starts the hooks instead.
constexpr char kSystemdRuntime[] = "/run/systemd/system";
constexpr char kHotplugCall[] = "/sbin/hotplug-call";
constexpr char kHookDirectory[] = "/etc/corvel/changed.d";

// Prefixes a line with its priority when standard error is the journal,
// which reads "<N>" as one; anywhere else the prefix would be noise.
void WriteJournalLine(const char* priority, const char* text) {
  char buffer[768];
  Text line = MakeText(buffer);
  if (StandardErrorIsJournal()) {
    Append(line, priority);
  }
  Append(line, text);
  WriteErrorLine(line.data);
}

// One line: the file or zone, why it has no value, and that nothing was set.
int NotSet(const char* subject, const char* reason) {
  char buffer[600];
  Text line = MakeText(buffer);
  Append(line, "corvel-tz: ");
  Append(line, subject, 300);
  Append(line, ": ");
  Append(line, reason);
  Append(line, "; the time zone was not set");
  WriteJournalLine(kPriorityError, line.data);
  return kExitNoValue;
}

// The pinned value's trouble, said with what to do about it; consequence is
// nullptr when the program has said that much itself.
void SayPinnedTrouble(const char* pinned, const char* consequence) {
  char buffer[600];
  Text line = MakeText(buffer);
  Append(line, "corvel-tz: ");
  AppendValueProblem(line, pinned);
  if (consequence != nullptr) {
    Append(line, "; ");
    Append(line, consequence);
  }
  Append(line, "; ");
  AppendValueNextStep(line, pinned, NowUtcSeconds());
  WriteJournalLine(kPriorityError, line.data);
}

// The value for the zone now (for good, for the year, or until its next
// change). 0, or the status of the line that said why there is none.
int FollowValue(const LaunchRequest& request, std::int64_t now, Text& value) {
  if (request.utc) {
    AppendFixedZone(value, "UTC", 0);
    return 0;
  }
  if (request.empty) {
    return NotSet(request.path, "empty");
  }
  if (request.posix != nullptr) {
    const char* why = nullptr;
    const int status = PosixMomentValue(request.posix, request.posixLength, now, value, why);
    if (status == 0) {
      return 0;
    }
    char buffer[300];
    Text reason = MakeText(buffer);
    Append(reason, why);
    if (status == 2) {
      Append(reason, ": ");
      AppendPosixFault(reason, request.posix, request.posixLength);
    }
    return NotSet(request.path, reason.data);
  }
  if (request.readError != 0) {
    char buffer[600];
    Text reason = MakeText(buffer);
    AppendReadFailure(reason, request.path, request.readError);
    return NotSet(request.path, reason.data);
  }
  MomentKind kind = MomentKind::ForGood;
  const char* reason = nullptr;
  if (MomentValueTzif(request.data, request.size, now, value, kind, reason) != 0) {
    return NotSet(request.path, reason);
  }
  return 0;
}

void SayChange(std::int32_t before, std::int32_t after, const LaunchRequest& request) {
  char buffer[600];
  Text line = MakeText(buffer);
  Append(line, "corvel-tz: the kernel time zone changed from ");
  AppendOffset(line, before);
  Append(line, " to ");
  AppendOffset(line, after);
  Append(line, " (");
  if (request.pinned != nullptr) {
    Append(line, "TZ=");
    Append(line, request.pinned, 100);
  } else {
    Append(line, request.zoneName, 300);
  }
  Append(line, ")");
  WriteJournalLine(kPriorityNotice, line.data);
}

bool RecordedThisBoot(const LaunchRequest& request) {
  if (request.runtimeDirectory == nullptr) {
    return false;
  }
  char buffer[4200];
  Text path = MakeText(buffer);
  Append(path, request.runtimeDirectory);
  Append(path, '/');
  Append(path, kRecordName);
  return !path.overflow && PathExists(path.data);
}

// The zone last set, one line in minutes west, for the admin's hooks, and
// the flag that starts them. A directory that is not there is no failure:
// by hand, nothing watches it.
void Record(const LaunchRequest& request, std::int32_t zone) {
  if (request.runtimeDirectory == nullptr) {
    return;
  }
  char buffer[16];
  Text text = MakeText(buffer);
  AppendSigned(text, zone);
  Append(text, '\n');
  int error = WriteWholeFile(request.runtimeDirectory, kRecordName, text.data, text.size);
  if (error == 0) {
    error = WriteWholeFile(request.runtimeDirectory, kChangedName, "", 0);
  }
  if (error != 0 && error != ENOENT) {
    WriteFailure(kProgram, request.runtimeDirectory, "cannot record the zone", ErrorText(error));
  }
}

// An admin's hook has failed: one line, and the next hook still runs.
void SayHookTrouble(const char* path, int error, int status) {
  char buffer[40];
  Text what = MakeText(buffer);
  if (error == 0) {
    Append(what, "exited with status ");
    AppendSigned(what, status);
  }
  WriteFailure(kProgram, path, error != 0 ? "cannot be run" : what.data,
               error != 0 ? ErrorText(error) : nullptr);
}

// root + path, or false when it does not fit.
bool RootedPath(Text& out, const char* root, const char* path) {
  Append(out, root);
  Append(out, path);
  return !out.overflow;
}

// A change without systemd: OpenWrt's hotplug-call runs the scripts of
// /etc/hotplug.d/corvel/, and every system runs the executables of
// /etc/corvel/changed.d/, in order, each waited for. Their environment
// holds ACTION=changed, as hotplug scripts expect, and the zone before and
// after in minutes west of UTC, as the kernel keeps it.
void RunHooks(const LaunchRequest& request, std::int32_t before, std::int32_t after) {
  char pathBuffer[4200];
  Text path = MakeText(pathBuffer);
  if (!RootedPath(path, request.hooksRoot, kSystemdRuntime) || PathExists(path.data)) {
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
  Rewind(path, 0);
  if (RootedPath(path, request.hooksRoot, kHotplugCall) && IsExecutableFile(path.data)) {
    char subsystem[] = "corvel";
    char* const argv[] = {path.data, subsystem, nullptr};
    const int error = RunProgramWith(argv, assignments, 3, status);
    if (error != 0 || status != 0) {
      SayHookTrouble(path.data, error, status);
    }
  }
  char directoryBuffer[4200];
  Text directory = MakeText(directoryBuffer);
  if (!RootedPath(directory, request.hooksRoot, kHookDirectory)) {
    return;
  }
  HookNames hooks;
  if (const int error = ListHookNames(directory.data, hooks); error != 0) {
    if (error != ENOENT) {
      WriteFailure(kProgram, directory.data, "cannot be read", ErrorText(error));
    }
    return;
  }
  for (std::size_t i = 0; i < hooks.count; ++i) {
    Rewind(path, 0);
    Append(path, directory.data);
    Append(path, '/');
    Append(path, hooks.names[i]);
    if (path.overflow || !IsExecutableFile(path.data)) {
      continue;
    }
    char* const argv[] = {path.data, nullptr};
    const int error = RunProgramWith(argv, assignments, 3, status);
    if (error != 0 || status != 0) {
      SayHookTrouble(path.data, error, status);
    }
  }
  if (hooks.overflow) {
    WriteFailure(kProgram, directory.data, "holds too many hooks: only the first 32 ran");
  }
}

// Sets the zone that the value's rules give now, when the field (as read
// just before) is no evidence for corvel, or always (setOnly). 0, or the
// errno of a refusal.
int Prime(const ZoneSpec& spec, std::int64_t now, std::int32_t field, bool setOnly,
          const LaunchRequest& request) {
  const std::int32_t zone = ZoneAtInstant(spec, now);
  if (field == zone) {
    return 0;
  }
  if (!setOnly && FieldIsEvidence(field, spec.baseOffset, spec.baseOffset - spec.summerShift,
                                  RecordedThisBoot(request))) {
    return 0;
  }
  return WriteKernelZone(zone);
}

}  // namespace

bool FieldIsEvidence(std::int32_t field, std::int32_t standard, std::int32_t summer,
                     bool recordedThisBoot) {
  return recordedThisBoot && (field == standard || field == summer);
}

int Launch(const LaunchRequest& request) {
  char assignmentBuffer[200];
  Text assignment = MakeText(assignmentBuffer);
  Append(assignment, "TZ=");
  const std::int64_t now = NowUtcSeconds();
  const char* value = nullptr;
  // Whether the program gets the environment's TZ as it is, or the value.
  bool passPinned = false;
  if (request.pinned == nullptr) {
    if (const int status = FollowValue(request, now, assignment); status != 0) {
      return status;
    }
    value = assignment.data + 3;
  } else {
    // Corvel's own form goes on as it is; a POSIX value is read as the C
    // library reads it (<+04>-4 is UTC+4 all year, not UTC-4 with North
    // American summer time).
    const char* reason = nullptr;
    switch (ReadPinned(request.pinned, now, assignment, reason)) {
      case PinnedKind::Converted:
        value = assignment.data + 3;
        break;
      case PinnedKind::CannotSay: {
        char subjectBuffer[160];
        Text subject = MakeText(subjectBuffer);
        Append(subject, "TZ=");
        Append(subject, request.pinned, 100);
        return NotSet(subject.data, reason);
      }
      case PinnedKind::Own:
      case PinnedKind::Invalid:
        value = request.pinned;
        passPinned = true;
        break;
    }
  }
  ZoneSpec spec;
  const bool valid = ParseZoneSpecQuietly(value, spec);
  // A zone name where a value belongs is a slip with one clear remedy:
  // nothing is run. Any other error goes to corvel, whose own line the
  // admin knows, and the remedy follows it.
  if (!valid && request.pinned != nullptr && LooksLikeZoneName(request.pinned)) {
    SayPinnedTrouble(request.pinned, "the time zone was not set");
    return kExitTzError;
  }
  if (!valid && request.program == nullptr) {
    if (request.pinned != nullptr) {
      SayPinnedTrouble(request.pinned, "the time zone was not set");
    }
    return kExitTzError;
  }
  // Identical start and end rules leave the zone alone: corvel sets nothing.
  CalendarTime start;
  CalendarTime end;
  const bool adjusts = valid && YearInstants(spec, UtcMoment(now).year, start, end);

  const std::int32_t before = ReadKernelZone();
  int status = 0;
  const int primeError =
      adjusts ? Prime(spec, now, before, request.program == nullptr, request) : 0;
  if (request.program == nullptr) {
    if (primeError != 0) {
      WriteFailure(kProgram, "the time zone could not be set", ErrorText(primeError));
      status = kExitNotSet;
    }
  } else {
    // A prime that failed leaves it to corvel, which reports the refusal.
    const int error = RunProgram(request.program, passPinned ? nullptr : assignment.data, status);
    if (error != 0) {
      WriteFailure(kProgram, request.program[0], ErrorText(error));
      return error == ENOENT ? 127 : 126;
    }
  }
  if (const std::int32_t after = ReadKernelZone(); after != before) {
    SayChange(before, after, request);
    Record(request, after);
    RunHooks(request, before, after);
  }
  if (!valid && status == kExitTzError) {
    SayPinnedTrouble(request.pinned, nullptr);
  }
  return status;
}

void AppendReadFailure(Text& reason, const char* path, int error) {
  char target[4096];
  if (error == ENOENT && ReadLinkTarget(path, target, sizeof target) == 0) {
    Append(reason, "a link to ");
    Append(reason, target, 300);
    Append(reason, ", which does not exist");
    return;
  }
  Append(reason, ErrorText(error));
}

void FollowedZoneName(const char* argument, const char* localtime, char* buffer,
                      std::size_t capacity) {
  Text name{buffer, capacity, 0, false};
  buffer[0] = '\0';
  if (argument != nullptr) {
    Append(name, argument);
    return;
  }
  // Link after link (OpenWrt: /etc/localtime -> /tmp/localtime -> the zone
  // directory), until one leads inside a zoneinfo directory.
  char link[4096];
  Text at = MakeText(link);
  Append(at, localtime);
  char target[4096];
  for (int hop = 0; hop < 8 && ReadLinkTarget(at.data, target, sizeof target) == 0; ++hop) {
    if (const char* inside = std::strstr(target, "zoneinfo/"); inside != nullptr) {
      Append(name, inside + 9);
      return;
    }
    // A relative target is read from the link's own directory.
    if (target[0] != '/') {
      const char* slash = std::strrchr(at.data, '/');
      Rewind(at, slash == nullptr ? 0 : static_cast<std::size_t>(slash - at.data + 1));
    } else {
      Rewind(at, 0);
    }
    Append(at, target);
    if (at.overflow) {
      break;
    }
  }
  // No zone directory on the way: the last link's target, or the path.
  Append(name, at.data);
}

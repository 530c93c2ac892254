#include "launcher/launcher.h"

#include <cerrno>
#include <cstring>

#include "platform/files.h"
#include "platform/process.h"
#include "report/text.h"
#include "tzif/convert.h"
#include "tzif/year_exact.h"
#include "tzspec/advice.h"
#include "tzspec/tzspec.h"

namespace {

constexpr char kProgram[] = "corvel-tz";
constexpr int kExitNoValue = 2;
// corvel's status for a TZ in error.
constexpr int kExitTzError = 2;
constexpr char kPriorityError[] = "<3>";
constexpr char kPriorityNotice[] = "<5>";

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

// The value for the zone now: lasting, else exact for this year. 0, or the
// status of the line that said why there is none.
int FollowValue(const LaunchRequest& request, Text& value) {
  if (request.readError != 0) {
    return NotSet(request.path, ErrorText(request.readError));
  }
  const char* reason = nullptr;
  const std::int64_t now = NowUtcSeconds();
  const std::size_t start = value.size;
  int status = ConvertTzif(request.data, request.size, now, value, reason);
  if (status == 1) {
    const char* lasting = reason;
    value.size = start;
    value.data[start] = '\0';
    value.overflow = false;
    status = YearExactTzif(request.data, request.size, now, value, reason);
    if (status == 1) {
      return NotSet(request.zoneName, reason, lasting);
    }
  }
  return status == 0 ? 0 : NotSet(request.zoneName, reason);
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

}  // namespace

int Launch(const LaunchRequest& request) {
  char assignmentBuffer[200];
  Text assignment = MakeText(assignmentBuffer);
  bool pinnedInError = false;
  if (request.pinned == nullptr) {
    Append(assignment, "TZ=");
    if (const int status = FollowValue(request, assignment); status != 0) {
      return status;
    }
  } else {
    ZoneSpec spec;
    pinnedInError = !ParseZoneSpecQuietly(request.pinned, spec);
    // A zone name where a value belongs is a slip with one clear remedy:
    // nothing is run. Any other error goes to corvel, whose own line the
    // admin knows, and the remedy follows it.
    if (pinnedInError && LooksLikeZoneName(request.pinned)) {
      SayPinnedTrouble(request.pinned, "the time zone was not set");
      return kExitTzError;
    }
  }

  const std::int32_t before = KernelZoneMinutesWest();
  int status = 0;
  const int error =
      RunProgram(request.program, request.pinned != nullptr ? nullptr : assignment.data, status);
  if (error != 0) {
    WriteFailure(kProgram, request.program[0], ErrorText(error));
    return error == ENOENT ? 127 : 126;
  }
  if (const std::int32_t after = KernelZoneMinutesWest(); after != before) {
    SayChange(before, after, request);
  }
  if (pinnedInError && status == kExitTzError) {
    SayPinnedTrouble(request.pinned, nullptr);
  }
  return status;
}

void FollowedZoneName(const char* argument, const char* localtime, char* buffer,
                      std::size_t capacity) {
  Text name{buffer, capacity, 0, false};
  buffer[0] = '\0';
  if (argument != nullptr) {
    Append(name, argument);
    return;
  }
  char target[4096];
  if (ReadLinkTarget(localtime, target, sizeof target) != 0) {
    Append(name, localtime);
    return;
  }
  const char* inside = std::strstr(target, "zoneinfo/");
  Append(name, inside != nullptr ? inside + 9 : target);
}

// SPDX-License-Identifier: MIT
#include "status/status_command.h"

#include <cerrno>
#include <cstring>

#include "base/text.h"
#include "calendar/date_text.h"
#include "follow/launcher.h"
#include "follow/next_change.h"
#include "follow/watch.h"
#include "follow/zone_source.h"
#include "host/diagnostics.h"
#include "host/files.h"
#include "host/io.h"
#include "host/kernel_zone.h"
#include "host/machine.h"
#include "host/process.h"
#include "schedule/defaults_file.h"
#include "status/readers.h"
#include "tz/advice.h"

namespace {

constexpr char kDropIn[] = "/run/systemd/generator/corvel.timer.d/corvel-generator.conf";
// Mounts named one by one; the rest are counted.
constexpr unsigned kMaxListedMounts = 12;
constexpr std::size_t kLabelWidth = 18;
// How long systemctl, iptables-save or nft may take to answer.
constexpr int kReaderLimitSeconds = 10;

// A program's output, line by line, within the limit; a program killed at
// it is said. 0, or the failure of VisitProgramLines.
int ReadProgram(char* const* argv, LineVisitor visit, void* context, int& status) {
  const int error = VisitProgramLines(argv, visit, context, kReaderLimitSeconds, status);
  if (error == ETIMEDOUT) {
    SayKilledAtLimit(argv[0], kReaderLimitSeconds);
  }
  return error;
}

void Label(Text& out, const char* label) {
  const std::size_t start = out.size;
  Append(out, label);
  Append(out, ':');
  while (out.size - start < kLabelWidth && !out.overflow) {
    Append(out, ' ');
  }
}

// root + path, or false when it does not fit.
bool Rooted(Text& out, const char* path) {
  Append(out, HooksRoot());
  Append(out, path);
  return !out.overflow;
}

// UTC-05:00 (300 minutes west), UTC+01:00 (60 minutes east)
void AppendZone(Text& out, std::int32_t minutesWest) {
  Append(out, "UTC");
  if (minutesWest != 0) {
    AppendOffset(out, minutesWest, OffsetForm::Extended);
  }
  Append(out, " (");
  AppendSigned(out, minutesWest < 0 ? -minutesWest : minutesWest);
  Append(out, minutesWest < 0 ? " minutes east)" : " minutes west)");
}

void AppendUtc(Text& out, std::int64_t seconds) {
  AppendCivilTime(out, CivilTimeFromSeconds(seconds), TimeDigits::Seconds);
  Append(out, " UTC");
}

// What the zone should be, and where that comes from.
struct Expected {
  const char* pinned = nullptr;  // a TZ value from the defaults file
  char pinnedBuffer[512] = {};
  const char* argument = nullptr;  // for the zone source
  char origin[700] = {};           // "the system zone ... (/etc/localtime)"
};

// The zone the system follows when none is named: what its service or
// init script would take.
void ChooseSystemZone(bool systemd, Expected& expected) {
  Text origin = MakeText(expected.origin);
  if (systemd) {
    const char* defaults = DefaultsPath();
    static char text[65536];
    std::size_t size = 0;
    Text value = MakeText(expected.pinnedBuffer);
    if (defaults != nullptr && ReadWholeFile(defaults, text, sizeof text, size) == 0 &&
        FindAssignment(text, size, "TZ", value) && !value.overflow && value.size > 0) {
      expected.pinned = expected.pinnedBuffer;
      Append(origin, "TZ in ");
      Append(origin, defaults);
      Append(origin, ": ");
      AppendTzAssignment(origin, expected.pinned);
      return;
    }
  } else if (const char* router = RouterZonePath(); router != nullptr && PathPresent(router)) {
    // There, even broken: the init script would follow it.
    expected.argument = router;
    Append(origin, router);
    return;
  }
  Append(origin, "the system zone");
}

// Why the source cannot say what the zone should be.
void AppendSourceTrouble(Text& out, const ZoneSource& source, const char* pinned) {
  if (pinned != nullptr) {
    AppendValueProblem(out, pinned, ZoneMissingFrom(ZoneNameOf(pinned)));
  } else if (source.readError != 0) {
    Append(out, source.path);
    Append(out, ": ");
    AppendReadFailure(LinuxHost(), out, source.path, source.readError);
  } else if (source.empty) {
    Append(out, source.path);
    Append(out, ": empty");
  } else if (source.posix != nullptr) {
    Append(out, source.path);
    Append(out, ": not a valid POSIX TZ value");
  } else {
    Append(out, source.path);
    Append(out, ": ");
    Append(out, source.parseReason != nullptr ? source.parseReason : "unreadable");
  }
}

// The zone last recorded this boot, by the service or the resident mode.
void AppendLastSet(Text& out) {
  Label(out, "last set");
  const char* directories[kRecordDirectories];
  RecordDirectories(directories);
  const char* unreadable = nullptr;
  static char deniedBuffer[kJoinedPathSize];
  for (const char* directory : directories) {
    char pathBuffer[kJoinedPathSize];
    Text path = MakeText(pathBuffer);
    if (directory == nullptr || !Rooted(path, directory)) {
      continue;
    }
    Append(path, '/');
    Append(path, kRecordName);
    char text[32];
    std::size_t size = 0;
    std::int64_t when = 0;
    if (path.overflow) {
      continue;
    }
    if (const int error = ReadWholeFile(path.data, text, sizeof text - 1, size); error != 0) {
      // systemd keeps the service's directory private to root.
      if (error == EACCES && unreadable == nullptr) {
        Text denied = MakeText(deniedBuffer);
        Append(denied, path.data);
        unreadable = deniedBuffer;
      }
      continue;
    }
    if (ModifiedAt(path.data, when) != 0) {
      continue;
    }
    text[size] = '\0';
    const bool negative = text[0] == '-';
    unsigned long long minutes = 0;
    if (ParseUnsigned(text + (negative ? 1 : 0), minutes) == nullptr ||
        minutes > kKernelZoneLimit) {
      continue;
    }
    AppendZone(out,
               negative ? -static_cast<std::int32_t>(minutes) : static_cast<std::int32_t>(minutes));
    Append(out, " at ");
    AppendUtc(out, when);
    Append(out, " (");
    Append(out, path.data);
    Append(out, ")\n");
    return;
  }
  if (unreadable != nullptr) {
    Append(out, "not readable as this user (");
    Append(out, unreadable);
    Append(out, ")\n");
    return;
  }
  Append(out, "nothing recorded this boot\n");
}

void TakeFirstWord(void* context, const char* line, std::size_t length) {
  auto& word = *static_cast<Text*>(context);
  if (word.size == 0) {
    Append(word, line, length);
  }
}

struct Resident {
  long self = 0;
  long pid = 0;
};

// corvel-tz --watch, under any path.
void FindResident(void* context, long pid, const char* arguments, std::size_t size) {
  auto& resident = *static_cast<Resident*>(context);
  const char* name = std::strrchr(arguments, '/');
  name = name != nullptr ? name + 1 : arguments;
  if (pid == resident.self || resident.pid != 0 || std::strcmp(name, "corvel-tz") != 0) {
    return;
  }
  for (std::size_t i = 0; i < size; i += std::strlen(arguments + i) + 1) {
    if (std::strcmp(arguments + i, "--watch") == 0) {
      resident.pid = pid;
      return;
    }
  }
}

// True on OpenWrt with procd as PID 1 and the package's init script, which
// starts the resident process as procd's instance (respawned).
bool UnderProcd() {
  char pathBuffer[kJoinedPathSize];
  Text path = MakeText(pathBuffer);
  char comm[32];
  std::size_t size = 0;
  if (!Rooted(path, "/proc/1/comm") || ReadWholeFile(path.data, comm, sizeof comm - 1, size) != 0) {
    return false;
  }
  comm[size] = '\0';
  Rewind(path, 0);
  return std::strcmp(comm, "procd\n") == 0 && Rooted(path, "/etc/init.d/corvel") &&
         PathExists(path.data);
}

// What keeps the zone in step: corvel.timer under systemd, and whether its
// schedule holds the next change; corvel-tz --watch without it; where its
// log is when the zone is wrong all the same.
void AppendKeeper(Text& out, bool systemd, const Change* next, bool wrong) {
  Label(out, "kept by");
  bool timerActive = false;
  if (systemd) {
    char word[64];
    Text state = MakeText(word);
    char program[kPathSize];
    int status = 0;
    if (FindProgram("systemctl", program, sizeof program)) {
      char isActive[] = "is-active";
      char unit[] = "corvel.timer";
      char* argv[] = {program, isActive, unit, nullptr};
      (void)ReadProgram(argv, TakeFirstWord, &state, status);
    }
    Append(out, "corvel.timer, ");
    Append(out, state.size > 0 ? state.data : "state unknown");
    timerActive = std::strcmp(state.data, "active") == 0;
    if (timerActive && next != nullptr) {
      // The generator's drop-in holds each change at its first whole minute.
      char lineBuffer[64];
      Text line = MakeText(lineBuffer);
      Append(line, "OnCalendar=");
      AppendUtc(line, (next->instant + 59) / 60 * 60);
      static char text[65536];
      std::size_t size = 0;
      char pathBuffer[kJoinedPathSize];
      Text path = MakeText(pathBuffer);
      const bool scheduled = Rooted(path, kDropIn) &&
                             ReadWholeFile(path.data, text, sizeof text - 1, size) == 0 &&
                             (text[size] = '\0', std::strstr(text, line.data) != nullptr);
      Append(out, scheduled ? ", the next change scheduled"
                            : ", the next change not scheduled (systemctl daemon-reload "
                              "schedules it)");
    }
  }
  char procBuffer[kJoinedPathSize];
  Text proc = MakeText(procBuffer);
  Resident resident;
  resident.self = static_cast<long>(ProcessId());
  const bool resides = Rooted(proc, "/proc") &&
                       VisitProcesses(proc.data, FindResident, &resident) == 0 && resident.pid != 0;
  if (resides) {
    Append(out, systemd ? "; " : "");
    Append(out, "corvel-tz --watch, process ");
    AppendSigned(out, resident.pid);
    if (UnderProcd()) {
      Append(out, ", procd's instance of /etc/init.d/corvel");
    }
  } else if (!systemd) {
    Append(out, "nothing: no corvel-tz --watch runs");
  }
  // Kept, and wrong all the same: what the keeper said is in its log.
  if (wrong && (timerActive || resides)) {
    char program[kPathSize];
    Append(out, "; the zone is wrong all the same: see ");
    Append(out, systemd ? "journalctl -b -u 'corvel*'"
                        : (FindProgram("logread", program, sizeof program) ? "logread -e corvel"
                                                                           : "the system log"));
  }
  Append(out, '\n');
}

struct Readers {
  Text* out = nullptr;
  bool listingRead = false;  // the firewall's rules were listed
  unsigned count = 0;        // readers of the kernel zone found
  unsigned listed = 0;       // mounts named
  unsigned unlisted = 0;
};

const char* MountWords(MountVerdict verdict) {
  switch (verdict) {
    case MountVerdict::Follows:
      return "follows the kernel zone";
    case MountVerdict::FatUtc:
      return "not a reader: mounted with tz=UTC";
    case MountVerdict::FatOffset:
      return "not a reader: mounted with time_offset=";
    case MountVerdict::ExfatSysTz:
      return "follows the kernel zone (sys_tz) where an entry has no offset of its own";
    case MountVerdict::ExfatOwnZone:
      return "not a reader: mounted without sys_tz";
    case MountVerdict::Other:
      break;
  }
  return "";
}

void VisitMount(void* context, const char* line, std::size_t length) {
  auto& readers = *static_cast<Readers*>(context);
  static MountLine mount;
  mount = MountLine{};
  if (!ParseMountLine(line, length, mount)) {
    return;
  }
  const MountVerdict verdict = JudgeMount(mount);
  if (verdict == MountVerdict::Other) {
    return;
  }
  readers.count += ReadsKernelZone(verdict) ? 1 : 0;
  if (readers.listed == kMaxListedMounts) {
    ++readers.unlisted;
    return;
  }
  ++readers.listed;
  Text& out = *readers.out;
  char labelBuffer[40];
  Text label = MakeText(labelBuffer);
  Append(label, "  ");
  Append(label, mount.type);
  Label(out, label.data);
  Append(out, mount.mountPoint);
  Append(out, " (");
  Append(out, mount.source);
  Append(out, "): ");
  Append(out, MountWords(verdict));
  Append(out, '\n');
}

void CountRules(void* context, const char* line, std::size_t length) {
  CountRuleLine(line, length, *static_cast<RuleCounts*>(context));
}

// The rules as root, from each listing program there is. False when they
// could not be read (said).
bool AppendFirewall(Text& out, Readers& readers) {
  Label(out, "  firewall");
  if (!IsRoot()) {
    Append(out, "not read: listing the rules needs root\n");
    return false;
  }
  // Each listing program there is, with its arguments.
  char iptables[] = "iptables-save";
  char ip6tables[] = "ip6tables-save";
  char nft[] = "nft";
  char list[] = "list";
  char ruleset[] = "ruleset";
  char* const listings[][3] = {
      {iptables, nullptr, nullptr}, {ip6tables, nullptr, nullptr}, {nft, list, ruleset}};
  RuleCounts counts;
  bool read = false;
  bool complete = true;
  char failed[200];
  Text failures = MakeText(failed);
  for (char* const* listing : listings) {
    char program[kPathSize];
    if (!FindProgram(listing[0], program, sizeof program)) {
      continue;
    }
    char* argv[] = {program, listing[1], listing[2], nullptr};
    int status = 0;
    if (ReadProgram(argv, CountRules, &counts, status) == 0 && status == 0) {
      read = true;
    } else {
      complete = false;
      Append(failures, failures.size > 0 ? ", " : "; ");
      Append(failures, listing[0]);
      Append(failures, " failed");
    }
  }
  if (!read && complete) {
    Append(out, "no iptables-save or nft here\n");
    return true;
  }
  AppendUnsigned(out, counts.kernelTz);
  Append(out, counts.kernelTz == 1 ? " rule" : " rules");
  Append(out, " with --kerneltz, ");
  AppendUnsigned(out, counts.metaDay + counts.metaHour);
  Append(out, " with meta day or meta hour");
  Append(out, failed);
  Append(out, '\n');
  readers.count += counts.kernelTz + counts.metaDay + counts.metaHour;
  readers.listingRead = read;
  return complete;
}

void CountUci(void* context, const char* line, std::size_t length) {
  CountUciFirewallLine(line, length, *static_cast<UciTimeRules*>(context));
}

// OpenWrt's firewall config, which any user may read: its time rules, and
// whether Corvel's hook reloads the firewall after a change. They count as
// readers where the rule listing could not (the listing holds them once
// loaded).
void AppendFirewallConfig(Text& out, Readers& readers) {
  char pathBuffer[kJoinedPathSize];
  Text path = MakeText(pathBuffer);
  UciTimeRules rules;
  if (!Rooted(path, "/etc/config/firewall") || VisitFileLines(path.data, CountUci, &rules) != 0) {
    return;
  }
  FinishUciFirewall(rules);
  Label(out, "  uci firewall");
  AppendUnsigned(out, rules.local);
  Append(out, rules.local == 1 ? " time rule" : " time rules");
  Append(out, " in local time, ");
  AppendUnsigned(out, rules.utc);
  Append(out, " with utc_time");
  if (rules.local > 0) {
    char corvelBuffer[kJoinedPathSize];
    Text corvel = MakeText(corvelBuffer);
    static char text[65536];
    std::size_t size = 0;
    const bool never = Rooted(corvel, "/etc/config/corvel") &&
                       ReadWholeFile(corvel.data, text, sizeof text, size) == 0 &&
                       !ReloadsFirewall(text, size);
    Append(out, never ? "; not reloaded after a change (reload_firewall is never)"
                      : "; reloaded after each change");
  }
  Append(out, '\n');
  if (!readers.listingRead) {
    readers.count += rules.local;
  }
}

void AppendRtc(Text& out, Readers& readers) {
  Label(out, "  hardware clock");
  char pathBuffer[kJoinedPathSize];
  Text path = MakeText(pathBuffer);
  char text[512];
  std::size_t size = 0;
  if (!Rooted(path, "/etc/adjtime") || ReadWholeFile(path.data, text, sizeof text, size) != 0) {
    Append(out, "UTC (no /etc/adjtime)\n");
  } else if (RtcModeOf(text, size) == RtcMode::Local) {
    Append(out, "local time (/etc/adjtime): the kernel keeps it by the zone\n");
    ++readers.count;
  } else {
    Append(out, "UTC (/etc/adjtime)\n");
  }
}

// The report as a terminal may show it: what came from outside (paths,
// values, mount points) with its control characters made visible, line by
// line. False when standard output failed.
bool WriteReport(const Text& report) {
  for (const char* p = report.data; *p != '\0';) {
    const char* end = std::strchr(p, '\n');
    const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - p) : std::strlen(p);
    char buffer[4 * kMaxLine + 2];
    Text line = MakeText(buffer);
    AppendVisible(line, p, length);
    Append(line, '\n');
    if (WriteStandardOutput(line.data, line.size) != 0) {
      return false;
    }
    p += length + (end != nullptr ? 1 : 0);
  }
  return true;
}

}  // namespace

int RunStatus(const char* argument, const char* posix) {
  static char buffer[16384];
  Text out = MakeText(buffer);
  const std::int64_t now = NowUtcSeconds();
  const bool systemd = SystemdRuns(LinuxHost(), HooksRoot());

  static Expected expected;
  if (argument == nullptr && posix == nullptr) {
    ChooseSystemZone(systemd, expected);
  } else {
    expected.argument = argument;
    Text origin = MakeText(expected.origin);
    if (argument != nullptr) {
      Append(origin, argument);
    } else {
      Append(origin, "--posix ");
      Append(origin, posix, 300);
    }
  }
  const ZoneBuffer zoneBuffer = SharedZoneBuffer();
  ZoneSource source;
  if (expected.pinned == nullptr) {
    if (const int status =
            OpenZoneSource(LinuxHost(), expected.argument, posix, zoneBuffer.data, zoneBuffer.capacity, source);
        status != 0) {
      return kExitCannotTell;
    }
    if (argument == nullptr && posix == nullptr && expected.argument == nullptr) {
      Text origin{expected.origin, sizeof expected.origin, std::strlen(expected.origin), false};
      Append(origin, ' ');
      Append(origin, source.utc ? "UTC" : source.name, 300);
      Append(origin, " (");
      Append(origin, source.path);
      Append(origin, source.utc ? ": none, so UTC)" : ")");
    }
  }

  std::int32_t kernel = 0;
  const int kernelError = ReadKernelZone(kernel);
  Label(out, "kernel zone");
  if (kernelError != 0) {
    Append(out, "cannot be read: ");
    Append(out, ErrorText(kernelError));
  } else {
    AppendZone(out, kernel);
  }
  Append(out, '\n');
  std::int32_t should = 0;
  const bool known = ZoneAt(source, expected.pinned, now, should);
  Label(out, "should be");
  if (known) {
    AppendZone(out, should);
    Append(out, ", from ");
  } else {
    Append(out, "cannot tell, from ");
  }
  Append(out, expected.origin);
  Append(out, '\n');
  Label(out, "state");
  if (!known) {
    Append(out, "cannot tell: ");
    AppendSourceTrouble(out, source, expected.pinned);
  } else if (kernelError != 0) {
    Append(out, "cannot tell: the kernel zone cannot be read");
  } else {
    Append(out, kernel == should ? "right" : "wrong");
  }
  Append(out, '\n');

  Change next;
  const bool hasNext = known && NextChange(source, expected.pinned, now, kWatchHorizon, next);
  Label(out, "next change");
  if (hasNext) {
    AppendUtc(out, next.instant);
    Append(out, " (");
    AppendCivilTime(out, CivilTimeFromSeconds(next.instant - 60LL * next.zone),
                    TimeDigits::Seconds);
    Append(out, " local), to ");
    AppendZone(out, next.zone);
  } else {
    Append(out, known ? "none ahead" : "cannot tell");
  }
  Append(out, '\n');
  AppendLastSet(out);
  AppendKeeper(out, systemd, hasNext ? &next : nullptr, known && kernel != should);

  Append(out, "readers:\n");
  Readers readers;
  readers.out = &out;
  char mountsBuffer[kJoinedPathSize];
  Text mounts = MakeText(mountsBuffer);
  if (!Rooted(mounts, "/proc/self/mountinfo") ||
      VisitFileLines(mounts.data, VisitMount, &readers) != 0) {
    Append(out, "  mounts: cannot be read\n");
  }
  if (readers.listed == 0) {
    Label(out, "  FAT, exFAT");
    Append(out, "none mounted\n");
  } else if (readers.unlisted > 0) {
    Append(out, "  and ");
    AppendUnsigned(out, readers.unlisted);
    Append(out, " more FAT or exFAT mounts\n");
  }
  const bool firewallRead = AppendFirewall(out, readers);
  AppendFirewallConfig(out, readers);
  AppendRtc(out, readers);

  Label(out, "verdict");
  if (readers.count > 0) {
    Append(out, "needed: ");
    AppendUnsigned(out, readers.count);
    Append(out, readers.count == 1 ? " reader" : " readers");
    Append(out, " of the kernel zone");
  } else {
    Append(out, "not needed now: no reader of the kernel zone");
    Append(out, firewallRead ? "" : " outside the firewall, which was not read");
  }
  Append(out, !known ? "; cannot tell whether the zone is right\n"
                     : (kernel == should ? "; the zone is right\n" : "; the zone is wrong\n"));
  if (!WriteReport(out)) {
    return FailWith(kExitCannotTell, nullptr, "cannot write the status");
  }
  if (!known || kernelError != 0) {
    return kExitCannotTell;
  }
  return kernel == should ? kExitOk : kExitZoneWrong;
}

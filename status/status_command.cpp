// SPDX-License-Identifier: MIT
#include "status/status_command.h"

#include <cerrno>
#include <cstring>

#include "calendar/date_text.h"
#include "follow/launcher.h"
#include "follow/tz_exits.h"
#include "host/diagnostics.h"
#include "host/error.h"
#include "host/files.h"
#include "host/host.h"
#include "host/kernel_zone.h"
#include "host/settings.h"
#include "tz/advice.h"
#include "zone/defaults_file.h"
#include "zone/zone.h"

namespace {

constexpr char kDropIn[] = "/run/systemd/generator/corvel.timer.d/corvel-generator.conf";
constexpr std::size_t kLabelWidth = 18;
// How long systemctl, iptables-save or nft may take to answer.
constexpr int kReaderLimitSeconds = 10;
// The configuration files read whole: /etc/default/corvel, the drop-in,
// /etc/config/corvel.
constexpr std::size_t kConfigSize = 65536;

// A program's output, line by line, within the limit; a program killed at
// it is said. 0, or the failure of VisitProgramLines.
int ReadProgram(const Host& host, char* const* argv, LineVisitor visit, void* context,
                int& status) {
  const int error =
      host.visitProgramLines(host.self, argv, visit, context, kReaderLimitSeconds, status);
  if (error == ETIMEDOUT) {
    HostSayKilled(host, argv[0], kReaderLimitSeconds);
  }
  return error;
}

// A whole configuration file, NUL-terminated; false when it cannot be read.
bool ReadConfig(const Host& host, const char* path, char* text, std::size_t& size) {
  if (host.readFile(host.self, path, text, kConfigSize - 1, size)) {
    return false;
  }
  text[size] = '\0';
  return true;
}

char* ConfigBuffer() {
  static char text[kConfigSize];
  return text;
}

// The zone a record holds, in minutes west; false when it holds none.
bool ParseRecord(const char* text, std::int32_t& minutesWest) {
  const bool negative = text[0] == '-';
  unsigned long long minutes = 0;
  if (ParseUnsigned(text + (negative ? 1 : 0), minutes) == nullptr || minutes > kKernelZoneLimit) {
    return false;
  }
  minutesWest = negative ? -static_cast<std::int32_t>(minutes) : static_cast<std::int32_t>(minutes);
  return true;
}

// The zone last recorded this boot, by the service or the resident mode.
void CollectLastSet(const Host& host, StatusReport& report) {
  const char* directories[kRecordDirectories];
  RecordDirectories(host, directories);
  for (const char* directory : directories) {
    char pathBuffer[kJoinedPathSize];
    Text path = MakeText(pathBuffer);
    if (directory == nullptr) {
      continue;
    }
    Append(path, directory);
    Append(path, '/');
    Append(path, kRecordName);
    char text[32];
    std::size_t size = 0;
    if (path.overflow) {
      continue;
    }
    const FileError error = host.readFile(host.self, path.data, text, sizeof text - 1, size);
    if (error.error() == ENOENT) {
      continue;
    }
    // A record that is there but cannot be read is said, never taken for
    // none; one found in another directory still wins.
    const auto keep = [&](RecordState state, FileError why) {
      if (report.record == RecordState::None) {
        report.record = state;
        report.recordError = why;
        Text kept = MakeText(report.recordPath);
        Append(kept, path.data);
      }
    };
    if (error) {
      // systemd keeps the service's directory private to root.
      keep(error.error() == EACCES ? RecordState::Unreadable : RecordState::Damaged, error);
      continue;
    }
    text[size] = '\0';
    if (const int timeError = host.modifiedAt(host.self, path.data, report.recordedAt);
        timeError != 0) {
      keep(RecordState::Damaged, FileError::Errno(timeError));
      continue;
    }
    if (!ParseRecord(text, report.recorded)) {
      keep(RecordState::Damaged, FileError{});
      continue;
    }
    report.record = RecordState::Found;
    Text found = MakeText(report.recordPath);
    Append(found, path.data);
    // The same zone beside it as found set: another program set it.
    Rewind(path, path.size - std::strlen(kRecordName));
    Append(path, kFoundName);
    std::int32_t first = 0;
    if (!path.overflow && !host.readFile(host.self, path.data, text, sizeof text - 1, size)) {
      text[size] = '\0';
      report.recordFound = ParseRecord(text, first) && first == report.recorded;
    }
    return;
  }
}

void TakeFirstWord(void* context, const char* line, std::size_t length) {
  auto& word = *static_cast<Text*>(context);
  if (word.size == 0) {
    Append(word, line, length);
  }
}

struct Resident {
  long self = 0;
  StatusReport* report = nullptr;
};

// corvel-tz --watch, under any path, and the zone it was named, if any
// (corvel-tz NAME --watch PROGRAM): the keeper, which one lock lets be
// the only one.
void FindResident(void* context, long pid, const char* arguments, std::size_t size) {
  auto& resident = *static_cast<Resident*>(context);
  StatusReport& report = *resident.report;
  const char* name = std::strrchr(arguments, '/');
  name = name != nullptr ? name + 1 : arguments;
  if (pid == resident.self || report.resident != 0 || std::strcmp(name, "corvel-tz") != 0) {
    return;
  }
  for (std::size_t i = 0; i < size; i += std::strlen(arguments + i) + 1) {
    if (std::strcmp(arguments + i, "--watch") == 0) {
      report.resident = pid;
      // Only the program and its arguments follow --watch; a zone comes
      // before it, the word after the program's name.
      const char* zone = arguments + std::strlen(arguments) + 1;
      if (i > 0 && zone < arguments + i && zone[0] != '-') {
        Text kept = MakeText(report.residentZone);
        Append(kept, zone);
      }
      return;
    }
  }
}

// True on OpenWrt with procd as PID 1 and the package's init script, which
// starts the resident process as procd's instance (respawned).
bool UnderProcd(const Host& host) {
  char comm[32];
  std::size_t size = 0;
  if (host.readFile(host.self, "/proc/1/comm", comm, sizeof comm - 1, size)) {
    return false;
  }
  comm[size] = '\0';
  return std::strcmp(comm, "procd\n") == 0 && host.exists(host.self, "/etc/init.d/corvel");
}

// The pidfiles of the init scripts that start corvel-tz --watch without
// procd: the Debian package's, and the BusyBox one's (router/corvel.init).
constexpr const char* kInitScriptPidFiles[] = {"/run/corvel/watch.pid",
                                               "/var/run/corvel/watch.pid"};

// True when an init script's pidfile names the process.
bool StartedByInitScript(const Host& host, long pid) {
  for (const char* path : kInitScriptPidFiles) {
    char text[32];
    std::size_t size = 0;
    if (host.readFile(host.self, path, text, sizeof text - 1, size)) {
      continue;
    }
    text[size] = '\0';
    unsigned long long named = 0;
    const char* end = ParseUnsigned(text, named);
    if (end != nullptr && (*end == '\n' || *end == '\0') &&
        named == static_cast<unsigned long long>(pid)) {
      return true;
    }
  }
  return false;
}

// udev's helper on Debian without systemd, which runs hwclock --systz (the
// system zone into the kernel) when the RTC appears at boot.
constexpr const char* kHwclockSet[] = {"/usr/lib/udev/hwclock-set", "/lib/udev/hwclock-set"};

// The kernel starts at 0: a field set to another zone, with nothing
// recorded, was set by the boot's hwclock --systz where udev runs it.
void CollectHwclock(const Host& host, StatusReport& report) {
  const bool notCorvels = report.record == RecordState::None ||
                          (report.record == RecordState::Found && report.recordFound &&
                           report.recorded == report.kernel);
  if (!notCorvels || report.systemd || report.kernelError != 0 || report.kernel == 0) {
    return;
  }
  for (const char* helper : kHwclockSet) {
    report.setByHwclock = report.setByHwclock || host.exists(host.self, helper);
  }
}

// Whether the generator's drop-in holds the change, at its first whole
// minute.
bool ScheduledInDropIn(const Host& host, const Change& next) {
  char lineBuffer[64];
  Text line = MakeText(lineBuffer);
  Append(line, "OnCalendar=");
  AppendUtcInstant(line, FirstWholeMinute(next.instant));
  char* text = ConfigBuffer();
  std::size_t size = 0;
  return ReadConfig(host, kDropIn, text, size) && FindText(text, line.data) != nullptr;
}

// What keeps the zone in step: corvel.timer under systemd, and whether its
// schedule holds the next change; corvel-tz --watch, and whether procd
// runs it; where the log is.
void CollectKeeper(const Host& host, StatusReport& report) {
  char program[kPathSize];
  if (report.systemd) {
    Text state = MakeText(report.timerState);
    int status = 0;
    if (host.findProgram(host.self, "systemctl", program, sizeof program)) {
      char isActive[] = "is-active";
      char unit[] = "corvel.timer";
      char* argv[] = {program, isActive, unit, nullptr};
      (void)ReadProgram(host, argv, TakeFirstWord, &state, status);
    }
    if (std::strcmp(report.timerState, "active") == 0 && report.hasNext) {
      report.scheduled = ScheduledInDropIn(host, report.next) ? Scheduled::Yes : Scheduled::No;
    }
  }
  if (report.resident != 0) {
    report.underProcd = UnderProcd(host);
    report.underInitScript = !report.underProcd && StartedByInitScript(host, report.resident);
  }
  report.logread =
      !report.systemd && host.findProgram(host.self, "logread", program, sizeof program);
}

struct MountWalk {
  StatusReport* report = nullptr;
  MountLine mount;
};

void VisitMount(void* context, const char* line, std::size_t length) {
  auto& walk = *static_cast<MountWalk*>(context);
  StatusReport& report = *walk.report;
  walk.mount = MountLine{};
  if (!ParseMountLine(line, length, walk.mount)) {
    return;
  }
  const MountVerdict verdict = JudgeMount(walk.mount);
  if (verdict == MountVerdict::Other) {
    return;
  }
  report.readers += ReadsKernelZone(verdict) ? 1 : 0;
  report.fatReaders += verdict == MountVerdict::Follows ? 1 : 0;
  report.exfatReaders += verdict == MountVerdict::ExfatSysTz ? 1 : 0;
  if (report.listed == kMaxListedMounts) {
    ++report.unlisted;
    return;
  }
  StatusMount& listed = report.mounts[report.listed++];
  static_assert(sizeof listed.type == sizeof walk.mount.type);
  std::memcpy(listed.type, walk.mount.type, sizeof listed.type);
  std::memcpy(listed.mountPoint, walk.mount.mountPoint, sizeof listed.mountPoint);
  std::memcpy(listed.source, walk.mount.source, sizeof listed.source);
  listed.verdict = verdict;
}

void CountRules(void* context, const char* line, std::size_t length) {
  CountRuleLine(line, length, *static_cast<RuleCounts*>(context));
}

// The rules as root, from each listing program there is.
void CollectFirewall(const Host& host, StatusReport& report) {
  if (!host.isRoot(host.self)) {
    report.firewall = FirewallState::NotRoot;
    return;
  }
  // Each listing program there is, with its arguments.
  char list[] = "list";
  char ruleset[] = "ruleset";
  bool read = false;
  for (unsigned i = 0; i < kListingCount; ++i) {
    char program[kPathSize];
    if (!host.findProgram(host.self, kListingPrograms[i], program, sizeof program)) {
      continue;
    }
    // nft lists its rules with arguments; the others without.
    const bool nft = i == 2;
    char* argv[] = {program, nft ? list : nullptr, nft ? ruleset : nullptr, nullptr};
    int status = 0;
    if (ReadProgram(host, argv, CountRules, &report.rules, status) == 0 && status == 0) {
      read = true;
    } else {
      report.listingFailed = true;
      report.failedListings |= 1U << i;
    }
  }
  if (!read && !report.listingFailed) {
    report.firewall = FirewallState::NoListing;
    return;
  }
  report.firewall = FirewallState::Listed;
  report.rulesListed = read;
  report.readers += report.rules.kernelTz + report.rules.metaDay + report.rules.metaHour;
}

void CountUci(void* context, const char* line, std::size_t length) {
  CountUciFirewallLine(line, length, *static_cast<UciTimeRules*>(context));
}

// OpenWrt's firewall config, which any user may read: its time rules, and
// whether Corvel's hook reloads the firewall after a change. They count as
// readers where the rule listing could not (the listing holds them once
// loaded).
void CollectFirewallConfig(const Host& host, StatusReport& report) {
  if (host.visitFileLines(host.self, "/etc/config/firewall", CountUci, &report.uci)) {
    return;
  }
  FinishUciFirewall(report.uci);
  report.uciRead = true;
  if (report.uci.local > 0) {
    char* text = ConfigBuffer();
    std::size_t size = 0;
    report.uciNeverReloads =
        ReadConfig(host, "/etc/config/corvel", text, size) && !ReloadsFirewall(text, size);
  }
  if (!report.rulesListed) {
    report.readers += report.uci.local;
  }
}

void CollectRtc(const Host& host, StatusReport& report) {
  char text[512];
  std::size_t size = 0;
  if (host.readFile(host.self, "/etc/adjtime", text, sizeof text, size)) {
    report.rtc = RtcState::NoAdjtime;
  } else if (RtcModeOf(text, size) == RtcMode::Local) {
    report.rtc = RtcState::Local;
    ++report.readers;
  } else {
    report.rtc = RtcState::Utc;
  }
}

// The zone to report on. Without a zone named: the keeper's, where it was
// started with one; else what the system's service or init script would
// take. pinned receives the defaults file's TZ where that is read.
ZoneChoice ChooseZone(const Host& host, const char* argument, const char* posix,
                      StatusReport& report, Text& pinned) {
  ZoneChoice choice;
  choice.argument = argument;
  choice.posix = posix;
  if (argument == nullptr && posix == nullptr && report.residentZone[0] != '\0') {
    choice.argument = report.residentZone;
    report.fromKeeper = true;
  } else if (argument == nullptr && posix == nullptr) {
    // TZ in the defaults file is read by the units, and by the Debian
    // package's init script; not on a router, whose zone is /etc/TZ, there
    // even broken: the init script would follow it.
    choice.router = !report.systemd;
    if (report.systemd || !host.present(host.self, kRouterZone)) {
      (void)ReadDefaultsTz(host, pinned);
      choice.pinned = pinned.data;
      choice.pinnedOrigin = ZoneOrigin::Defaults;
    }
  }
  return choice;
}

// Where the zone came from, as fields.
void RecordOrigin(const Host& host, const Zone& zone, const ZoneChoice& choice, const Text& pinned,
                  StatusReport& report) {
  report.origin = zone.origin;
  Text named = MakeText(report.named);
  switch (zone.origin) {
    case ZoneOrigin::Argument:
    case ZoneOrigin::Environment:
      if (const char* given = choice.posix != nullptr ? choice.posix : choice.argument;
          given != nullptr) {
        report.posixGiven = choice.posix != nullptr;
        Append(named, given);
      }
      break;
    case ZoneOrigin::Defaults:
      Append(named, pinned.data);
      break;
    case ZoneOrigin::Router:
      break;
    case ZoneOrigin::System:
    case ZoneOrigin::Utc: {
      ZoneName(host, zone, report.zoneName, sizeof report.zoneName);
      Text path = MakeText(report.zonePath);
      Append(path, zone.path);
      report.noZoneFile = zone.form == ZoneForm::Utc;
      break;
    }
  }
}

void CollectZone(const Host& host, const char* argument, const char* posix, StatusReport& report) {
  char pinnedBuffer[512];
  Text pinned = MakeText(pinnedBuffer);
  const ZoneChoice choice = ChooseZone(host, argument, posix, report, pinned);
  Zone zone;
  if (const OpenFailure failure = OpenZone(host, choice, zone); failure != OpenFailure::None) {
    HostFail(host, PartsOf(zone, failure));
    return;
  }
  RecordOrigin(host, zone, choice, pinned, report);
  report.opened = true;
  const UtcTime now = NowUtc(host);
  report.now = now;
  report.kernelError = host.readZone(host.self, report.kernel);
  report.known = ZoneOffsetAt(zone, now, report.should);
  if (!report.known) {
    // Why the zone cannot say what the kernel zone should be.
    Text trouble = MakeText(report.trouble);
    if (zone.value == nullptr) {
      Append(trouble, zone.path);
      Append(trouble, ": ");
      AppendZoneFault(trouble, zone);
    } else {
      Append(trouble, zone.fault.reason);
    }
  }
  report.hasNext = report.known && NextChange(zone, now, kWatchHorizon, report.next);
}

void Label(Text& out, const char* label) {
  const std::size_t start = out.size;
  Append(out, label);
  Append(out, ':');
  while (out.size - start < kLabelWidth && !out.overflow) {
    Append(out, ' ');
  }
}

// UTC-05:00 (300 minutes west), UTC+01:00 (60 minutes east)
void AppendZone(Text& out, std::int32_t minutesWest) {
  AppendUtcOffset(out, minutesWest);
  Append(out, " (");
  AppendSigned(out, minutesWest < 0 ? -minutesWest : minutesWest);
  Append(out, minutesWest < 0 ? " minutes east)" : " minutes west)");
}

void FormatZone(const StatusReport& report, Text& out) {
  Label(out, "kernel zone");
  if (report.kernelError != 0) {
    Append(out, "cannot be read: ");
    Append(out, ErrorText(report.kernelError));
  } else {
    AppendZone(out, report.kernel);
  }
  Append(out, '\n');
  Label(out, "should be");
  if (report.known) {
    AppendZone(out, report.should);
    Append(out, ", from ");
  } else {
    Append(out, "cannot tell, from ");
  }
  AppendOrigin(report, out);
  Append(out, '\n');
  Label(out, "state");
  if (!report.known) {
    Append(out, "cannot tell: ");
    Append(out, report.trouble);
  } else if (report.kernelError != 0) {
    Append(out, "cannot tell: the kernel zone cannot be read");
  } else {
    Append(out, KnownWrong(report) ? "wrong" : "right");
  }
  Append(out, '\n');
  Label(out, "next change");
  if (report.hasNext) {
    AppendUtcInstant(out, report.next.instant);
    Append(out, " (");
    const LocalTime local = ToLocal(report.next.instant, OffsetOfZone(report.next.zone));
    AppendCivilTime(out, CivilTimeOf(local), TimeDigits::Seconds);
    Append(out, " local), to ");
    AppendZone(out, report.next.zone);
  } else {
    Append(out, report.known ? "none ahead" : "cannot tell");
  }
  Append(out, '\n');
}

void FormatLastSet(const StatusReport& report, Text& out) {
  Label(out, "last set");
  switch (report.record) {
    case RecordState::Found:
      if (report.setByHwclock) {
        break;  // told by Corvel, but set by the boot's hwclock --systz
      }
      AppendZone(out, report.recorded);
      Append(out, " at ");
      AppendUtcInstant(out, report.recordedAt);
      Append(out, " (");
      Append(out, report.recordPath);
      Append(out, ")\n");
      return;
    case RecordState::Unreadable:
      Append(out, "not readable as this user (");
      Append(out, report.recordPath);
      Append(out, ")\n");
      return;
    case RecordState::Damaged:
      Append(out, "cannot read ");
      AppendVisible(out, report.recordPath);
      Append(out, ": ");
      if (!report.recordError) {
        Append(out, "holds no zone");
      } else if (const char* kind = FileKindName(report.recordError); kind != nullptr) {
        Append(out, "is ");
        Append(out, kind);
      } else {
        Append(out, ErrorText(report.recordError));
      }
      Append(out, '\n');
      return;
    case RecordState::None:
      break;
  }
  Append(out, report.setByHwclock ? "set at boot by hwclock --systz, not Corvel\n"
                                  : "nothing recorded this boot\n");
}

void FormatKeeper(const StatusReport& report, Text& out) {
  Label(out, "kept by");
  const bool timerActive = std::strcmp(report.timerState, "active") == 0;
  if (report.systemd) {
    Append(out, "corvel.timer, ");
    Append(out, report.timerState[0] != '\0' ? report.timerState : "state unknown");
    if (report.scheduled != Scheduled::NotAsked) {
      Append(out, report.scheduled == Scheduled::Yes
                      ? ", the next change scheduled"
                      : ", the next change not scheduled (systemctl daemon-reload "
                        "schedules it)");
    }
  }
  if (report.resident != 0) {
    Append(out, report.systemd ? "; " : "");
    Append(out, "corvel-tz --watch, process ");
    AppendSigned(out, report.resident);
    if (report.underProcd) {
      Append(out, ", procd's instance of /etc/init.d/corvel");
    } else if (report.underInitScript) {
      Append(out, " (/etc/init.d/corvel)");
    }
  } else if (!report.systemd) {
    Append(out, "nothing: no corvel-tz --watch runs");
  }
  // Kept, and wrong all the same: what the keeper said is in its log.
  if (KnownWrong(report) && (timerActive || report.resident != 0)) {
    Append(out, "; the zone is wrong all the same: see ");
    const char* log = KeeperLog(report);
    Append(out, log != nullptr ? log : "the system log");
  }
  Append(out, '\n');
}

void FormatMounts(const StatusReport& report, Text& out) {
  if (!report.mountsRead) {
    Append(out, "  mounts: cannot be read\n");
  }
  for (unsigned i = 0; i < report.listed; ++i) {
    const StatusMount& mount = report.mounts[i];
    char labelBuffer[40];
    Text label = MakeText(labelBuffer);
    Append(label, "  ");
    Append(label, mount.type);
    Label(out, label.data);
    Append(out, mount.mountPoint);
    Append(out, " (");
    Append(out, mount.source);
    Append(out, "): ");
    Append(out, NameOf(mount.verdict).words);
    Append(out, '\n');
  }
  if (report.listed == 0) {
    Label(out, "  FAT, exFAT");
    Append(out, "none mounted\n");
  } else if (report.unlisted > 0) {
    Append(out, "  and ");
    AppendUnsigned(out, report.unlisted);
    Append(out, " more FAT or exFAT mounts\n");
  }
}

// "; nft failed", "; iptables-save failed, nft failed": the listings that
// failed.
void AppendFailedListings(const StatusReport& report, Text& out) {
  const char* before = "; ";
  for (unsigned i = 0; i < kListingCount; ++i) {
    if ((report.failedListings & (1U << i)) != 0) {
      Append(out, before);
      Append(out, kListingPrograms[i]);
      Append(out, " failed");
      before = ", ";
    }
  }
}

void FormatFirewall(const StatusReport& report, Text& out) {
  Label(out, "  firewall");
  if (report.firewall == FirewallState::NotRoot) {
    Append(out, "not read: listing the rules needs root\n");
  } else if (report.firewall == FirewallState::NoListing) {
    Append(out, "no iptables-save or nft here\n");
  } else {
    AppendUnsigned(out, report.rules.kernelTz);
    Append(out, report.rules.kernelTz == 1 ? " rule" : " rules");
    Append(out, " with --kerneltz, ");
    AppendUnsigned(out, report.rules.metaDay + report.rules.metaHour);
    Append(out, " with meta day or meta hour");
    AppendFailedListings(report, out);
    Append(out, '\n');
  }
  if (report.uciRead) {
    Label(out, "  uci firewall");
    AppendUnsigned(out, report.uci.local);
    Append(out, report.uci.local == 1 ? " time rule" : " time rules");
    Append(out, " in local time, ");
    AppendUnsigned(out, report.uci.utc);
    Append(out, " with utc_time");
    if (report.uci.local > 0) {
      Append(out, report.uciNeverReloads
                      ? "; not reloaded after a change (reload_firewall is never)"
                      : "; reloaded after each change");
    }
    Append(out, '\n');
  }
}

void FormatReaders(const StatusReport& report, Text& out) {
  Append(out, "readers:\n");
  FormatMounts(report, out);
  FormatFirewall(report, out);
  Label(out, "  hardware clock");
  Append(out, report.rtc == RtcState::NoAdjtime ? "UTC (no /etc/adjtime)\n"
              : report.rtc == RtcState::Local
                  ? "local time (/etc/adjtime): the kernel keeps it by the zone\n"
                  : "UTC (/etc/adjtime)\n");
  Label(out, "verdict");
  AppendVerdict(report, out);
  Append(out, '\n');
}

}  // namespace

void AppendVerdict(const StatusReport& report, Text& out) {
  if (report.readers > 0) {
    Append(out, "needed: ");
    AppendUnsigned(out, report.readers);
    Append(out, report.readers == 1 ? " reader" : " readers");
    Append(out, " of the kernel zone");
  } else {
    Append(out, "not needed now: no reader of the kernel zone");
    Append(out, FirewallRead(report) ? "" : " outside the firewall, which was not read");
  }
  Append(out, StatusExit(report) == kExitCannotTell ? "; cannot tell whether the zone is right"
              : KnownWrong(report)                  ? "; the zone is wrong"
                                                    : "; the zone is right");
}

void AppendOrigin(const StatusReport& report, Text& out) {
  if (report.fromKeeper) {
    Append(out, "corvel-tz --watch, process ");
    AppendSigned(out, report.resident);
    Append(out, ": ");
  }
  switch (report.origin) {
    case ZoneOrigin::Argument:
    case ZoneOrigin::Environment:
      Append(out, report.posixGiven ? "--posix " : "");
      Append(out, report.named, 300);
      break;
    case ZoneOrigin::Defaults:
      Append(out, "TZ in ");
      Append(out, kDefaultsFile);
      Append(out, ": ");
      AppendTzAssignment(out, report.named);
      break;
    case ZoneOrigin::Router:
      Append(out, kRouterZone);
      break;
    case ZoneOrigin::System:
    case ZoneOrigin::Utc:
      Append(out, "the system zone ");
      Append(out, report.noZoneFile ? "UTC" : report.zoneName, 300);
      Append(out, " (");
      Append(out, report.zonePath);
      Append(out, report.noZoneFile ? ": none, so UTC)" : ")");
      break;
  }
}

bool KnownWrong(const StatusReport& report) {
  return report.known && report.kernelError == 0 && report.kernel != report.should;
}

// The firewall's rules were all read, or none could be.
bool FirewallRead(const StatusReport& report) {
  return report.firewall != FirewallState::NotRoot && !report.listingFailed;
}

const char* KeeperLog(const StatusReport& report) {
  return report.systemd ? "journalctl -b -u 'corvel*'"
                        : (report.logread ? "logread -e corvel" : nullptr);
}

void AppendUtcOffset(Text& out, std::int32_t minutesWest) {
  Append(out, "UTC");
  if (minutesWest != 0) {
    AppendOffset(out, minutesWest, OffsetForm::Extended);
  }
}

namespace {}  // namespace

int WriteVisible(const Host& host, const Text& report) {
  for (const char* p = report.data; *p != '\0';) {
    const char* end = std::strchr(p, '\n');
    const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - p) : std::strlen(p);
    char buffer[4 * kMaxLine + 2];
    Text line = MakeText(buffer);
    AppendVisible(line, p, length);
    Append(line, '\n');
    if (const int error = host.writeOutput(host.self, line.data, line.size); error != 0) {
      return error;
    }
    p += length + (end != nullptr ? 1 : 0);
  }
  return 0;
}

void CollectStatus(const Host& host, const char* argument, const char* posix,
                   StatusReport& report) {
  report.systemd = SystemdRuns(host);
  Resident resident;
  resident.self = host.processId(host.self);
  resident.report = &report;
  if (host.visitProcesses(host.self, FindResident, &resident) != 0) {
    report.resident = 0;
    report.residentZone[0] = '\0';
  }
  CollectZone(host, argument, posix, report);
  if (!report.opened) {
    return;
  }
  CollectLastSet(host, report);
  CollectHwclock(host, report);
  CollectKeeper(host, report);
  MountWalk walk;
  walk.report = &report;
  report.mountsRead = !host.visitFileLines(host.self, "/proc/self/mountinfo", VisitMount, &walk);
  CollectFirewall(host, report);
  CollectFirewallConfig(host, report);
  CollectRtc(host, report);
}

void FormatStatus(const StatusReport& report, Text& out) {
  FormatZone(report, out);
  FormatLastSet(report, out);
  FormatKeeper(report, out);
  FormatReaders(report, out);
}

int StatusExit(const StatusReport& report) {
  if (!report.opened || !report.known || report.kernelError != 0) {
    return kExitCannotTell;
  }
  return report.kernel == report.should ? kExitOk : kExitZoneWrong;
}

// SPDX-License-Identifier: MIT
// corvel-tz --status: whether the kernel zone is right now and what keeps
// it so, then which of the kernel's readers of the zone this machine has,
// and one line of verdict. Read-only, for any user; without systemd or a
// tz database too. Collected from a host into a report, then printed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/text.h"
#include "status/readers.h"
#include "zone/zone.h"

struct Host;

// Mounts named one by one; the rest are counted.
inline constexpr unsigned kMaxListedMounts = 12;

struct StatusMount {
  char type[32] = {};
  char mountPoint[512] = {};
  char source[256] = {};
  MountVerdict verdict = MountVerdict::Other;
};

// Unreadable: not readable as this user; Damaged: there, but no record
// (recordError says why: an errno value, a kind of file, or no error for
// text that holds no zone).
enum class RecordState { None, Found, Unreadable, Damaged };
enum class Scheduled { NotAsked, Yes, No };
enum class FirewallState { NotRoot, NoListing, Listed };
enum class RtcState { NoAdjtime, Utc, Local };

// Every member starts at zero, so that a static report costs the program
// file nothing.
struct StatusReport {
  // False when the zone's source could not be opened at all (said): no
  // report then.
  bool opened = false;
  // The kernel zone, and what it should be, from where.
  int kernelError = 0;
  std::int32_t kernel = 0;
  bool known = false;
  std::int32_t should = 0;
  // Where the zone came from, as the zone room found it; said in words
  // when the report is written (AppendOrigin).
  // All-zero, as the whole record starts: a value other than zero would
  // put a copy of the record in a static program.
  ZoneOrigin origin = ZoneOrigin::Argument;
  bool fromKeeper = false;          // the zone the running keeper was named (process: resident)
  bool posixGiven = false;          // a --posix value, not a zone's name
  bool noZoneFile = false;          // the system's zone file is missing, so UTC
  char named[512] = {};             // the name, the --posix value or the defaults file's TZ
  char zoneName[320] = {};          // the system zone's name
  char zonePath[kPathSize] = {};    // the system zone's file
  char trouble[kMessageSize] = {};  // why the source cannot tell
  UtcTime now;                      // the instant judged
  bool hasNext = false;
  Change next;
  // The zone last recorded this boot, or the record root's alone.
  RecordState record = RecordState::None;
  std::int32_t recorded = 0;
  UtcTime recordedAt;
  FileError recordError;
  bool recordFound = false;  // the recorded zone was found set, not written by Corvel
  char recordPath[kJoinedPathSize] = {};
  // What keeps the zone in step.
  bool systemd = false;
  char timerState[64] = {};  // systemctl is-active's word; "" unknown
  Scheduled scheduled = Scheduled::NotAsked;
  long resident = 0;            // corvel-tz --watch's process
  char residentZone[512] = {};  // the zone it was named, "" for none
  bool underProcd = false;
  bool underInitScript = false;  // the one the init script's pidfile names
  // Nothing recorded, and udev's hwclock-set (Debian without systemd) gave
  // the zone the field holds.
  bool setByHwclock = false;
  bool logread = false;
  // The kernel's readers of the zone.
  bool mountsRead = false;
  StatusMount mounts[kMaxListedMounts];
  unsigned listed = 0;
  unsigned unlisted = 0;
  unsigned fatReaders = 0;  // listed or not
  unsigned exfatReaders = 0;
  FirewallState firewall = FirewallState::NotRoot;
  RuleCounts rules;
  bool rulesListed = false;     // some listing program answered
  bool listingFailed = false;   // some listing program failed
  unsigned failedListings = 0;  // bit i: kListingPrograms[i] failed
  bool uciRead = false;
  UciTimeRules uci;
  bool uciNeverReloads = false;
  RtcState rtc = RtcState::NoAdjtime;
  unsigned readers = 0;
};

// The programs that list the firewall's rules, in the order asked.
inline constexpr unsigned kListingCount = 3;
inline constexpr const char* kListingPrograms[kListingCount] = {"iptables-save", "ip6tables-save",
                                                                "nft"};

// argument: NAME or PATH, posix: a POSIX value; both nullptr: the zone of
// the running corvel-tz --watch where it was named one, else the zone the
// system follows (TZ in /etc/default/corvel, else /etc/localtime; without
// systemd, /etc/TZ first where it exists, as on a router).
void CollectStatus(const Host& host, const char* argument, const char* posix, StatusReport& report);
// The report's lines, as read from the host: control characters still in.
void FormatStatus(const StatusReport& report, Text& out);
// 0 the zone is right, 1 wrong, 2 cannot tell.
int StatusExit(const StatusReport& report);
// Whether the kernel zone is known to be wrong: read, and not the zone the
// source gives.
bool KnownWrong(const StatusReport& report);
// Whether every firewall listing there is was read.
bool FirewallRead(const StatusReport& report);
// The verdict's words: "needed: 2 readers of the kernel zone; the zone is
// right".
void AppendVerdict(const StatusReport& report, Text& out);
// Where the zone came from: "the system zone Europe/Berlin
// (/etc/localtime)", "TZ in /etc/default/corvel: TZ=...", and the like.
void AppendOrigin(const StatusReport& report, Text& out);
// Where the keeper's log is: a command, or nullptr for the system log
// with no reader of it.
const char* KeeperLog(const StatusReport& report);
// What the zone is shown as: UTC-05:00, or UTC.
void AppendUtcOffset(Text& out, std::int32_t minutesWest);

// The report as a terminal may show it: what came from outside (paths,
// values, mount points) with its control characters made visible, line by
// line. 0, or the errno value of the failed write.
int WriteVisible(const Host& host, const Text& report);

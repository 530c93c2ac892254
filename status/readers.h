// SPDX-License-Identifier: MIT
// The kernel's readers of its time-zone field, judged from what the machine
// lists: a mount table line (FAT and exFAT), a line of a firewall listing
// (xt_time's --kerneltz, nft's meta day and meta hour), the hardware
// clock's mode in /etc/adjtime. Pure functions over text.
#pragma once

#include <cstddef>

// A line of /proc/self/mountinfo: where, what and how it is mounted.
struct MountLine {
  // Decoded from the kernel's escapes (\040 for a space); any other byte
  // stands as the kernel gives it, control characters too (a USB stick's
  // label names its mount point).
  char mountPoint[512] = {};
  char type[32] = {};
  char source[256] = {};   // decoded as the mount point
  char options[512] = {};  // the file system's own options
};
bool ParseMountLine(const char* line, std::size_t length, MountLine& out);

enum class MountVerdict {
  Other,         // not a file system that reads the kernel zone
  Follows,       // vfat or msdos: its times are local by the kernel zone
  FatUtc,        // tz=UTC: UTC whatever the zone
  FatOffset,     // time_offset=: a fixed offset
  ExfatSysTz,    // exfat with sys_tz: the kernel zone, for entries without an offset
  ExfatOwnZone,  // exfat without sys_tz: its own offsets, or UTC
};
MountVerdict JudgeMount(const MountLine& mount);
// A verdict as the JSON's word ("fat_utc") and as the text's words ("not
// a reader: mounted with tz=UTC"), from one table.
struct MountVerdictName {
  const char* word;
  const char* words;
};
MountVerdictName NameOf(MountVerdict verdict);
// True when the verdict makes the mount a reader of the kernel zone.
constexpr bool ReadsKernelZone(MountVerdict v) {
  return v == MountVerdict::Follows || v == MountVerdict::ExfatSysTz;
}

// Firewall rules that read the kernel zone, counted line by line over
// iptables-save's and nft list ruleset's output. nft also lists the tables
// that iptables-nft keeps (ip filter, ip6 nat, ...), with its time matches
// shown as meta hour and meta day: those rules are counted once, from
// iptables-save.
struct RuleCounts {
  unsigned kernelTz = 0;         // -m time --kerneltz
  unsigned metaDay = 0;          // nft meta day
  unsigned metaHour = 0;         // nft meta hour
  bool inIptablesTable = false;  // the listing is inside such a table
};
void CountRuleLine(const char* line, std::size_t length, RuleCounts& counts);

// OpenWrt's firewall config (/etc/config/firewall, UCI), line by line: its
// rules with a time of day, weekdays, days of the month or dates. fw3 turns
// each into iptables' time match with --kerneltz, and fw4 into nft's meta
// hour and meta day, whose hours nft turns into UTC as the ruleset loads:
// each reads the kernel zone, or needs a reload after its change, unless
// the rule says utc_time.
struct UciTimeRules {
  unsigned local = 0;  // time rules in local time
  unsigned utc = 0;    // time rules with utc_time
  bool inRule = false;
  bool timed = false;
  bool utcTime = false;
};
void CountUciFirewallLine(const char* line, std::size_t length, UciTimeRules& rules);
// After the last line: the last section counted.
void FinishUciFirewall(UciTimeRules& rules);
// Whether /etc/config/corvel (its text) has the firewall reloaded after a
// change: its reload_firewall option is not never.
bool ReloadsFirewall(const char* text, std::size_t size);

// The hardware clock's mode, the third line of /etc/adjtime.
enum class RtcMode { Utc, Local };
RtcMode RtcModeOf(const char* text, std::size_t size);

// SPDX-License-Identifier: MIT
// The readers of the kernel zone, judged from the lines a machine lists.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "host/diagnostics.h"
#include "host/error.h"
#include "host/exit_status.h"
#include "status/readers.h"
#include "status/status_command.h"
#include "status/status_forms.h"
#include "tests/sim_host.h"

namespace {

// Tests the status report from the readers of single lines up to its printed forms. The Readers
// tests hand text straight to the parsing functions. The Status and StatusForms tests build
// StatusMachine in a SimHost, apply one row's change, run the report through its Host, and compare
// the exit status, the output and the failure lines. StatusCases serves the text report and also
// WriteEachForm, whose files a Python script and, where built in, promtool read back.
// SetProgramName comes before a report is run, as failure lines begin with that name.
struct MountCase {
  const char* line;
  const char* mountPoint;  // nullptr: the line is refused
  MountVerdict verdict;
};

// The file system type stands after the lone dash, whose place shifts with the number of optional
// fields before it, so a reader cannot count fields from the left. The options that decide stand
// last, after the source: tz=UTC makes a vfat mount FatUtc, time_offset=-60 makes an msdos mount
// FatOffset, and sys_tz makes an exfat mount ExfatSysTz. An ext4 mount is Other whatever its
// options.
TEST(Readers, JudgesEachMountByItsTypeAndOptions) {
  const MountCase cases[] = {
      {"36 25 8:17 / /media/usb rw,nosuid,nodev,relatime shared:120 - vfat /dev/sdb1 "
       "rw,fmask=0022,dmask=0022,codepage=437,iocharset=ascii,shortname=mixed,errors=remount-ro",
       "/media/usb", MountVerdict::Follows},
      {"40 25 8:1 / /boot/efi rw,relatime shared:7 - vfat /dev/sda1 "
       "rw,fmask=0077,dmask=0077,codepage=437,iocharset=ascii,shortname=mixed,tz=UTC,errors="
       "remount-ro",
       "/boot/efi", MountVerdict::FatUtc},
      {"41 25 8:2 / /mnt/old rw - msdos /dev/sda2 rw,time_offset=-60", "/mnt/old",
       MountVerdict::FatOffset},
      {"42 25 8:3 / /media/card rw,relatime - exfat /dev/sdc1 "
       "rw,fmask=0022,dmask=0022,iocharset=utf8,errors=remount-ro",
       "/media/card", MountVerdict::ExfatOwnZone},
      {"43 25 8:4 / /media/cam rw,relatime - exfat /dev/sdd1 rw,iocharset=utf8,sys_tz",
       "/media/cam", MountVerdict::ExfatSysTz},
      // Several optional fields, and a mount point with an escaped space.
      {"44 25 8:5 / /media/my\\040stick rw shared:3 master:1 - vfat /dev/sde1 rw",
       "/media/my stick", MountVerdict::Follows},
      // A stick's label, as udisks names the mount point after it: the
      // kernel escapes a tab and a backslash, not an escape sequence.
      {"47 25 8:8 / /media/u/\x1b[2J\\011x\\134y rw - vfat /dev/sdg1 rw", "/media/u/\x1b[2J\tx\\y",
       MountVerdict::Follows},
      // An escape of NUL stays as it was written.
      {"48 25 8:9 / /m\\000n rw - vfat /dev/sdh1 rw", "/m\\000n", MountVerdict::Follows},
      // An option that merely begins like tz=UTC is not it.
      {"45 25 8:6 / /m rw - vfat /dev/sdf1 rw,tz=UTCX", "/m", MountVerdict::Follows},
      {"22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw,errors=remount-ro", "/",
       MountVerdict::Other},
      // A source named like the option is not the option.
      {"46 25 8:7 / /x rw - exfat sys_tz rw,iocharset=utf8", "/x", MountVerdict::ExfatOwnZone},
      {"no separator here at all", nullptr, MountVerdict::Other},
      {"", nullptr, MountVerdict::Other},
  };
  for (const MountCase& c : cases) {
    SCOPED_TRACE(c.line);
    MountLine mount;
    // The length is passed without the NUL, in the way a LineVisitor receives its lines.
    const bool parsed = ParseMountLine(c.line, std::strlen(c.line), mount);
    // A mismatch ends the test here, since the fields of mount are worth comparing only after a
    // line that parsed.
    ASSERT_EQ(parsed, c.mountPoint != nullptr);
    if (parsed) {
      EXPECT_STREQ(mount.mountPoint, c.mountPoint);
      EXPECT_EQ(JudgeMount(mount), c.verdict);
    }
  }
}

// A mount with tz=UTC or a time_offset has its offset fixed by its own options, so a change of the
// kernel zone does not reach it. This answer decides which mounts the report counts as readers; a
// new verdict needs its line here.
TEST(Readers, OnlyFollowingMountsReadTheZone) {
  EXPECT_TRUE(ReadsKernelZone(MountVerdict::Follows));
  EXPECT_TRUE(ReadsKernelZone(MountVerdict::ExfatSysTz));
  EXPECT_FALSE(ReadsKernelZone(MountVerdict::FatUtc));
  EXPECT_FALSE(ReadsKernelZone(MountVerdict::FatOffset));
  EXPECT_FALSE(ReadsKernelZone(MountVerdict::ExfatOwnZone));
  EXPECT_FALSE(ReadsKernelZone(MountVerdict::Other));
}

TEST(Readers, CountsTimeRulesOfBothListings) {
  // One text holds what iptables-save prints followed by what nft prints. The same rule can show
  // up in both, so the tables that iptables-nft makes must not add to the count.
  const char* const listing[] = {
      "*filter",
      "-A OUTPUT -m time --timestart 08:00 --timestop 17:00 --kerneltz -j ACCEPT",
      "-A INPUT -m time --weekdays Sat,Sun --kerneltz -j DROP",
      // UTC time matches, and a comment that only names the option.
      "-A INPUT -m time --timestart 08:00 --timestop 17:00 -j ACCEPT",
      "-A INPUT -m comment --comment \"no --kerneltz here\" -j ACCEPT",
      "table inet corvel_time {",
      "\t\tmeta hour \"08:00\"-\"17:00\" counter packets 0 bytes 0 comment \"working hours\"",
      "\t\tmeta day { \"Saturday\", \"Sunday\" } drop",
      "\t\tmeta mark 0x1 accept comment \"not meta day \"",
      "}",
      // iptables-nft's own table, as nft lists it: the --kerneltz rule
      // above again, not a second reader.
      "table ip filter {",
      "\tchain OUTPUT {",
      "\t\toifname \"lo\" meta hour \"01:00\"-\"01:59\" counter packets 0 bytes 0",
      "\t}",
      "}",
      "table inet late {",
      "\t\tmeta hour \"22:00\"-\"23:00\" drop",
      "COMMIT",
  };
  // One RuleCounts goes through the whole listing in order, because a rule line does not name its
  // table: whether a meta hour line counts depends on the table line that came before it.
  RuleCounts counts;
  for (const char* line : listing) {
    CountRuleLine(line, std::strlen(line), counts);
  }
  // Two lines carry --kerneltz as an option, those with -j ACCEPT on OUTPUT and -j DROP on INPUT;
  // the one inside a quoted comment is left out.
  EXPECT_EQ(counts.kernelTz, 2u);
  // The drop rule for Saturday and Sunday is the one counted. The words "meta day" inside the
  // comment of the mark rule are not a match.
  EXPECT_EQ(counts.metaDay, 1u);
  // The rules at 08:00 in corvel_time and at 22:00 in late count. The one at 01:00 stands in
  // "table ip filter" and does not, which also shows that counting starts again when the next
  // table opens.
  EXPECT_EQ(counts.metaHour, 2u);
}

// LOCAL on the third line gives Local with or without a line end. The other texts here fall back
// to Utc, even one with LOCAL on its first two lines.
TEST(Readers, HardwareClockModeIsTheThirdLine) {
  struct {
    std::string text;
    RtcMode mode;
  } const cases[] = {
      {"0.000000 1700000000 0.000000\n1700000000\nLOCAL\n", RtcMode::Local},
      {"0.000000 1700000000 0.000000\n1700000000\nUTC\n", RtcMode::Utc},
      {"0.0 0 0.0\n0\nLOCAL", RtcMode::Local},  // no final line end
      {"0.0 0 0.0\n0\n", RtcMode::Utc},         // no third line: hwclock's UTC
      {"LOCAL\nLOCAL\n", RtcMode::Utc},         // LOCAL elsewhere is no mode
      {"", RtcMode::Utc},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(RtcModeOf(c.text.data(), c.text.size()), c.mode);
  }
}

// OpenWrt's firewall config: its rules with a time, in local time or with
// utc_time, whatever the quoting and indenting.
TEST(Readers, TimeRulesOfTheFirewallConfig) {
  // A rule counts once however many time options it has: the first config gives both start_time
  // and stop_time and adds 1. In the second, weekdays with utc_time '1' counts as UTC and
  // monthdays alone as local, which makes 1 and 1. A utc_time of '0' leaves a rule in local time.
  struct Case {
    std::string config;
    unsigned local;
    unsigned utc;
  };
  const Case cases[] = {
      {"config rule\n\toption name 'Work'\n\toption start_time '08:00'\n\toption stop_time "
       "'17:00'\n",
       1, 0},
      {"config rule 'kids'\n  option weekdays \"Mon Tue\"\n  option utc_time '1'\n"
       "config rule\n\toption monthdays 1\n",
       1, 1},
      // A zone's or a redirect's options are no rule's; a name is no option.
      {"config zone\n\toption start_time '08:00'\nconfig redirect\n\toption start_date "
       "'2027-01-01'\nconfig rule\n\toption name 'start_time'\n",
       0, 0},
      {"config rule\n\toption start_date '2027-01-01'\n\toption utc_time '0'\n"
       "config defaults\n\toption input 'ACCEPT'\n",
       1, 0},
      {"", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    UciTimeRules rules;
    std::size_t start = 0;
    // Cuts the text by hand, as the reader takes a line without its newline. A last line with no
    // newline ends at the end of the text.
    while (start < c.config.size()) {
      std::size_t end = c.config.find('\n', start);
      if (end == std::string::npos) {
        end = c.config.size();
      }
      CountUciFirewallLine(c.config.data() + start, end - start, rules);
      start = end + 1;
    }
    // A rule's kind is settled only at its end, since utc_time may follow the option that gives
    // the time. The last rule has no config line after it to end it, so this call must come before
    // the counts are read.
    FinishUciFirewall(rules);
    EXPECT_EQ(rules.local, c.local);
    EXPECT_EQ(rules.utc, c.utc);
  }
}

// Reloading is the default: of these texts, the one that sets the option to never turns it off. An
// unquoted value is read like a quoted one, and a comment that names the option changes nothing.
TEST(Readers, WhetherCorvelReloadsTheFirewall) {
  const std::pair<std::string, bool> cases[] = {
      {"config corvel 'main'\n\toption reload_firewall 'auto'\n", true},
      {"config corvel 'main'\n\toption reload_firewall never\n", false},
      {"# reload_firewall never, in a comment\nconfig corvel 'main'\n", true},
      {"", true},
  };
  for (const auto& [text, reloads] : cases) {
    EXPECT_EQ(ReloadsFirewall(text.data(), text.size()), reloads) << text;
  }
}

}  // namespace

// The whole report on a simulated machine: systemd or not, a resident
// process or not, the record, the mounts, the firewall's listings and
// config, the hardware clock. Each row changes the machine, then names its
// exit status and lines the report must, or must not, hold.
SimHost StatusMachine() {
  SimHost sim;
  sim.now = 1800000000;  // 2027-01-15 08:00 UTC
  // In January the zone of /etc/localtime below is at standard time, 300 minutes west, so the
  // machine starts out right and a row without a change exits with 0.
  sim.zone = 300;
  // The first of these paths is what makes the report treat the machine as run by systemd;
  // NoSystemd takes it away.
  sim.paths = {"/run/systemd/system", "/run/corvel", "/etc/init.d"};
  // Of the five FAT and exFAT mounts, two read the kernel zone: /media/usb, and /media/cam through
  // sys_tz. With three firewall rules and the hardware clock in local time they make the 6 readers
  // that many rows name; a mount added here changes those numbers.
  sim.contents["/proc/self/mountinfo"] =
      "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw,errors=remount-ro\n"
      "36 22 8:17 / /media/usb rw,nosuid,nodev,relatime shared:120 - vfat /dev/sdb1 "
      "rw,fmask=0022,codepage=437,iocharset=ascii,shortname=mixed,errors=remount-ro\n"
      "40 22 8:1 / /boot/efi rw,relatime shared:7 - vfat /dev/sda1 "
      "rw,fmask=0077,codepage=437,iocharset=ascii,shortname=mixed,tz=UTC,errors=remount-ro\n"
      "42 22 8:3 / /media/card rw,relatime - exfat /dev/sdc1 rw,iocharset=utf8,errors=remount-ro\n"
      "43 22 8:4 / /media/cam rw,relatime - exfat /dev/sdd1 "
      "rw,iocharset=utf8,sys_tz,errors=remount-ro\n"
      // A stick's label with an escape sequence, as udisks names its mount
      // point: the kernel escapes the space, not the ESC.
      "44 22 8:5 / /media/u/\x1b[2Jmy\\040stick rw - exfat /dev/sde1 rw\n";
  // LOCAL makes the hardware clock one of the readers. Rows that want no reader must erase this
  // file or put UTC in it.
  sim.contents["/etc/adjtime"] = "0.0 1700000000 0.0\n1700000000\nLOCAL\n";
  // The record agrees with the zone above. The time it is reported with comes from the file's
  // modification time, not from its contents.
  sim.contents["/run/corvel/zone"] = "300\n";
  sim.modified["/run/corvel/zone"] = 1793512800;  // 2026-11-01 06:00 UTC
  // The lengths are needed because the text holds NULs, at which a plain conversion from a literal
  // would stop. For the first, 19 bytes for the path, 8 for --watch and 17 for the program it runs
  // make 44, counting the NUL after each. An edit to the text needs a new count.
  sim.processes = {{4242, std::string("/usr/bin/corvel-tz\0--watch\0/usr/sbin/corvel\0", 44)},
                   // Another program with --watch is not the resident mode.
                   {77, std::string("sleep\0--watch\0", 14)},
                   // Nor is this process itself.
                   {1000, std::string("corvel-tz\0--watch\0", 18)}};
  // The first instant is the next change of the machine's own zone after now, which is why the
  // report calls it scheduled. A row that moves to Central European rules has its next change on
  // 28 March, which is not listed here, and is told that it is not scheduled.
  sim.contents["/run/systemd/generator/corvel.timer.d/corvel-generator.conf"] =
      "[Timer]\nOnCalendar=2027-03-14 07:00:00 UTC\nOnCalendar=2027-11-07 06:00:00 UTC\n";
  // The zone as one POSIX line where the system's zone file would be.
  sim.contents["/etc/localtime"] = "EST5EDT,M3.2.0,M11.1.0\n";
  sim.contents["/etc/default/corvel"] = "";
  // The report looks for these by name, so a row can take a program away by erasing its entry.
  // logread is looked up but must not be run: OnTheSimulatedHost fails on a run of it.
  for (const char* name : {"systemctl", "iptables-save", "nft", "logread"}) {
    sim.onPath[name] = std::string("/usr/bin/") + name;
  }
  sim.programs["/usr/bin/systemctl"].output = {"active"};
  // One rule with --kerneltz here, and one meta hour and one meta day rule in the nft listing
  // below, make the firewall's 3 readers.
  sim.programs["/usr/bin/iptables-save"].output = {
      "*filter", "-A OUTPUT -m time --timestart 08:00 --timestop 17:00 --kerneltz -j ACCEPT",
      "COMMIT"};
  sim.programs["/usr/bin/nft"].output = {"table inet corvel_time {",
                                         "\tchain output {",
                                         "\t\tmeta hour \"08:00\"-\"17:00\" counter",
                                         "\t\tmeta day \"Sunday\" drop",
                                         "\t}",
                                         "}"};
  return sim;
}

// Takes away just the sign that systemd runs. The programs, the timer's drop-in and the running
// keeper stay, so a row that wants them gone must erase them itself.
void NoSystemd(SimHost& sim) {
  sim.paths.erase("/run/systemd/system");
}

// OpenWrt's firewall config: two rules in local time, one in UTC; procd as
// PID 1 and the package's init script.
void OpenWrt(SimHost& sim, const char* reload) {
  NoSystemd(sim);
  // The name of process 1, together with the init script in paths, lets the report call the keeper
  // procd's instance of /etc/init.d/corvel.
  sim.contents["/proc/1/comm"] = "procd\n";
  sim.paths.insert("/etc/init.d/corvel");
  // The rules by start_time and by weekdays are in local time and can be readers; the one with
  // utc_time '1' is listed but not counted as a reader.
  sim.contents["/etc/config/firewall"] =
      "config rule\n\toption name 'Work'\n\toption start_time '08:00'\n\toption stop_time "
      "'17:00'\nconfig rule\n\toption weekdays 'Sat Sun'\nconfig rule\n\toption start_time "
      "'01:00'\n\toption utc_time '1'\n";
  // The value decides whether the report says that the firewall is reloaded after a change: auto
  // gives that it is, never that it is not.
  sim.contents["/etc/config/corvel"] =
      std::string("config corvel 'main'\n\toption reload_firewall '") + reload + "'\n";
}

// One row of the table. The change runs on a fresh StatusMachine, and the two pointers go to
// RunStatus as they stand; null for both means that no zone was asked for and the report finds it
// on the machine.
struct StatusCase {
  const char* name;
  std::function<void(SimHost&)> change;
  const char* argument = nullptr;
  const char* posix = nullptr;
  // The rows use 0 for a zone that is right, 1 for one that is wrong and 2 when it cannot be told;
  // output that fails has a status of its own.
  int exit = 0;
  // Pieces that must occur somewhere in the output, in no set order. A piece ending in a newline
  // also pins the end of its line, so that nothing may follow it there.
  std::vector<std::string> lines = {};
  std::vector<std::string> absent = {};  // no line may hold these
  // Compared whole with the logged lines, so a row that leaves it out demands that no failure was
  // logged.
  std::vector<std::string> said = {};    // the failure lines
};

// The machines of the status table: each a change to StatusMachine, and
// what the text report says of it.
std::vector<StatusCase> StatusCases() {
  const auto nothing = [](SimHost&) {};
  return {
      {"right under systemd",
       nothing,
       nullptr,
       nullptr,
       0,
       // The whole report, line by line.
       {R"(kernel zone:      UTC-05:00 (300 minutes west)
should be:        UTC-05:00 (300 minutes west), from the system zone /etc/localtime (/etc/localtime)
state:            right
next change:      2027-03-14 07:00:00 UTC (2027-03-14 03:00:00 local), to UTC-04:00 (240 minutes west)
last set:         UTC-05:00 (300 minutes west) at 2026-11-01 06:00:00 UTC (/run/corvel/zone)
kept by:          corvel.timer, active, the next change scheduled; corvel-tz --watch, process 4242
readers:
  vfat:           /media/usb (/dev/sdb1): follows the kernel zone
  vfat:           /boot/efi (/dev/sda1): not a reader: mounted with tz=UTC
  exfat:          /media/card (/dev/sdc1): not a reader: mounted without sys_tz
  exfat:          /media/cam (/dev/sdd1): follows the kernel zone (sys_tz) where an entry has no offset of its own
  exfat:          /media/u/\033[2Jmy stick (/dev/sde1): not a reader: mounted without sys_tz
  firewall:       1 rule with --kerneltz, 2 with meta day or meta hour
  hardware clock: local time (/etc/adjtime): the kernel keeps it by the zone
verdict:          needed: 6 readers of the kernel zone; the zone is right
)"},
       {"uci firewall"}},
      {"wrong when the field is 0",
       [](SimHost& sim) { sim.zone = 0; },
       nullptr,
       nullptr,
       1,
       {"state:            wrong\n",
        "kept by:          corvel.timer, active, the next change scheduled; corvel-tz --watch, "
        "process 4242; the zone is wrong all the same: see journalctl -b -u 'corvel*'\n",
        "verdict:          needed: 6 readers of the kernel zone; the zone is wrong\n"}},
      {"pinned in the defaults file",
       [](SimHost& sim) {
         // One hour east is -60 minutes west, which is what the pinned zone wants in January; the
         // exit status of 0 thus shows that the defaults file won over /etc/localtime. The quotes
         // around the value are gone in the report. The last Sunday of March at 02:00 local time
         // is 01:00 UTC, the next change.
         sim.zone = -60;
         sim.contents["/etc/default/corvel"] = "TZ=\"CET-1CEST,M3.5.0,M10.5.0/3\"\n";
       },
       nullptr,
       nullptr,
       0,
       {"should be:        UTC+01:00 (60 minutes east), from TZ in /etc/default/corvel: "
        "TZ=CET-1CEST,M3.5.0,M10.5.0/3\n",
        "next change:      2027-03-28 01:00:00 UTC (2027-03-28 03:00:00 local)",
        // The drop-in holds New York's changes, not this one.
        "corvel.timer, active, the next change not scheduled (systemctl daemon-reload "
        "schedules it)"}},
      {"a zone named",
       nothing,
       nullptr,
       "CET-1CEST,M3.5.0,M10.5.0/3",
       1,
       {"should be:        UTC+01:00 (60 minutes east), from --posix CET-1CEST,M3.5.0,M10.5.0/3\n",
        "; the zone is wrong\n"}},
      {"wrong, the timer inactive, no resident",
       [](SimHost& sim) {
         // With the timer inactive and no resident process, nothing claims to keep the zone, so
         // the report must not add that it is wrong all the same.
         sim.zone = 0;
         sim.programs["/usr/bin/systemctl"].output = {"inactive"};
         sim.processes.erase(4242);
       },
       nullptr,
       nullptr,
       1,
       {"kept by:          corvel.timer, inactive\n"},
       {"wrong all the same"}},
      {"an inactive timer",
       [](SimHost& sim) { sim.programs["/usr/bin/systemctl"].output = {"inactive"}; },
       nullptr,
       nullptr,
       0,
       {"kept by:          corvel.timer, inactive; corvel-tz --watch, process 4242\n"}},
      {"no systemctl",
       [](SimHost& sim) { sim.onPath.erase("systemctl"); },
       nullptr,
       nullptr,
       0,
       {"kept by:          corvel.timer, state unknown; corvel-tz --watch"}},
      {"no systemd, resident",
       NoSystemd,
       nullptr,
       nullptr,
       0,
       {"kept by:          corvel-tz --watch, process 4242\n"},
       {"corvel.timer"}},
      {"no systemd, resident, wrong",
       [](SimHost& sim) {
         // Without systemd there is no journal to point to, so the hint names logread instead of
         // journalctl.
         NoSystemd(sim);
         sim.zone = 0;
       },
       nullptr,
       nullptr,
       1,
       {"kept by:          corvel-tz --watch, process 4242; the zone is wrong all the same: see "
        "logread -e corvel\n"}},
      {"no systemd, the init script's resident",
       [](SimHost& sim) {
         NoSystemd(sim);
         // The number in the pid file equals that of the running keeper, which ties the keeper to
         // the init script. Without that match the script is not named.
         sim.contents["/run/corvel/watch.pid"] = "4242\n";
       },
       nullptr,
       nullptr,
       0,
       {"kept by:          corvel-tz --watch, process 4242 (/etc/init.d/corvel)\n"}},
      {"no systemd, the BusyBox init script's resident",
       [](SimHost& sim) {
         NoSystemd(sim);
         // The other place where the pid file may be, with the same result as under /run.
         sim.contents["/var/run/corvel/watch.pid"] = "4242\n";
       },
       nullptr,
       nullptr,
       0,
       {"kept by:          corvel-tz --watch, process 4242 (/etc/init.d/corvel)\n"}},
      {"no systemd, a pidfile of another process",
       [](SimHost& sim) {
         NoSystemd(sim);
         // Begins with the keeper's number but is another one. A comparison of the first
         // characters alone would take 42420 for 4242 and credit the init script.
         sim.contents["/run/corvel/watch.pid"] = "42420\n";
       },
       nullptr,
       nullptr,
       0,
       {"kept by:          corvel-tz --watch, process 4242\n"}},
      // The keeper named a zone of its own: that is the zone it keeps,
      // and the one the kernel's is judged against.
      {"the keeper's own zone",
       [](SimHost& sim) {
         sim.zone = -60;
         sim.contents["/srv/TZ"] = "CET-1CEST,M3.5.0,M10.5.0/3\n";
         // The zone now stands between the program and --watch, which adds 8 bytes to the 44 of
         // StatusMachine and makes 52. The zone is set to -60 to agree with that file, so the row
         // is right although /etc/localtime says otherwise.
         sim.processes[4242] =
             std::string("/usr/bin/corvel-tz\0/srv/TZ\0--watch\0/usr/sbin/corvel\0", 52);
       },
       nullptr,
       nullptr,
       0,
       {"should be:        UTC+01:00 (60 minutes east), from corvel-tz --watch, process 4242: "
        "/srv/TZ\n",
        "state:            right\n",
        "next change:      2027-03-28 01:00:00 UTC (2027-03-28 03:00:00 local)"}},
      {"the keeper's own zone, the system's in the kernel",
       [](SimHost& sim) {
         // The kernel zone stays at 300 while the keeper's file asks for -60, so the row is wrong
         // even though 300 fits /etc/localtime. The timer's drop-in has the system zone's changes
         // and not the keeper's, hence "not scheduled".
         sim.contents["/srv/TZ"] = "CET-1CEST,M3.5.0,M10.5.0/3\n";
         sim.processes[4242] =
             std::string("/usr/bin/corvel-tz\0/srv/TZ\0--watch\0/usr/sbin/corvel\0", 52);
       },
       nullptr,
       nullptr,
       1,
       {"should be:        UTC+01:00 (60 minutes east), from corvel-tz --watch, process 4242: "
        "/srv/TZ\n",
        "state:            wrong\n",
        "kept by:          corvel.timer, active, the next change not scheduled (systemctl "
        "daemon-reload schedules it); corvel-tz --watch, process 4242; the zone is wrong all "
        "the same: see journalctl -b -u 'corvel*'\n"}},
      {"a zone asked for wins over the keeper's",
       [](SimHost& sim) {
         // The keeper wants -60 and --posix asks for 300, the zone the machine holds. An exit
         // status of 0 is possible only if the zone asked for is the one compared.
         sim.contents["/srv/TZ"] = "CET-1CEST,M3.5.0,M10.5.0/3\n";
         sim.processes[4242] =
             std::string("/usr/bin/corvel-tz\0/srv/TZ\0--watch\0/usr/sbin/corvel\0", 52);
       },
       nullptr,
       "EST5EDT,M3.2.0,M11.1.0",
       0,
       {"should be:        UTC-05:00 (300 minutes west), from --posix EST5EDT,M3.2.0,M11.1.0\n"}},
      {"no systemd, pinned in the defaults file",
       [](SimHost& sim) {
         // There is no /etc/TZ on this machine, so the defaults file is the first to name a zone,
         // ahead of /etc/localtime.
         NoSystemd(sim);
         sim.zone = -60;
         sim.contents["/etc/default/corvel"] = "TZ=CET-1CEST,M3.5.0,M10.5.0/3\n";
       },
       nullptr,
       nullptr,
       0,
       {"should be:        UTC+01:00 (60 minutes east), from TZ in /etc/default/corvel: "
        "TZ=CET-1CEST,M3.5.0,M10.5.0/3\n"}},
      {"no systemd, a router's /etc/TZ before the defaults file",
       [](SimHost& sim) {
         NoSystemd(sim);
         // The two files disagree, 300 against -60, and the kernel holds 300, so the status of 0
         // and the source named both show that /etc/TZ was taken.
         sim.contents["/etc/TZ"] = "EST5EDT,M3.2.0,M11.1.0\n";
         sim.contents["/etc/default/corvel"] = "TZ=CET-1CEST,M3.5.0,M10.5.0/3\n";
       },
       nullptr,
       nullptr,
       0,
       {"should be:        UTC-05:00 (300 minutes west), from /etc/TZ\n"}},
      {"no systemd, no record, the zone from udev's hwclock-set",
       [](SimHost& sim) {
         // With no record of Corvel's, a zone other than 0 must have come from elsewhere, and the
         // presence of hwclock-set lets the report name hwclock.
         NoSystemd(sim);
         sim.contents.erase("/run/corvel/zone");
         sim.paths.insert("/usr/lib/udev/hwclock-set");
       },
       nullptr,
       nullptr,
       0,
       {"last set:         set at boot by hwclock --systz, not Corvel\n"}},
      {"no systemd, no record, hwclock-set, the field still 0",
       [](SimHost& sim) {
         NoSystemd(sim);
         // A field still at 0 shows no sign that hwclock set it, so the script's presence alone
         // must not earn it the credit.
         sim.zone = 0;
         sim.contents.erase("/run/corvel/zone");
         sim.paths.insert("/lib/udev/hwclock-set");
       },
       nullptr,
       nullptr,
       1,
       {"last set:         nothing recorded this boot\n"}},
      {"no systemd, recorded, hwclock-set",
       [](SimHost& sim) {
         NoSystemd(sim);
         // Corvel's own record outweighs the script: the report gives the recorded zone and its
         // time.
         sim.paths.insert("/usr/lib/udev/hwclock-set");
       },
       nullptr,
       nullptr,
       0,
       {"last set:         UTC-05:00 (300 minutes west) at 2026-11-01 06:00:00 UTC "
        "(/run/corvel/zone)\n"}},
      // Corvel's first run of the boot found the zone set and told it: the
      // record is its, the zone hwclock's.
      {"no systemd, the zone found set and told, hwclock-set",
       [](SimHost& sim) {
         NoSystemd(sim);
         // The zone found at boot and the record are both 300, so nothing has changed since and
         // the zone is still the one that hwclock set.
         sim.contents["/run/corvel/found"] = "300\n";
         sim.paths.insert("/usr/lib/udev/hwclock-set");
       },
       nullptr,
       nullptr,
       0,
       {"last set:         set at boot by hwclock --systz, not Corvel\n"}},
      {"no systemd, found set at boot, a change of Corvel's since",
       [](SimHost& sim) {
         NoSystemd(sim);
         // Found at 240 and recorded at 300: the two differ, so Corvel has set the zone since the
         // boot and the record is reported as its own.
         sim.contents["/run/corvel/found"] = "240\n";
         sim.paths.insert("/usr/lib/udev/hwclock-set");
       },
       nullptr,
       nullptr,
       0,
       {"last set:         UTC-05:00 (300 minutes west) at 2026-11-01 06:00:00 UTC "
        "(/run/corvel/zone)\n"}},
      {"systemd, no record, hwclock-set (which exits under systemd)",
       [](SimHost& sim) {
         // The same files as in the row without systemd, where hwclock was named. Here the report
         // must not name it.
         sim.contents.erase("/run/corvel/zone");
         sim.paths.insert("/usr/lib/udev/hwclock-set");
       },
       nullptr,
       nullptr,
       0,
       {"last set:         nothing recorded this boot\n"}},
      {"no systemd, nothing keeps it, no log reader",
       [](SimHost& sim) {
         // Nothing keeps the zone, yet the exit status is 0: the text report's status speaks of
         // the zone as it is now, not of what will happen at the next change.
         NoSystemd(sim);
         sim.processes.erase(4242);
         sim.onPath.erase("logread");
       },
       nullptr,
       nullptr,
       0,
       {"kept by:          nothing: no corvel-tz --watch runs\n"}},
      {"ordinary user",
       [](SimHost& sim) {
         // The firewall's 3 rules drop out of the count because listing them needs root, which
         // leaves the two mounts and the hardware clock. EACCES on the record is told apart from
         // other errors, which give "cannot read" with their reason.
         sim.root = false;
         sim.unreadable["/run/corvel/zone"] = EACCES;
       },
       nullptr,
       nullptr,
       0,
       {"last set:         not readable as this user (/run/corvel/zone)\n",
        "  firewall:       not read: listing the rules needs root\n",
        "verdict:          needed: 3 readers of the kernel zone; the zone is right\n"}},
      // A record that is there but cannot be read is said, never taken for
      // nothing recorded.
      {"the record a FIFO",
       [](SimHost& sim) { sim.kinds["/run/corvel/zone"] = FileKind::Fifo; },
       nullptr,
       nullptr,
       0,
       {"last set:         cannot read /run/corvel/zone: is a FIFO\n"},
       {"nothing recorded"}},
      {"the record a directory",
       [](SimHost& sim) { sim.unreadable["/run/corvel/zone"] = EISDIR; },
       nullptr,
       nullptr,
       0,
       {"last set:         cannot read /run/corvel/zone: Is a directory\n"},
       {"nothing recorded"}},
      {"the record junk",
       [](SimHost& sim) { sim.contents["/run/corvel/zone"] = "\x1b[2Jjunk\n"; },
       nullptr,
       nullptr,
       0,
       {"last set:         cannot read /run/corvel/zone: holds no zone\n"},
       {"nothing recorded"}},
      {"a zone that cannot be read",
       [](SimHost& sim) { sim.contents["/etc/localtime"] = "not a zone\n"; },
       nullptr,
       nullptr,
       2,
       {"state:            cannot tell: /etc/localtime: ", "next change:      cannot tell\n",
        "; cannot tell whether the zone is right\n"}},
      {"the kernel zone cannot be read",
       [](SimHost& sim) { sim.readZoneError = EPERM; },
       nullptr,
       nullptr,
       2,
       {"kernel zone:      cannot be read: Operation not permitted\n",
        "state:            cannot tell: the kernel zone cannot be read\n",
        "; cannot tell whether the zone is right\n"},
       {"wrong all the same"}},
      {"OpenWrt, no systemd, ordinary user, auto",
       [](SimHost& sim) {
         // Without root no listing is read, so the config's rules stand in for it: two mounts, the
         // hardware clock and 2 rules in local time make 5.
         OpenWrt(sim, "auto");
         sim.root = false;
       },
       nullptr,
       nullptr,
       0,
       {"  uci firewall:   2 time rules in local time, 1 with utc_time; reloaded after each "
        "change\n",
        "verdict:          needed: 5 readers of the kernel zone; the zone is right\n"}},
      {"OpenWrt, no systemd, never",
       [](SimHost& sim) { OpenWrt(sim, "never"); },
       nullptr,
       nullptr,
       0,
       {"kept by:          corvel-tz --watch, process 4242, procd's instance of "
        "/etc/init.d/corvel\n",
        "  uci firewall:   2 time rules in local time, 1 with utc_time; not reloaded after a "
        "change (reload_firewall is never)\n",
        // The listing holds the config's rules once loaded: counted once.
        "verdict:          needed: 6 readers of the kernel zone"}},
      {"no zone file is UTC",
       [](SimHost& sim) { sim.contents.erase("/etc/localtime"); },
       nullptr,
       nullptr,
       1,
       {"should be:        UTC (0 minutes west), from the system zone UTC (/etc/localtime: none, "
        "so UTC)\n",
        "state:            wrong\n", "next change:      none ahead\n"}},
      {"no readers, a listing that failed",
       [](SimHost& sim) {
         // A failed listing that showed no rule does not prove that there is none, so the verdict
         // says that the firewall was not read and does not simply find no reader.
         sim.contents["/proc/self/mountinfo"] = "22 1 8:2 / / rw - ext4 /dev/sda2 rw\n";
         sim.contents.erase("/etc/adjtime");
         sim.programs["/usr/bin/iptables-save"].output = {};
         sim.programs["/usr/bin/nft"].output = {};
         sim.programs["/usr/bin/nft"].status = 1;
       },
       nullptr,
       nullptr,
       0,
       {"  FAT, exFAT:     none mounted\n",
        "  firewall:       0 rules with --kerneltz, 0 with meta day or meta hour; nft failed\n",
        "  hardware clock: UTC (no /etc/adjtime)\n",
        "verdict:          not needed now: no reader of the kernel zone outside the firewall, "
        "which was not read; the zone is right\n"}},
      {"two listings that failed, named in their order",
       [](SimHost& sim) {
         // ProgramLines passes on the output of a program that exits with an error, so the counts
         // are the same as on the unchanged machine, and the two names follow in the order of the
         // listings.
         sim.programs["/usr/bin/iptables-save"].status = 1;
         sim.programs["/usr/bin/nft"].status = 2;
       },
       nullptr,
       nullptr,
       0,
       // What a failed listing printed before it failed still counts.
       {"  firewall:       1 rule with --kerneltz, 2 with meta day or meta hour; "
        "iptables-save failed, nft failed\n"}},
      {"no readers, no listing programs",
       [](SimHost& sim) {
         // With neither program there is no listing that could have failed, and the verdict
         // carries no reservation about the firewall. The hardware clock still has its file, now
         // with UTC, so the report names the file and counts no reader.
         sim.contents["/proc/self/mountinfo"] = "";
         sim.contents["/etc/adjtime"] = "0.0 0 0.0\n0\nUTC\n";
         sim.onPath.erase("iptables-save");
         sim.onPath.erase("nft");
       },
       nullptr,
       nullptr,
       0,
       {"  firewall:       no iptables-save or nft here\n",
        "  hardware clock: UTC (/etc/adjtime)\n",
        "verdict:          not needed now: no reader of the kernel zone; the zone is right\n"}},
      {"a listing killed at its limit",
       [](SimHost& sim) { sim.programs["/usr/bin/nft"].error = ETIMEDOUT; },
       nullptr,
       nullptr,
       0,
       {"  firewall:       1 rule with --kerneltz, 0 with meta day or meta hour; nft failed\n"},
       {},
       {"corvel-tz: /usr/bin/nft: still running after 10 s: killed with its process group"}},
      {"mounts that cannot be read",
       [](SimHost& sim) { sim.contents.erase("/proc/self/mountinfo"); },
       nullptr,
       nullptr,
       0,
       {"  mounts: cannot be read\n", "  FAT, exFAT:     none mounted\n"}},
      {"a broken /etc/TZ without systemd is named, not looked past",
       [](SimHost& sim) {
         NoSystemd(sim);
         // A link to itself: Present says it is there while a read gives ELOOP. The report must
         // stop at it with status 2; going on to /etc/localtime would give a zone that the machine
         // was not told to use.
         sim.links["/etc/TZ"] = "/etc/TZ";
       },
       nullptr,
       nullptr,
       2,
       {"should be:        cannot tell, from /etc/TZ\n",
        "state:            cannot tell: /etc/TZ: "}},
      {"/etc/TZ a FIFO",
       [](SimHost& sim) {
         NoSystemd(sim);
         sim.paths.insert("/etc/TZ");
         sim.contents["/etc/TZ"] = "";
         // The kind wins over the contents set above, as ReadFile looks at it first, so the error
         // names a FIFO and not a file without a zone.
         sim.kinds["/etc/TZ"] = FileKind::Fifo;
       },
       nullptr,
       nullptr,
       2,
       {"state:            cannot tell: /etc/TZ: is a FIFO"}},
      {"standard output fails",
       [](SimHost& sim) { sim.outputError = EPIPE; },
       nullptr,
       nullptr,
       kExitOutputFailed,
       {},
       {},
       {"corvel-tz: standard output: write error: " + std::string(std::strerror(EPIPE))}},
  };
}

TEST(Status, OnTheSimulatedHost) {
  SetProgramName("corvel-tz");
  for (const StatusCase& c : StatusCases()) {
    SCOPED_TRACE(c.name);
    // A fresh machine for each row, so that one row's changes and records cannot reach the next.
    SimHost sim = StatusMachine();
    c.change(sim);
    const Host host = sim.MakeHost();
    const int exit = RunStatus(host, c.argument, c.posix);
    const std::string& shown = sim.output;
    EXPECT_EQ(exit, c.exit) << shown;
    // Equality, not a search: a failure logged without being expected fails the row too.
    EXPECT_EQ(sim.lines, c.said);
    for (const std::string& line : c.lines) {
      EXPECT_NE(shown.find(line), std::string::npos) << "no '" << line << "' in:\n" << shown;
    }
    for (const std::string& text : c.absent) {
      EXPECT_EQ(shown.find(text), std::string::npos) << "'" << text << "' in:\n" << shown;
    }
    // Read-only: nothing written, set or run but the readers.
    EXPECT_TRUE(sim.zoneWrites.empty());
    EXPECT_TRUE(sim.files.empty());
    // The runs are recorded even when they fail, so a forbidden program is noticed whether or not
    // the machine has it. Runs of the three programs that only list or query are let through.
    for (const SimExec& run : sim.runs) {
      EXPECT_TRUE(run.argv[0] == "/usr/bin/systemctl" || run.argv[0] == "/usr/bin/iptables-save" ||
                  run.argv[0] == "/usr/bin/nft")
          << run.argv[0];
    }
  }
}

// The report for programs: one row a state of the machine, and what each
// form says of it.
struct FormCase {
  const char* name;
  std::function<void(SimHost&)> change;
  const char* posix = nullptr;
  // For the JSON and Prometheus forms, which share the text report's scale of 0, 1 and 2.
  int statusExit = 0;
  // For the check line, on the scale of monitoring plugins: 0 OK, 1 WARNING, 2 CRITICAL, 3
  // UNKNOWN. The two can differ for one machine: a right zone that nothing keeps exits with 0 as
  // JSON and 1 as a check.
  int checkExit = 0;
  // A row may leave this empty; the line's exit status and shape are then tested, but not its
  // words.
  std::string check;                            // the whole line
  std::vector<std::string> json = {};           // pieces of the object
  std::vector<std::string> prometheus = {};     // whole lines
  std::vector<std::string> notPrometheus = {};  // lines it must not hold
};

std::string RunForm(SimHost& sim, StatusForm form, const char* posix, int& exit) {
  const Host host = sim.MakeHost();
  // One machine serves several forms in turn, so the output of the form before must go first. The
  // failure lines and the runs are not cleared and add up over the forms.
  sim.output.clear();
  exit = RunStatusForm(host, nullptr, posix, form);
  return sim.output;
}

TEST(StatusForms, EachStateInEachForm) {
  SetProgramName("corvel-tz");
  // The offsets are seconds east: 300 minutes west times -60 is -18000. The change at 1805007600
  // less the clock at 1800000000 is 5007600 seconds ahead. The empty fields are the warning and
  // critical limits, followed by the least and greatest value, 15 hours either way.
  const std::string perfRight =
      " | 'kernel_zone_offset'=-18000s;;;-54000;54000 'expected_offset'=-18000s;;;-54000;54000 "
      "'next_change_in'=5007600s;;;0\n";
  const FormCase cases[] = {
      {"right, kept, read",
       [](SimHost&) {},
       nullptr,
       0,
       0,
       "CORVEL OK - the kernel zone is UTC-05:00 (from the system zone "
       "/etc/localtime (/etc/localtime)); needed: 6 readers of the kernel zone; the zone is right; "
       "next change 2027-03-14 07:00:00 UTC" +
           perfRight,
       {R"("version":1,"exit_status":0,"state":"right","zone_opened":true,)",
        R"("now":{"utc":"2027-01-15T08:00:00Z","unix":1800000000})",
        R"("kernel_zone":{"read":true,"error":null,"minutes_west":300,"seconds_east":-18000})",
        std::string(
            R"("next_change":{"utc":"2027-03-14T07:00:00Z","unix":1805007600,)"
            R"("local":"2027-03-14T03:00:00-04:00","in_seconds":5007600,"minutes_west":240,)"
            R"("seconds_east":-14400})"),
        std::string(
            R"("last_set":{"state":"recorded","path":"/run/corvel/zone","error":null,)"
            R"("minutes_west":300,"seconds_east":-18000,"at":{"utc":"2026-11-01T06:00:00Z",)"
            R"("unix":1793512800},"found_set":false})"),
        std::string(
            R"("kept_by":{"systemd":true,"timer_state":"active","next_change_scheduled":true,)"
            R"("watch_pid":4242,"watch_zone":null,"watch_started_by":null,"kept_in_step":true,)"
            R"("log":"journalctl -b -u 'corvel*'"})"),
        // The ESC of a stick's label, escaped as JSON says.
        R"("mount_point":"/media/u/\u001b[2Jmy stick")",
        R"("by_kind":{"fat":1,"exfat":1,"firewall":3,"uci_firewall":0,"hardware_clock":1})",
        std::string(R"("firewall":{"state":"listed","kerneltz_rules":1,"meta_day_rules":1,)"
                    R"("meta_hour_rules":1,"failed":[]})"),
        std::string(R"("verdict":{"needed":true,"firewall_read":true,)"
                    R"("text":"needed: 6 readers of the kernel zone; the zone is right"}})")},
       {"corvel_kernel_zone_offset_seconds -18000", "corvel_expected_offset_seconds -18000",
        "corvel_zone_known 1", "corvel_zone_right 1",
        "corvel_next_change_timestamp_seconds 1805007600", "corvel_readers{kind=\"fat\"} 1",
        "corvel_readers{kind=\"exfat\"} 1", "corvel_readers{kind=\"firewall\"} 3",
        "corvel_readers{kind=\"uci_firewall\"} 0", "corvel_readers{kind=\"hardware_clock\"} 1"}},
      {"wrong, with readers",
       [](SimHost& sim) { sim.zone = 0; },
       nullptr,
       1,
       2,
       "CORVEL CRITICAL - the kernel zone is UTC, should be UTC-05:00 (from the system zone "
       "/etc/localtime (/etc/localtime)); needed: 6 readers of the kernel zone; the zone is "
       "wrong; next change 2027-03-14 "
       "07:00:00 UTC | 'kernel_zone_offset'=0s;;;-54000;54000 "
       "'expected_offset'=-18000s;;;-54000;54000 'next_change_in'=5007600s;;;0\n",
       {R"("exit_status":1,"state":"wrong",)", R"("minutes_west":0,"seconds_east":0})"},
       {"corvel_kernel_zone_offset_seconds 0", "corvel_zone_right 0", "corvel_zone_known 1"}},
      {"wrong, no reader",
       [](SimHost& sim) {
         // The zone is as wrong as in the row before, but with mounts, hardware clock and listings
         // gone nobody reads it. The check drops from CRITICAL to WARNING, while the JSON status
         // stays 1.
         sim.zone = 0;
         sim.contents["/proc/self/mountinfo"] = "";
         sim.contents.erase("/etc/adjtime");
         sim.onPath.erase("iptables-save");
         sim.onPath.erase("nft");
       },
       nullptr,
       1,
       1,
       "CORVEL WARNING - the kernel zone is UTC, should be UTC-05:00 (from the system zone "
       "/etc/localtime (/etc/localtime)); not needed now: no reader of the kernel zone; the "
       "zone is wrong; next change 2027-03-14 "
       "07:00:00 UTC | 'kernel_zone_offset'=0s;;;-54000;54000 "
       "'expected_offset'=-18000s;;;-54000;54000 'next_change_in'=5007600s;;;0\n",
       {R"("firewall":{"state":"no_listing","kerneltz_rules":null,)",
        R"("verdict":{"needed":false,)"},
       {"corvel_readers{kind=\"firewall\"} 0"}},
      // Right now, and the next change not in the timer's schedule, with no
      // resident keeper: it will be wrong then.
      {"right, the next change not scheduled",
       [](SimHost& sim) {
         // Either of the two would keep the zone, so both must go. The zone is right at this
         // moment, hence status 0, and the check warns of the change to come.
         sim.processes.erase(4242);
         sim.contents.erase("/run/systemd/generator/corvel.timer.d/corvel-generator.conf");
       },
       nullptr,
       0,
       1,
       "CORVEL WARNING - the kernel zone is UTC-05:00 (from the system zone "
       "/etc/localtime (/etc/localtime)); needed: 6 readers of the kernel zone; the zone is right; "
       "nothing keeps it for the next change, "
       "2027-03-14 07:00:00 UTC" +
           perfRight,
       {R"("next_change_scheduled":false,"watch_pid":null,)", R"("kept_in_step":false,)"}},
      {"cannot tell: the zone",
       [](SimHost& sim) { sim.contents["/etc/localtime"] = "not a zone\n"; },
       nullptr,
       2,
       3,
       "",
       {R"("exit_status":2,"state":"cannot_tell",)", R"("should_be":{"known":false,)",
        R"("next_change":null)"},
       {"corvel_zone_known 0", "corvel_zone_right 0", "corvel_kernel_zone_offset_seconds -18000"},
       {"corvel_expected_offset_seconds", "corvel_next_change_timestamp_seconds"}},
      {"cannot tell: the kernel zone",
       [](SimHost& sim) { sim.readZoneError = EPERM; },
       nullptr,
       2,
       3,
       "CORVEL UNKNOWN - cannot tell: the kernel zone cannot be read: Operation not permitted | "
       "'kernel_zone_offset'=U 'expected_offset'=-18000s;;;-54000;54000 "
       "'next_change_in'=5007600s;;;0\n",
       {std::string(
           R"("kernel_zone":{"read":false,"error":"Operation not permitted","minutes_west":null,)"
           R"("seconds_east":null})")},
       {"corvel_zone_known 0"},
       {"corvel_kernel_zone_offset_seconds"}},
      // An ordinary user: the firewall unread is unknown, not none.
      {"the firewall not read",
       [](SimHost& sim) {
         // The firewall's sample must be absent here: a 0 would claim that no rule reads the zone
         // when nobody looked. The FAT sample remains, since mounts can be read without root.
         sim.root = false;
         sim.unreadable["/run/corvel/zone"] = EACCES;
       },
       nullptr,
       0,
       0,
       "",
       {std::string(R"("last_set":{"state":"unreadable","path":"/run/corvel/zone",)"
                    R"("error":"Permission denied","minutes_west":null,)"),
        R"("firewall":{"state":"not_root","kerneltz_rules":null,)",
        R"("verdict":{"needed":true,"firewall_read":false,)"},
       {"corvel_readers{kind=\"fat\"} 1"},
       {"corvel_readers{kind=\"firewall\"} 0"}},
      {"OpenWrt, a listing that failed",
       [](SimHost& sim) {
         OpenWrt(sim, "never");
         // Each listing now fails, in contrast to the text row for never, where the listing stood
         // for the config's rules. The 2 local rules of the config are therefore counted as
         // readers themselves.
         sim.programs["/usr/bin/iptables-save"].status = 1;
         sim.programs["/usr/bin/nft"].status = 1;
       },
       nullptr,
       0,
       0,
       "",
       {R"("failed":["iptables-save","nft"])",
        R"("uci_firewall":{"local_rules":2,"utc_rules":1,"reloaded":false})",
        R"("watch_started_by":"procd")", R"("log":"logread -e corvel")"},
       // The config's rules count where no listing was read.
       {"corvel_readers{kind=\"uci_firewall\"} 2"}},
      // The keeper's zone, a path from outside with a quote, a backslash, a
      // control character, a C1 control, a byte that is not UTF-8 and the
      // perfdata's separator.
      {"a value to escape",
       [](SimHost& sim) {
         sim.zone = -60;
         const std::string path = "/srv/A\"\\|\x01\xc2\x85\xff";
         sim.contents[path] = "CET-1CEST,M3.5.0,M10.5.0/3\n";
         // The first NUL is added as a string of one character, since appending a literal stops at
         // its NUL. The tail has its length given: 1 for the NUL that ends the path, 8 for --watch
         // and 17 for the program make 26.
         sim.processes[4242] = "/usr/bin/corvel-tz" + std::string(1, '\0') + path +
                               std::string("\0--watch\0/usr/sbin/corvel\0", 26);
       },
       nullptr,
       0,
       0,
       "CORVEL OK - the kernel zone is UTC+01:00 (from corvel-tz --watch, process 4242: "
       "/srv/A\"\\\\174\\001\\302\\205\\377); needed: 6 readers of the kernel zone; the "
       "zone is right; next change "
       "2027-03-28 01:00:00 UTC | 'kernel_zone_offset'=3600s;;;-54000;54000 "
       "'expected_offset'=3600s;;;-54000;54000 'next_change_in'=6195600s;;;0\n",
       {R"("origin":"corvel-tz --watch, process 4242: /srv/A\"\\|\u0001\u0085\ufffd")",
        R"("watch_zone":"/srv/A\"\\|\u0001\u0085\ufffd")"}},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.name);
    SimHost sim = StatusMachine();
    c.change(sim);
    int exit = 0;
    const std::string json = RunForm(sim, StatusForm::Json, c.posix, exit);
    EXPECT_EQ(exit, c.statusExit) << json;
    for (const std::string& piece : c.json) {
      EXPECT_NE(json.find(piece), std::string::npos) << "no " << piece << " in " << json;
    }
    // The first newline must be the last character, so the object stands on one line and the line
    // is ended.
    EXPECT_EQ(json.find('\n'), json.size() - 1) << "not one line: " << json;
    const std::string prometheus = RunForm(sim, StatusForm::Prometheus, c.posix, exit);
    EXPECT_EQ(exit, c.statusExit);
    for (const std::string& line : c.prometheus) {
      // A newline on each side ties the match to a whole line, so "corvel_zone_right 1" cannot
      // match the start of a longer value. A sample on the very first line of the output would not
      // be found this way.
      EXPECT_NE(prometheus.find("\n" + line + "\n"), std::string::npos) << "no " << line << " in\n"
                                                                        << prometheus;
    }
    for (const std::string& name : c.notPrometheus) {
      // Tied to the start of a line but not to its end, so a bare metric name rules out a sample
      // of it with whatever value or labels.
      EXPECT_EQ(prometheus.find("\n" + name), std::string::npos) << name << " in\n" << prometheus;
    }
    const std::string check = RunForm(sim, StatusForm::Check, c.posix, exit);
    EXPECT_EQ(exit, c.checkExit) << check;
    if (!c.check.empty()) {
      EXPECT_EQ(check, c.check);
    }
    // One line, its one separator before the perfdata.
    EXPECT_EQ(check.find('\n'), check.size() - 1) << check;
    // The first and the last bar must be the same one. Readers of such a line split it there, so a
    // bar that came in with a path would cut the message short.
    EXPECT_EQ(check.find('|'), check.rfind('|')) << check;
    EXPECT_TRUE(sim.lines.empty());
    EXPECT_TRUE(sim.zoneWrites.empty());
  }
}

// Each form's output that cannot be written: 74 and the failure line, as
// the text's.
TEST(StatusForms, OutputThatFails) {
  SetProgramName("corvel-tz");
  for (const StatusForm form : {StatusForm::Json, StatusForm::Prometheus, StatusForm::Check}) {
    // Two errors, so that the failure line is shown to carry the one that happened and not a fixed
    // text. EPIPE must be reported like a full disk, not passed over in silence.
    for (const int error : {EPIPE, ENOSPC}) {
      SimHost sim = StatusMachine();
      sim.outputError = error;
      int exit = 0;
      (void)RunForm(sim, form, nullptr, exit);
      EXPECT_EQ(exit, kExitOutputFailed);
      // The whole list is compared: the failure is logged once, with nothing beside it.
      EXPECT_EQ(sim.lines, std::vector<std::string>{"corvel-tz: standard output: write error: " +
                                                    std::string(std::strerror(error))});
    }
  }
}

// Every machine of the status table in every form, in files of a
// directory of its own: N.txt, N.json, N.prom, N.check and N.meta (the
// name and both exit statuses).
std::string WriteEachForm() {
  // mkdtemp replaces the six X characters in place, so afterwards the string holds the directory's
  // real name.
  std::string dir = testing::TempDir() + "status_forms_XXXXXX";
  if (mkdtemp(dir.data()) == nullptr) {
    // An ASSERT cannot be used in a function that returns a value, so the failure is noted and an
    // empty name returned, which the callers test with ASSERT_FALSE.
    ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
    return "";
  }
  int n = 0;
  for (const StatusCase& c : StatusCases()) {
    SimHost sim = StatusMachine();
    c.change(sim);
    // A machine whose output fails has no report to save. It takes no number either, so the
    // numbers run on without a gap, which the promtool test relies on to find the end.
    if (sim.outputError != 0) {
      continue;
    }
    // Starting at 100 gives names of equal length, so sorting them keeps the order of the table.
    const std::string base = dir + "/" + std::to_string(100 + n++);
    // Indexed by the form's own value, so the four forms must have the values 0 to 3. A form added
    // to the enum needs more room here.
    int exits[4] = {};
    const std::pair<StatusForm, const char*> forms[] = {{StatusForm::Text, ".txt"},
                                                        {StatusForm::Json, ".json"},
                                                        {StatusForm::Prometheus, ".prom"},
                                                        {StatusForm::Check, ".check"}};
    for (const auto& [form, suffix] : forms) {
      const Host host = sim.MakeHost();
      // The four forms share one machine; without this each file would also hold the forms written
      // before it.
      sim.output.clear();
      exits[static_cast<int>(form)] = RunStatusForm(host, c.argument, c.posix, form);
      std::ofstream(base + suffix, std::ios::binary) << sim.output;
    }
    // The table gives the text report's status, and JSON and Prometheus must exit with the same.
    // The check has its own scale, so its status goes into the .meta file for the script to
    // compare.
    EXPECT_EQ(exits[static_cast<int>(StatusForm::Json)], c.exit) << c.name;
    EXPECT_EQ(exits[static_cast<int>(StatusForm::Prometheus)], c.exit) << c.name;
    std::ofstream(base + ".meta") << c.name << "\n"
                                  << c.exit << "\n"
                                  << exits[static_cast<int>(StatusForm::Check)] << "\n";
  }
  return dir;
}

// Read back by a real JSON parser, each row of the text report compared
// with the keys it comes from, and the Prometheus file and the check's
// line with the JSON.
TEST(StatusForms, ParsedTheyAgreeWithTheText) {
  SetProgramName("corvel-tz");
  // Skipped and not failed where the interpreter is missing, as that says nothing about the forms.
  if (access("/usr/bin/python3", X_OK) != 0) {
    GTEST_SKIP() << "no /usr/bin/python3";
  }
  const std::string dir = WriteEachForm();
  ASSERT_FALSE(dir.empty());
  // CORVEL_SOURCE_DIR comes from the build as a string literal and is joined to its neighbours at
  // compile time, so the script is found whatever directory the test runs in.
  const std::string command =
      "/usr/bin/python3 " CORVEL_SOURCE_DIR "/tests/status_forms_check.py " + dir;
  // system gives 0 only when the shell ran and the script exited with 0. As an EXPECT it lets the
  // test go on to remove the directory after a failure.
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::filesystem::remove_all(dir);
}

// Debian's promtool takes every Prometheus file the table gives: built
// where CMake found promtool (CI unpacks it), and not skipped elsewhere, so
// that a machine without it runs every test it has.
#if defined(CORVEL_HAS_PROMTOOL)
TEST(StatusForms, PromtoolTakesEachPrometheusFile) {
  SetProgramName("corvel-tz");
  const std::string promtool = CORVEL_PROMTOOL;
  const std::string dir = WriteEachForm();
  ASSERT_FALSE(dir.empty());
  // Has no count of the files: it goes up from 100, where WriteEachForm starts, until a number has
  // no file.
  for (int n = 100;; ++n) {
    const std::string file = dir + "/" + std::to_string(n) + ".prom";
    if (access(file.c_str(), R_OK) != 0) {
      // Guards against a test that passes because there was little to read: ending above 130 means
      // that at least the 31 files 100 to 130 were there and checked.
      EXPECT_GT(n, 130) << "the table's machines";
      break;
    }
    std::string command = promtool;
    // promtool reads the metrics from standard input here, so the redirection needs the shell that
    // system starts.
    command += " check metrics < ";
    command += file;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
  }
  std::filesystem::remove_all(dir);
}
#endif

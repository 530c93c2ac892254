// SPDX-License-Identifier: MIT
// The readers of the kernel zone, judged from the lines a machine lists.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "status/readers.h"

namespace {

struct MountCase {
  const char* line;
  const char* mountPoint;  // nullptr: the line is refused
  MountVerdict verdict;
};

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
    const bool parsed = ParseMountLine(c.line, std::strlen(c.line), mount);
    ASSERT_EQ(parsed, c.mountPoint != nullptr);
    if (parsed) {
      EXPECT_STREQ(mount.mountPoint, c.mountPoint);
      EXPECT_EQ(JudgeMount(mount), c.verdict);
    }
  }
}

TEST(Readers, OnlyFollowingMountsReadTheZone) {
  EXPECT_TRUE(ReadsKernelZone(MountVerdict::Follows));
  EXPECT_TRUE(ReadsKernelZone(MountVerdict::ExfatSysTz));
  EXPECT_FALSE(ReadsKernelZone(MountVerdict::FatUtc));
  EXPECT_FALSE(ReadsKernelZone(MountVerdict::FatOffset));
  EXPECT_FALSE(ReadsKernelZone(MountVerdict::ExfatOwnZone));
  EXPECT_FALSE(ReadsKernelZone(MountVerdict::Other));
}

TEST(Readers, CountsTimeRulesOfBothListings) {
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
  RuleCounts counts;
  for (const char* line : listing) {
    CountRuleLine(line, std::strlen(line), counts);
  }
  EXPECT_EQ(counts.kernelTz, 2u);
  EXPECT_EQ(counts.metaDay, 1u);
  EXPECT_EQ(counts.metaHour, 2u);
}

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
    while (start < c.config.size()) {
      std::size_t end = c.config.find('\n', start);
      if (end == std::string::npos) {
        end = c.config.size();
      }
      CountUciFirewallLine(c.config.data() + start, end - start, rules);
      start = end + 1;
    }
    FinishUciFirewall(rules);
    EXPECT_EQ(rules.local, c.local);
    EXPECT_EQ(rules.utc, c.utc);
  }
}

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

# SPDX-License-Identifier: MIT
# consumers: sourced by the guest's driver. Before New York's autumn change
# the FAT is mounted as udisks mounts it (no tz=), a file is written, an
# iptables --kerneltz rule for 01:00-01:59 and the nft time rules are loaded
# (in the system's zone, as at boot); after it, pings, a second file, and
# what each shows. exFAT: a file written on a default mount and one on a
# sys_tz mount, each side of the change; and old.txt, stamped 2026-06-15
# 10:20:30 with no offset of its own (as an old camera writes), read on
# each kind of mount, before and after the change. Then nftables is
# restarted, which flushes the ruleset: the hook must load the time rules
# again. With the Prometheus example enabled: its textfile after the boot
# and after the change (and corvel-tz --status --prometheus run here, to
# hold it to), then its runs that must fail (a full file system, its
# timeout, no directory) and its enabling as the README says.
exfat_stat() {  # exfat_stat OPTIONS NAME: mount, the file's mtime (epoch), unmount
  mount -t exfat -o "loop,$1" /exfat.img /media/exfat || { echo mount-failed; return; }
  stat -c %Y "/media/exfat/$2" 2>/dev/null || echo none
  umount /media/exfat
}
# Clears the offset of NAME's last-modified stamp and stamps it 2026-06-15
# 10:20:30, fixing the entry set's checksum: an entry without an offset.
exfat_no_offset() {
  perl -e '
    open(my $f, "+<", $ARGV[0]) or die; binmode $f; local $/; my $d = <$f>;
    my $name = join("", map { "$_\0" } split //, $ARGV[1]);
    my $p = index($d, $name); die "no entry\n" if $p < 0;
    my $e = $p - 2 - 64;   # file entry, stream extension, name
    die "not a file entry\n" unless ord(substr($d, $e, 1)) == 0x85;
    my $n = ord(substr($d, $e + 1, 1)) + 1;
    my $ts = ((2026 - 1980) << 25) | (6 << 21) | (15 << 16) | (10 << 11) | (20 << 5) | (30 >> 1);
    substr($d, $e + 12, 4) = pack("V", $ts);
    substr($d, $e + 21, 1) = "\0";
    substr($d, $e + 23, 1) = "\0";
    my $c = 0;
    for my $i (0 .. 32 * $n - 1) {
      next if $i == 2 || $i == 3;
      $c = ((($c & 1) ? 0x8000 : 0) + ($c >> 1) + ord(substr($d, $e + $i, 1))) & 0xffff;
    }
    substr($d, $e + 2, 2) = pack("v", $c);
    seek($f, 0, 0); print $f $d; close $f;' /exfat.img "$1"
}
P=/var/lib/prometheus/node-exporter
prom=; [ -e /etc/systemd/system/corvel-prometheus.service ] && prom=yes
prom_state() {  # prom_state TAG: the textfile directory and the file now
  r "$1_prom_ls=$(find "$P" -mindepth 1 -printf '%f\n' 2>&1 | sort | paste -sd' ')"
  r "$1_prom_mode=$(stat -c '%a %U' "$P/corvel.prom" 2>&1)"
  r "$1_prom_mtime=$(stat -c %Y "$P/corvel.prom" 2>&1)"
  r "$1_prom_result=$(systemctl show corvel-prometheus.service -p Result --value 2>&1)"
  block "$1_PROM" < "$P/corvel.prom"
}
prom_failed() {  # prom_failed TAG: a run meant to fail; corvel.prom as it was before it
  systemctl start corvel-prometheus.service > /dev/null 2>&1; r "$1_prom_rc=$?"
  r "$1_prom_result=$(systemctl show corvel-prometheus.service -p Result --value 2>&1)"
  r "$1_prom_kept=$(cmp -s /run/sdtest/prom-kept "$P/corvel.prom" && echo yes || echo no)"
  r "$1_prom_ls=$(find "$P" -mindepth 1 -printf '%f\n' 2>&1 | sort | paste -sd' ')"
}
[ -n "$prom" ] && prom_state boot
mount -o loop,rw,shortname=mixed,utf8=1,showexec,flush /fat.img /media/fat; r fat_mount_rc=$?
echo before > /media/fat/before.txt; sync; r fat_before_rt="$(date +%s)"
iptables -I OUTPUT -o lo -p icmp --icmp-type echo-request -m time --timestart 01:00 --timestop 01:59 --kerneltz; r ipt_rc=$?
env -u TZ nft -f /etc/corvel-time-rules.nft; r nft_rc=$?
mkdir -p /media/exfat
mount -t exfat -o loop /exfat.img /media/exfat; r exfat_mount_rc=$?
echo old > /media/exfat/old.txt; echo before > /media/exfat/before.txt; sync; r exfat_before_rt="$(date +%s)"
umount /media/exfat
mount -t exfat -o loop,sys_tz /exfat.img /media/exfat; r exfat_systz_mount_rc=$?
grep -E ' /media/exfat ' /proc/self/mountinfo | block EXFAT_MOUNTINFO
echo before > /media/exfat/before-sys.txt; sync
umount /media/exfat
exfat_no_offset old.txt; r exfat_patch_rc=$?
r exfat_zone_before="$(readtz | cut -d' ' -f1)"
r exfat_old_default_before="$(exfat_stat rw old.txt)"
r exfat_old_systz_before="$(exfat_stat sys_tz old.txt)"
r nft_hours_before="$(nft list table inet corvel_time 2>&1 | grep -o '"[0-9:]*"-"[0-9:]*"')"
# FAT files written 20 ms before the change and 20 ms after it (ARG is 30 s
# after the change).
stampat $((ARG - 30)) -20 /media/fat/nearbef.txt 20 /media/fat/nearaft.txt > /run/sdtest/stamps.txt
r fat_near_before="$(sed -n 1p /run/sdtest/stamps.txt)"
r fat_near_after="$(sed -n 2p /run/sdtest/stamps.txt)"
while [ "$(date +%s)" -lt "$ARG" ]; do sleep 1; done
svc_wait
st after
svc after
if [ -n "$prom" ]; then  # the FAT still mounted, the rules loaded
  # Its run for the change may still be listing the rules on a loaded
  # machine: a minute at most (its unit's limit).
  for _ in $(seq 60); do
    [ "$(systemctl is-active corvel-prometheus.service)" != activating ] && break
    sleep 1
  done
  prom_state after
  env -u TZ corvel-tz --status --prometheus > /run/sdtest/prom-direct 2>&1; r prom_direct_rc=$?
  block PROM_DIRECT < /run/sdtest/prom-direct
fi
ping -c 3 -i 0.2 -W 1 127.0.0.1 > /dev/null 2>&1
r ipt_packets="$(iptables -L OUTPUT -v -n -x 2>/dev/null | awk '/TIME from 01:00:00 to 01:59:00/ {print $1; exit}')"
iptables -L OUTPUT -v -n -x 2>&1 | block IPTABLES
echo after > /media/fat/after.txt; sync; r fat_after_rt="$(date +%s)"
umount /media/fat; r fat_umount_rc=$?
mount -t exfat -o loop /exfat.img /media/exfat && { echo after > /media/exfat/after.txt; sync; r exfat_after_rt="$(date +%s)"; umount /media/exfat; }
mount -t exfat -o loop,sys_tz /exfat.img /media/exfat && { echo after > /media/exfat/after-sys.txt; sync; umount /media/exfat; }
r exfat_old_default_after="$(exfat_stat rw old.txt)"
r exfat_old_systz_after="$(exfat_stat sys_tz old.txt)"
r exfat_zone_after="$(readtz | cut -d' ' -f1)"
r nft_hours="$(nft list table inet corvel_time 2>&1 | grep -o '"[0-9:]*"-"[0-9:]*"')"
r target_reached_at="$(journalctl -b -q --no-pager -o short-unix -u corvel-changed.target 2>/dev/null | awk '/Reached target/ {printf "%s ", $1}')"
h=$(systemctl show corvel-nft-time-rules.service -p ExecMainStartTimestampMonotonic --value 2>/dev/null)
now_m=$(awk '{print $1}' /proc/uptime)
r hook_start_rt="$(awk -v h="$h" -v m="$now_m" -v r="$(date +%s.%N)" 'BEGIN{ if (h == "" || h == 0) print ""; else printf "%.3f", r - (m - h / 1e6) }')"
r hook_result="$(systemctl show corvel-nft-time-rules.service -p Result --value 2>/dev/null)"
journalctl -b -q --no-pager -u corvel-changed.target -u corvel-changed.service -u corvel-nft-time-rules.service 2>&1 | block JHOOK
# nftables restarted (Debian's /etc/nftables.conf flushes the ruleset): the
# hook, PartOf= nftables.service, loads the time rules again.
systemctl restart nftables.service; r nft_restart_rc=$?
sleep 2
r nft_hours_after_restart="$(nft list table inet corvel_time 2>&1 | grep -o '"[0-9:]*"-"[0-9:]*"')"
r hook_result_after_restart="$(systemctl show corvel-nft-time-rules.service -p Result --value 2>/dev/null)"
if [ -n "$prom" ]; then
  r prom_failed_lines="$(journalctl -b -q -o cat -u corvel-prometheus.service | grep -c 'Failed with result')"
  cp "$P/corvel.prom" /run/sdtest/prom-kept
  # A full file system: corvel-tz cannot write its report.
  mount -t tmpfs -o size=4k sdtest-full "$P" && cp /run/sdtest/prom-kept "$P/corvel.prom"
  prom_failed full
  umount "$P"
  # Stopped at its timeout while corvel-tz waits for an nft that hangs.
  printf '#!/bin/sh\nexec sleep 60\n' > /usr/local/sbin/nft && chmod 0755 /usr/local/sbin/nft
  mkdir -p /run/systemd/system/corvel-prometheus.service.d
  printf '[Service]\nTimeoutStartSec=3s\n' > /run/systemd/system/corvel-prometheus.service.d/sdtest.conf
  systemctl daemon-reload
  prom_failed timeout
  rm -rf /usr/local/sbin/nft /run/systemd/system/corvel-prometheus.service.d
  systemctl daemon-reload
  # No textfile directory: the node exporter not installed.
  mv "$P" "$P.away"
  prom_failed nodir
  r nodir_prom_made="$([ -e "$P" ] && echo yes || echo no)"
  journalctl -b -q -o cat -u corvel-prometheus.service | grep -F 'no such directory' | tail -1 | block PROM_NODIR
  mv "$P.away" "$P"
  # As the README enables it, from where it was never enabled: the timer
  # stopped and disabled, the file removed; then enabled with --now.
  links() {
    local n=0 l
    for l in /etc/systemd/system/timers.target.wants/corvel-prometheus.timer \
      /etc/systemd/system/corvel-changed.target.wants/corvel-prometheus.service; do
      [ -L "$l" ] && n=$((n + 1))
    done
    echo "$n"
  }
  systemctl disable --now corvel-prometheus.timer 2>&1 | block PROM_DISABLE
  r disabled_prom_links="$(links)"
  rm -f "$P/corvel.prom"
  systemctl enable --now corvel-prometheus.timer 2>&1 | block PROM_ENABLE
  for _ in $(seq 1 40); do [ -e "$P/corvel.prom" ] && break; sleep 0.25; done
  r enabled_prom_links="$(links)"
  prom_state enabled
  journalctl -b -q --no-pager -u corvel-prometheus.service -u corvel-prometheus.timer 2>&1 | block JPROM
fi

# SPDX-License-Identifier: MIT
# consumers: sourced by the guest's driver. Before New York's autumn change
# the FAT is mounted as udisks mounts it (no tz=), a file is written, an
# iptables --kerneltz rule for 01:00-01:59 and the nft time rules are loaded
# (in the system's zone, as at boot); after it, pings, a second file, and
# what each shows.
mount -o loop,rw,shortname=mixed,utf8=1,showexec,flush /fat.img /media/fat; r fat_mount_rc=$?
echo before > /media/fat/before.txt; sync; r fat_before_rt="$(date +%s)"
iptables -I OUTPUT -o lo -p icmp --icmp-type echo-request -m time --timestart 01:00 --timestop 01:59 --kerneltz; r ipt_rc=$?
env -u TZ nft -f /etc/corvel-time-rules.nft; r nft_rc=$?
r nft_hours_before="$(nft list table inet corvel_time 2>&1 | grep -o '"[0-9:]*"-"[0-9:]*"')"
while [ "$(date +%s)" -lt "$ARG" ]; do sleep 1; done
svc_wait
st after
svc after
ping -c 3 -i 0.2 -W 1 127.0.0.1 > /dev/null 2>&1
r ipt_packets="$(iptables -L OUTPUT -v -n -x 2>/dev/null | awk '/TIME from 01:00:00 to 01:59:00/ {print $1; exit}')"
iptables -L OUTPUT -v -n -x 2>&1 | block IPTABLES
echo after > /media/fat/after.txt; sync; r fat_after_rt="$(date +%s)"
umount /media/fat; r fat_umount_rc=$?
r nft_hours="$(nft list table inet corvel_time 2>&1 | grep -o '"[0-9:]*"-"[0-9:]*"')"
r target_reached_at="$(journalctl -b -q --no-pager -o short-unix -u corvel-changed.target 2>/dev/null | awk '/Reached target/ {printf "%s ", $1}')"
h=$(systemctl show corvel-nft-time-rules.service -p ExecMainStartTimestampMonotonic --value 2>/dev/null)
now_m=$(awk '{print $1}' /proc/uptime)
r hook_start_rt="$(awk -v h="$h" -v m="$now_m" -v r="$(date +%s.%N)" 'BEGIN{ if (h == "" || h == 0) print ""; else printf "%.3f", r - (m - h / 1e6) }')"
r hook_result="$(systemctl show corvel-nft-time-rules.service -p Result --value 2>/dev/null)"
journalctl -b -q --no-pager -u corvel-changed.target -u corvel-changed.service -u corvel-nft-time-rules.service 2>&1 | block JHOOK

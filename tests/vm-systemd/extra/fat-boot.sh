# SPDX-License-Identifier: MIT
# fat-boot: sourced by the guest's driver. When the zone was set, when the
# FAT was mounted, what the early writer did; then the FAT is unmounted, so
# that every inode the boot dirtied is written back now.
r cb_result="$(systemctl show corvel-boot.service -p Result --value 2>/dev/null)/$(systemctl show corvel-boot.service -p ExecMainStatus --value 2>/dev/null)"
us_s() { awk -v u="$1" 'BEGIN{ if (u == "" || u == 0) print ""; else printf "%.3f", u / 1e6 }'; }
r cb_exit_mono="$(us_s "$(systemctl show corvel-boot.service -p ExecMainExitTimestampMonotonic --value 2>/dev/null)")"
r fat_mount_mono="$(us_s "$(systemctl show mnt-fat.mount -p ActiveEnterTimestampMonotonic --value 2>/dev/null)")"
r fat_writer_mono="$(us_s "$(systemctl show sdtest-fatio.service -p ExecMainStartTimestampMonotonic --value 2>/dev/null)")"
r fat_written_rt="$(cat /run/sdtest-fat-written 2>/dev/null)"
r fat_jlines="$(journalctl -b -q --no-pager -u corvel-boot.service -u corvel.service 2>/dev/null | grep -c 'kernel time zone changed')"
journalctl -b -q --no-pager -u corvel-boot.service 2>&1 | block JBOOT
sync
umount /mnt/fat; r fat_umount_rc=$?
sync

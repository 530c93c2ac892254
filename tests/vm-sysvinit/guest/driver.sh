#!/bin/sh
# SPDX-License-Identifier: MIT
# The guest's test driver, the inittab's last entry (once the runlevel's
# scripts have run), at each of two boots. The first installs the package
# with dpkg -i on the running system, reports and powers off. The second
# reports the boot, then changes the system as an admin would, and reports
# after each change; then removes and purges the package and powers off.
# "key=value" lines and "BEGIN NAME" ... "END NAME" blocks, in
# /var/lib/vmtest/results.txt (read out of the image by run.sh) and on the
# console. The checks are run.sh's, on this machine's host.
H=/usr/local/lib/vmtest
OUT=/var/lib/vmtest/results.txt
# shellcheck source=/dev/null
. /etc/vmtest.env
mkdir -p /var/lib/vmtest
r() {
	echo "$1=$2" >>"$OUT"
	echo "RESULT $1=$2" >/dev/console
}
blk() {
	name=$1
	shift
	{
		echo "BEGIN $name"
		"$@" 2>&1
		echo "END $name"
	} >>"$OUT"
}
zone() { $H/readtz | cut -d' ' -f1; }
now() { $H/readtz | cut -d' ' -f3; }
# wait_zone WANT SECONDS: the seconds until the kernel zone is WANT (polled
# every 10 ms), or "none".
wait_zone() {
	t0=$(cut -d' ' -f1 /proc/uptime)
	i=0
	while [ "$(zone)" != "$1" ]; do
		i=$((i + 1))
		[ $i -le $(($2 * 100)) ] || {
			echo none
			return
		}
		sleep 0.01
	done
	awk -v a="$t0" -v b="$(cut -d' ' -f1 /proc/uptime)" 'BEGIN { printf "%.2f\n", b - a }'
}
keeper() { cat /run/corvel/watch.pid 2>/dev/null || echo none; }
procs() { ps -eo pid=,args= | awk '$2 ~ /corvel/ { printf "%s%s", s, $0; s = "; " }'; }
service_rc() {
	service corvel "$@" >/run/vmtest/svc.out 2>&1
	echo $?
}

if [ ! -e /var/lib/vmtest/installed ]; then
	: >"$OUT"
	r stock_tz "$(zone)"
	r stock_procs "$(procs)"
	blk INSTALL dpkg -i /var/cache/vmtest/package.deb
	r install_status "$(dpkg-query -W -f='${db:Status-Status}' corvel 2>&1)"
	sleep 1
	r install_keeper "$(keeper)"
	r install_procs "$(procs)"
	r install_status_rc "$(service_rc status)"
	r enabled "$(cd /etc/rcS.d 2>/dev/null && echo S*corvel S*mountall.sh)"
	r openrc_sysinit "$(ls /etc/runlevels/sysinit/corvel 2>&1)"
	blk STATUS_INSTALL corvel-tz --status
	r installed_tz "$(zone)"
	: >/var/lib/vmtest/installed
	r first_boot_done yes
	sync
	poweroff
	exit 0
fi

r early "$(cat /run/vmtest/early)"
r boot_tz "$(zone)"
r boot_rt "$(now)"
r boot_uptime "$(cut -d' ' -f1 /proc/uptime)"
r fatmount "$(head -n 1 /run/vmtest/fatmount 2>/dev/null | cut -d' ' -f1)"
r fatmount_uptime "$(sed -n 2p /run/vmtest/fatmount 2>/dev/null)"
r keeper "$(keeper)"
r procs "$(procs)"
r init "$(cat /proc/1/comm)"
r systemd_run "$([ -e /run/systemd/system ] && echo yes || echo no)"
blk STATUS_BOOT corvel-tz --status

# A FAT file written under the zone of the moment: run.sh reads its stored
# local time out of the image.
r fat_old_mtime "$(stat -c %Y /mnt/fat/OLD.TXT 2>&1)"
echo written >/mnt/fat/NEW.TXT
r fat_new_rt "$(now)"
r fat_new_tz "$(zone)"
sync

# Until the change of offset, and a second past it.
r change_wait_start "$(now)"
while [ "$(now | cut -d. -f1)" -lt $((CHANGE + 1)) ]; do sleep 0.2; done
r change_tz "$(zone)"

# A step of the clock back into summer time.
date -u -s "@$STEP" >/dev/null
r step_rc $?
r step_reach "$(wait_zone "$STEP_ZONE" 5)"
r step_tz "$(zone)"

# The system zone relinked by hand, then chosen with dpkg-reconfigure.
ln -sf /usr/share/zoneinfo/Europe/Berlin /etc/localtime
r ln_rc $?
r ln_reach "$(wait_zone "$LN_ZONE" 10)"
sleep 1
r ln_tz "$(zone)"
rm -f /etc/localtime
echo Asia/Kolkata >/etc/timezone
DEBIAN_FRONTEND=noninteractive dpkg-reconfigure -f noninteractive tzdata >/run/vmtest/reconf.out 2>&1
r reconf_rc $?
r reconf_localtime "$(readlink /etc/localtime)"
r reconf_reach "$(wait_zone "$RECONF_ZONE" 10)"
sleep 1
r reconf_tz "$(zone)"
blk RECONF cat /run/vmtest/reconf.out

# The init script's actions and their LSB exit statuses.
r status_rc "$(service_rc status)"
blk SERVICE_STATUS cat /run/vmtest/svc.out
blk STATUS_KEPT corvel-tz --status
r status_keeper "$(keeper)"
r stop_rc "$(service_rc stop)"
r stopped_procs "$(procs)"
r stopped_status_rc "$(service_rc status)"
r stop_again_rc "$(service_rc stop)"
r start_rc "$(service_rc start)"
r started_keeper "$(keeper)"
r start_again_rc "$(service_rc start)"
r start_again_keeper "$(keeper)"
r restart_rc "$(service_rc restart)"
r restarted_keeper "$(keeper)"
r force_reload_rc "$(service_rc force-reload)"
r reloaded_keeper "$(keeper)"
r reloaded_procs "$(procs)"
r bogus_rc "$(service_rc bogus)"

# Without the right to set the zone (a container's): start skips, no failure.
service corvel stop >/dev/null 2>&1
setpriv --bounding-set=-sys_time /etc/init.d/corvel start >/run/vmtest/nocap.out 2>&1
r nocap_start_rc $?
r nocap_procs "$(procs)"
blk NOCAP cat /run/vmtest/nocap.out
service corvel start >/dev/null 2>&1
r prerm_procs "$(procs)"

# Removal, then purge.
r files "$(dpkg-query -L corvel | tr '\n' ' ')"
r conffiles "$(dpkg-query -W -f='${Conffiles}' corvel | awk '{ print $1 }' | tr '\n' ' ')"
blk REMOVE dpkg -r corvel
r remove_rc "$(dpkg-query -W -f='${db:Status-Status}' corvel)"
r removed_procs "$(procs)"
r removed_left "$(find /etc /usr /run /var/lib/dpkg/info /lib -xdev -name '*corvel*' 2>/dev/null | sort | tr '\n' ' ')"
blk PURGE dpkg -P corvel
r purged_status "$(dpkg-query -W -f='${db:Status-Status}' corvel 2>&1)"
r purged_left "$(find / -xdev -name '*corvel*' -not -path '/proc/*' 2>/dev/null | sort | tr '\n' ' ')"
r purged_left_run "$(find /run -name '*corvel*' 2>/dev/null | sort | tr '\n' ' ')"
r end_tz "$(zone)"
blk TZLOG cat /run/vmtest/tzlog
r finished yes
sync
poweroff

#!/bin/sh
# /init of the router image that run.sh builds: runs INSIDE the emulated
# machine only (its own kernel, clock and zone). A BusyBox userland with
# syslogd, crond, /etc/TZ and corvel's static programs, and nothing else: no
# systemd, no tz database. Boots as an OpenWrt router does (/etc/TZ a link
# to /tmp/TZ, written at boot; /etc/init.d/corvel start; crond), waits
# across New York's autumn change, steps the clock into spring; then breaks
# /etc/TZ to see the failure reach the system log, and switches to the
# layout of a router with a zoneinfo package (/tmp/TZ gone, /etc/localtime
# a link into /usr/share/zoneinfo). A hook in /etc/corvel/changed.d records
# every change. Prints "RESULT key=value" lines on the console.
export PATH=/bin:/sbin:/usr/bin:/usr/sbin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev 2>/dev/null
mkdir -p /tmp /var/run /var/spool/cron
mount -t tmpfs tmp /tmp
r() { echo "RESULT $*"; }
echo
zone() { readtz | cut -d' ' -f1; }
# wait_zone WANT DEADLINE: until the zone is WANT or the clock (seconds
# since 1970) reaches DEADLINE, looking every second.
wait_zone() {
  while [ "$(zone)" != "$1" ] && [ "$(date +%s)" -lt "$2" ]; do sleep 1; done
}
r boot_date_utc="$(date -u '+%Y-%m-%dT%H:%M:%S')"
r cpu="$(sed -n 's/^cpu model[[:space:]]*: //p; s/^model name[[:space:]]*: //p; s/^CPU part[[:space:]]*: /part_/p' /proc/cpuinfo | head -1 | tr ' ' _)"
r zone_before_init="$(zone)"
r zoneinfo="$([ -d /usr/share/zoneinfo ] && echo present || echo absent)"
r systemd="$([ -e /lib/systemd/systemd ] && echo present || echo absent)"
syslogd -O /tmp/messages; r syslogd_rc=$?
# OpenWrt's /etc/init.d/system writes the zone here at boot.
cat /etc/TZ.value > /tmp/TZ
/etc/init.d/corvel start > /tmp/init.out 2>&1; r init_rc=$?
sed 's/^/INIT| /' /tmp/init.out
r zone_boot="$(zone)"
crond -c /etc/crontabs -L /tmp/cron.log; r crond_rc=$?
# Across the change (06:00 UTC): the zone follows by a minute after it.
wait_zone 300 "$(cat /etc/sdtest-until)"
r after_date_utc="$(date -u '+%Y-%m-%dT%H:%M:%S')"
r zone_after="$(zone)"
# A step of the clock into spring: within 60 s the zone follows (crond's
# next minute, and the run it starts).
date -u -s '2027-03-14 07:05:00' > /dev/null; r step_rc=$?
wait_zone 240 "$(cat /etc/sdtest-step-until)"
r step_date_utc="$(date -u '+%Y-%m-%dT%H:%M:%S')"
r zone_step="$(zone)"
r runs="$(grep -c 'corvel-tz' /tmp/cron.log 2>/dev/null)"
# What follows runs the crontab line's command itself: crond stops, so that
# no run of its own races with these.
killall crond; sleep 1
cron_command="$(grep -v '^#' /etc/crontabs/root | cut -d' ' -f6-)"
# A wrong /etc/TZ: the crontab line and the ntp hotplug script say so in
# the system log.
echo 'EST5EDT,M13.2.0,M11.1.0' > /tmp/TZ
sh -c "$cron_command"
ACTION=step sh /etc/hotplug.d/ntp/20-corvel
sleep 1
r logged_failures="$(grep -c 'corvel: corvel-tz: /etc/TZ: not a valid POSIX TZ value: month 13; the time zone was not set' /tmp/messages)"
r logged_changes="$(grep -c 'corvel: corvel-tz: the kernel time zone changed' /tmp/messages)"
r zone_bad_tz="$(zone)"
# A zoneinfo package installed: /tmp/TZ removed, /etc/TZ left dangling,
# /etc/localtime -> /tmp/localtime -> /usr/share/zoneinfo/Europe/Berlin.
mkdir -p /usr/share
mv /usr/share/zoneinfo.pkg /usr/share/zoneinfo
rm -f /tmp/TZ
ln -s /usr/share/zoneinfo/Europe/Berlin /tmp/localtime
ln -s /tmp/localtime /etc/localtime
r etc_tz="$([ -L /etc/TZ ] && [ ! -e /etc/TZ ] && echo dangling || echo other)"
before_lines="$(wc -l < /tmp/messages)"
sh -c "$cron_command"; r layout_cron_rc=$?
r zone_zoneinfo="$(zone)"
ACTION=step sh /etc/hotplug.d/ntp/20-corvel; r layout_hotplug_rc=$?
/etc/init.d/corvel start > /tmp/init2.out 2>&1; r layout_init_rc=$?
sed 's/^/INIT2| /' /tmp/init2.out
sleep 1
r layout_failures="$(tail -n +$((before_lines + 1)) /tmp/messages | grep -c 'corvel: .*not set')"
r hooks="$(paste -sd, /tmp/hook.log | tr ' ' _)"
sed 's/^/LOG| /' /tmp/messages | grep corvel
r done=1
poweroff -f

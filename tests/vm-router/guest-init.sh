#!/bin/sh
# /init of the router image that run.sh builds: runs INSIDE the emulated
# machine only (its own kernel, clock and zone). A BusyBox userland with
# crond, /etc/TZ and corvel's static programs, and nothing else: no systemd,
# no tz database. Boots as a router's init does (/etc/init.d/corvel start,
# crond), then waits across New York's autumn change, steps the clock into
# spring, and prints "RESULT key=value" lines on the console.
export PATH=/bin:/sbin:/usr/bin:/usr/sbin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev 2>/dev/null
mkdir -p /tmp /var/run /var/spool/cron
mount -t tmpfs tmp /tmp
r() { echo "RESULT $*"; }
echo
zone() { readtz | cut -d' ' -f1; }
r boot_date_utc="$(date -u '+%Y-%m-%dT%H:%M:%S')"
r zone_before_init="$(zone)"
r zoneinfo="$([ -d /usr/share/zoneinfo ] && echo present || echo absent)"
r systemd="$([ -e /lib/systemd/systemd ] && echo present || echo absent)"
/etc/init.d/corvel start > /tmp/init.out 2>&1; r init_rc=$?
sed 's/^/INIT| /' /tmp/init.out
r zone_boot="$(zone)"
crond -c /etc/crontabs -L /tmp/cron.log; r crond_rc=$?
# Across the change (06:00 UTC), to a minute after it.
until="$(cat /etc/sdtest-until)"
while [ "$(date +%s)" -lt "$until" ]; do sleep 1; done
r after_date_utc="$(date -u '+%Y-%m-%dT%H:%M:%S')"
r zone_after="$(zone)"
# A step of the clock into spring: within 60 s the zone follows.
date -u -s '2027-03-14 07:05:00' > /dev/null; r step_rc=$?
sleep 65
r step_date_utc="$(date -u '+%Y-%m-%dT%H:%M:%S')"
r zone_step="$(zone)"
r runs="$(grep -c 'corvel-tz' /tmp/cron.log 2>/dev/null)"
r done=1
poweroff -f

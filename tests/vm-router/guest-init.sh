#!/bin/sh
# SPDX-License-Identifier: MIT
# /init of the router image that run.sh builds: runs INSIDE the emulated
# machine only (its own kernel, clock and zone). A BusyBox userland with
# syslogd, /etc/TZ and corvel's static programs, and nothing else: no
# systemd, no tz database, no crond. Boots as an OpenWrt router does
# (/etc/TZ a link to /tmp/TZ, written at boot; /etc/init.d/corvel start,
# which leaves corvel-tz --watch resident). tzwatch samples the kernel zone
# every millisecond throughout. The guest waits across New York's autumn
# change; steps the clock past the spring change and back before it, and
# waits for it; edits /etc/TZ; breaks it to see the failure reach the
# system log; and switches to the layout of a router with a zoneinfo
# package (/tmp/TZ gone, /etc/localtime a link into /usr/share/zoneinfo).
# The crontab line and the ntp hotplug script, the fallbacks, run once
# each by hand. A hook in /etc/corvel/changed.d records every change.
# Prints "RESULT key=value" lines on the console.
export PATH=/bin:/sbin:/usr/bin:/usr/sbin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev 2>/dev/null
mkdir -p /tmp /var/run
mount -t tmpfs tmp /tmp
r() { echo "RESULT $*"; }
echo
zone() { readtz | cut -d' ' -f1; }
# wait_zone WANT DEADLINE: until the zone is WANT or the clock (seconds
# since 1970) reaches DEADLINE, looking every 50 ms.
wait_zone() {
  while [ "$(zone)" != "$1" ] && [ "$(date +%s)" -lt "$2" ]; do usleep 50000; done
}
# The first sample of the zone WANT at or after the instant (seconds since
# 1970), in milliseconds after it; "before" when WANT came earlier.
delay_ms() {
  awk -v want="$1" -v at="$2" '
    $3 == want && !seen { seen = 1; split($2, t, "."); ms = (t[1] - at) * 1000 + int(t[2] / 1000);
      print (ms < 0 ? "before" : ms) }
    $3 != want { seen = 0 }' /tmp/tz.log | tail -1
}
field() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/status"; }
r boot_date_utc="$(date -u '+%Y-%m-%dT%H:%M:%S')"
r cpu="$(sed -n 's/^cpu model[[:space:]]*: //p; s/^model name[[:space:]]*: //p; s/^CPU part[[:space:]]*: /part_/p' /proc/cpuinfo | head -1 | tr ' ' _)"
r zone_before_init="$(zone)"
r zoneinfo="$([ -d /usr/share/zoneinfo ] && echo present || echo absent)"
r systemd="$([ -e /lib/systemd/systemd ] && echo present || echo absent)"
syslogd -O /tmp/messages; r syslogd_rc=$?
tzwatch /tmp/tz.log 1 &
# OpenWrt's /etc/init.d/system writes the zone here at boot.
cat /etc/TZ.value > /tmp/TZ
/etc/init.d/corvel start > /tmp/init.out 2>&1; r init_rc=$?
sed 's/^/INIT| /' /tmp/init.out
r zone_boot="$(zone)"
sleep 1
pid="$(cat /var/run/corvel/watch.pid)"
r resident="$(kill -0 "$pid" 2>/dev/null && echo running || echo absent)"
r rss_kb="$(field "$pid" VmRSS)"
# Is it working? Read-only: right, from /etc/TZ, kept by the resident
# process; no systemd, no tz database, no firewall tools here.
/usr/bin/corvel-tz --status > /tmp/status.out 2>&1; r status_rc=$?
sed 's/^/STATUS| /' /tmp/status.out
r status_right="$(grep -c '^state: *right$' /tmp/status.out)"
r status_source="$(grep -c '^should be: *UTC-04:00 (240 minutes west), from /etc/TZ$' /tmp/status.out)"
r status_keeper="$(grep -c "^kept by: *corvel-tz --watch, process $pid (/etc/init.d/corvel)\$" /tmp/status.out)"
r status_next="$(grep -c '^next change: *2026-11-01 06:00:00 UTC (2026-11-01 01:00:00 local), to UTC-05:00' /tmp/status.out)"
# Across the change (2026-11-01 06:00:00 UTC = 1793512800).
wait_zone 300 "$(cat /etc/sdtest-until)"
r after_date_utc="$(date -u '+%Y-%m-%dT%H:%M:%S')"
r zone_after="$(zone)"
r autumn_ms="$(delay_ms 300 1793512800)"
# A stretch with no change (the next is in March): the resident process
# sleeps through it, woken not once.
sleep 1
switches="$(field "$pid" voluntary_ctxt_switches)"
sleep 20
r wakeups_idle="$(( $(field "$pid" voluntary_ctxt_switches) - switches ))"
# A step of the clock past the spring change (07:00 UTC): right within a
# second. Then back before it: right again, and at the change itself
# (2027-03-14 07:00:00 UTC = 1805007600) the zone follows at the instant.
date -u -s '2027-03-14 07:05:00' > /dev/null; r step_rc=$?
sleep 1
r zone_step_forward="$(zone)"
date -u -s '2027-03-14 06:59:40' > /dev/null
sleep 1
r zone_step_back="$(zone)"
wait_zone 240 "$(( 1805007600 + 5 ))"
r zone_spring="$(zone)"
r spring_ms="$(delay_ms 240 1805007600)"
# /etc/TZ edited (as /etc/init.d/system writes it): right within a second.
echo 'AEST-10AEDT,M10.1.0,M4.1.0/3' > /tmp/TZ
sleep 1
r zone_edited="$(zone)"
r resident_rss_kb="$(field "$pid" VmRSS)"
# A wrong /etc/TZ: the resident process, the crontab line and the ntp
# hotplug script say so in the system log; the zone stays.
cron_command="$(grep -v '^#' /etc/crontab.line | cut -d' ' -f6-)"
echo 'EST5EDT,M13.2.0,M11.1.0' > /tmp/TZ
sleep 1
sh -c "$cron_command"
ACTION=step sh /etc/hotplug.d/ntp/20-corvel
sleep 1
r logged_failures="$(grep -c '/etc/TZ: not a valid POSIX TZ value: month 13; the time zone was not set' /tmp/messages)"
r logged_resident_failures="$(grep -c 'corvel-tz\[[0-9]*\]: /etc/TZ: not a valid POSIX TZ value: month 13' /tmp/messages)"
r logged_changes="$(grep -c 'corvel-tz\[[0-9]*\]: the kernel time zone changed' /tmp/messages)"
r zone_bad_tz="$(zone)"
# A zoneinfo package installed: /tmp/TZ removed, /etc/TZ left dangling,
# /etc/localtime -> /tmp/localtime -> /usr/share/zoneinfo/Europe/Berlin.
mkdir -p /usr/share
mv /usr/share/zoneinfo.pkg /usr/share/zoneinfo
before_lines="$(wc -l < /tmp/messages)"
rm -f /tmp/TZ; ln -s /usr/share/zoneinfo/Europe/Berlin /tmp/localtime; ln -s /tmp/localtime /etc/localtime
r etc_tz="$([ -L /etc/TZ ] && [ ! -e /etc/TZ ] && echo dangling || echo other)"
sleep 1
r zone_zoneinfo="$(zone)"
sh -c "$cron_command"; r layout_cron_rc=$?
ACTION=step sh /etc/hotplug.d/ntp/20-corvel; r layout_hotplug_rc=$?
sleep 1
r layout_failures="$(tail -n +$((before_lines + 1)) /tmp/messages | grep -c 'not set')"
r hooks="$(paste -sd, /tmp/hook.log | tr ' ' _)"
# A crash: the supervisor starts it again, says so in the system log, and
# the new process keeps the zone.
kill -9 "$pid"
i=0
while [ $i -lt 100 ]; do
  new="$(cat /var/run/corvel/watch.pid 2>/dev/null)"
  [ -n "$new" ] && [ "$new" != "$pid" ] && kill -0 "$new" 2>/dev/null && break
  usleep 100000
  i=$((i + 1))
done
r respawned="$([ -n "$new" ] && [ "$new" != "$pid" ] && kill -0 "$new" 2>/dev/null && echo yes || echo no)"
r respawn_logged="$(grep -c 'corvel-tz --watch ended (status 137); started again in 5 s' /tmp/messages)"
pid="$new"
# A storm on the real kernel: 100 steps of the clock between winter and
# summer, some while the resident process runs corvel or lets a new
# /etc/TZ settle, /etc/TZ written and removed meanwhile. It must still run,
# and end on Berlin's summer zone.
i=0
while [ $i -lt 100 ]; do
  i=$((i + 1))
  case $((i % 10)) in
    3) echo 'EST5EDT,M3.2.0,M11.1.0' > /tmp/TZ ;;
    7) rm -f /tmp/TZ ;;
  esac
  if [ $((i % 2)) = 0 ]; then date -u -s "2027-01-$((10 + i % 15)) 12:00:00" > /dev/null; else date -u -s "2027-07-$((10 + i % 15)) 12:00:00" > /dev/null; fi
  usleep $(( (i % 4) * 20000 ))
done
rm -f /tmp/TZ
date -u -s '2027-07-01 12:00:00' > /dev/null
sleep 2
r storm_resident="$(kill -0 "$pid" 2>/dev/null && echo running || echo gone)"
r zone_storm="$(zone)"
r storm_failures="$(grep -c 'cannot wait' /tmp/messages)"
supervisor="$(cat /var/run/corvel.pid)"
/etc/init.d/corvel stop; r stop_rc=$?
sleep 1
r stopped="$(kill -0 "$pid" 2>/dev/null && echo running || echo gone)"
r supervisor_stopped="$(kill -0 "$supervisor" 2>/dev/null && echo running || echo gone)"
sed 's/^/LOG| /' /tmp/messages | grep corvel
r done=1
poweroff -f

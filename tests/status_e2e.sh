#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# corvel-tz --status on the fake kernel, over a machine of its own
# (CORVEL_HOOKS_ROOT): mounts, firewall listings, the hardware clock, the
# record, systemd or a resident process. Each case: its settings, the exit
# status, and lines the report must hold.
#   status_e2e.sh CORVEL-TZ FAKE-KERNEL
set -u
tz=$(realpath "$1") fake=$(realpath "$2")
# shellcheck source=tests/test_lib.sh
. "$(dirname "$0")/test_lib.sh"
with_tmp
chmod 755 "$tmp"

root=$tmp/root
mkdir -p "$root/proc/self" "$root/proc/4242" "$root/proc/77" "$root/etc" "$root/run/corvel" "$tmp/bin" \
  "$root/run/systemd/generator/corvel.timer.d"
cat >"$root/proc/self/mountinfo" <<'END'
22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw,errors=remount-ro
36 22 8:17 / /media/usb rw,nosuid,nodev,relatime shared:120 - vfat /dev/sdb1 rw,fmask=0022,codepage=437,iocharset=ascii,shortname=mixed,errors=remount-ro
40 22 8:1 / /boot/efi rw,relatime shared:7 - vfat /dev/sda1 rw,fmask=0077,codepage=437,iocharset=ascii,shortname=mixed,tz=UTC,errors=remount-ro
42 22 8:3 / /media/card rw,relatime - exfat /dev/sdc1 rw,iocharset=utf8,errors=remount-ro
43 22 8:4 / /media/cam rw,relatime - exfat /dev/sdd1 rw,iocharset=utf8,sys_tz,errors=remount-ro
END
# A stick whose label holds an escape sequence, as udisks names the mount
# point after it: the kernel escapes the space, not the ESC.
printf '44 22 8:5 / /media/u/\033[2Jmy\\040stick rw - exfat /dev/sde1 rw\n' >>"$root/proc/self/mountinfo"
printf '0.0 1700000000 0.0\n1700000000\nLOCAL\n' >"$root/etc/adjtime"
echo 300 >"$root/run/corvel/zone"
# As systemd keeps it: the service's directory is root's alone.
chmod 700 "$root/run/corvel"
touch -d '2026-11-01 06:00:00 UTC' "$root/run/corvel/zone"
printf '/usr/bin/corvel-tz\0--watch\0/usr/sbin/corvel\0' >"$root/proc/4242/cmdline"
# Another program with --watch is not the resident mode.
printf 'sleep\0--watch\0' >"$root/proc/77/cmdline"
printf '[Timer]\nOnCalendar=2027-03-14 07:00:00 UTC\nOnCalendar=2027-11-07 06:00:00 UTC\n' \
  >"$root/run/systemd/generator/corvel.timer.d/corvel-generator.conf"
# The zone as one POSIX line where the system's zone file would be.
echo 'EST5EDT,M3.2.0,M11.1.0' >"$root/etc/localtime"
: >"$tmp/defaults"
echo 'TZ="CET-1CEST,M3.5.0,M10.5.0/3"' >"$tmp/defaults-pinned"
echo 'not a zone' >"$tmp/garbage"
cat >"$tmp/bin/systemctl" <<'END'
#!/bin/sh
[ "$1 $2" = "is-active corvel.timer" ] && echo "${FAKE_TIMER:-active}"
END
cat >"$tmp/bin/iptables-save" <<'END'
#!/bin/sh
echo '*filter'
echo '-A OUTPUT -m time --timestart 08:00 --timestop 17:00 --kerneltz -j ACCEPT'
echo 'COMMIT'
END
printf '#!/bin/sh\n' >"$tmp/bin/logread"
cat >"$tmp/bin/nft" <<'END'
#!/bin/sh
[ "$1 $2" = "list ruleset" ] || exit 1
printf 'table inet corvel_time {\n\tchain output {\n'
printf '\t\tmeta hour "08:00"-"17:00" counter\n\t\tmeta day "Sunday" drop\n\t}\n}\n'
END
chmod +x "$tmp/bin"/*

# name | exit | settings (NAME=value ...) | argument | lines that must be there
while IFS='|' read -r name want settings argument expected; do
  [ -n "$name" ] || continue
  setup=()
  for s in $settings; do setup+=("${s//TMP/$tmp}"); done
  case $name in
  *"no systemd"*) mv "$root/run/systemd/system" "$tmp/system-off" 2>/dev/null ;;
  *) mkdir -p "$root/run/systemd/system" ;;
  esac
  case $name in
  *"no resident"*) mv "$root/proc/4242" "$tmp/resident-off" ;;
  esac
  # OpenWrt's firewall config: two rules in local time, one in UTC, and
  # Corvel's own config.
  rm -rf "$root/etc/config" "$root/etc/init.d" "$root/proc/1"
  if [[ $name == *OpenWrt* ]]; then
    mkdir -p "$root/etc/config" "$root/etc/init.d" "$root/proc/1"
    echo procd >"$root/proc/1/comm"
    : >"$root/etc/init.d/corvel"
    printf "config rule\n\toption name 'Work'\n\toption start_time '08:00'\n\toption stop_time '17:00'\nconfig rule\n\toption weekdays 'Sat Sun'\nconfig rule\n\toption start_time '01:00'\n\toption utc_time '1'\n" >"$root/etc/config/firewall"
    printf "config corvel 'main'\n\toption reload_firewall '%s'\n" "${name##* }" >"$root/etc/config/corvel"
  fi
  as=()
  [[ $name == *"ordinary user"* ]] && as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  # shellcheck disable=SC2086
  # The sanitizer build's own settings pass through the clean environment.
  out=$("${as[@]}" env -i PATH="$tmp/bin" LD_PRELOAD="$fake" FAKE_KERNEL_UTC=1800000000 \
    ${ASAN_OPTIONS+ASAN_OPTIONS="$ASAN_OPTIONS"} ${UBSAN_OPTIONS+UBSAN_OPTIONS="$UBSAN_OPTIONS"} \
    CORVEL_HOOKS_ROOT="$root" CORVEL_LOCALTIME="$root/etc/localtime" \
    CORVEL_DEFAULTS="$tmp/defaults" "${setup[@]}" \
    "$tz" --status $argument 2>&1)
  got=$?
  [ "$got" = "$want" ] || failed "$name: exit $got, not $want"
  IFS=';' read -ra lines <<<"$expected"
  for line in "${lines[@]}"; do
    # !TEXT: no line may hold it.
    if [[ $line == '!'* ]]; then
      grep -qF -- "${line:1}" <<<"$out" && failed "$name: a line with '${line:1}' in:
$out"
      continue
    fi
    grep -qF -- "${line//TMP/$tmp}" <<<"$out" || failed "$name: no line with '$line' in:
$out"
  done
  rm -rf "$tmp/system-off"
  [ ! -d "$tmp/resident-off" ] || mv "$tmp/resident-off" "$root/proc/4242"
done <<'END'
right under systemd|0|FAKE_KERNEL_ZONE=300||kernel zone:      UTC-05:00 (300 minutes west);should be:        UTC-05:00 (300 minutes west), from the system zone;state:            right;next change:      2027-03-14 07:00:00 UTC (2027-03-14 03:00:00 local), to UTC-04:00 (240 minutes west);last set:         UTC-05:00 (300 minutes west) at 2026-11-01 06:00:00 UTC;kept by:          corvel.timer, active, the next change scheduled; corvel-tz --watch, process 4242;  vfat:           /media/usb (/dev/sdb1): follows the kernel zone;  vfat:           /boot/efi (/dev/sda1): not a reader: mounted with tz=UTC;  exfat:          /media/card (/dev/sdc1): not a reader: mounted without sys_tz;  exfat:          /media/cam (/dev/sdd1): follows the kernel zone (sys_tz);  exfat:          /media/u/\033[2Jmy stick (/dev/sde1): not a reader: mounted without sys_tz;  firewall:       1 rule with --kerneltz, 2 with meta day or meta hour;  hardware clock: local time (/etc/adjtime);verdict:          needed: 6 readers of the kernel zone; the zone is right
wrong when the field is 0|1|FAKE_KERNEL_ZONE=0||state:            wrong;kept by:          corvel.timer, active, the next change scheduled; corvel-tz --watch, process 4242; the zone is wrong all the same: see journalctl -b -u 'corvel*';verdict:          needed: 6 readers of the kernel zone; the zone is wrong
pinned in the defaults file|0|FAKE_KERNEL_ZONE=-60 CORVEL_DEFAULTS=TMP/defaults-pinned||should be:        UTC+01:00 (60 minutes east), from TZ in TMP/defaults-pinned: TZ=CET-1CEST,M3.5.0,M10.5.0/3;next change:      2027-03-28 01:00:00 UTC (2027-03-28 03:00:00 local)
a zone named|1|FAKE_KERNEL_ZONE=300|--posix CET-1CEST,M3.5.0,M10.5.0/3|should be:        UTC+01:00 (60 minutes east), from --posix CET-1CEST,M3.5.0,M10.5.0/3;the zone is wrong
a timer not scheduled for the change|0|FAKE_KERNEL_ZONE=-60 CORVEL_DEFAULTS=TMP/defaults-pinned||corvel.timer, active, the next change not scheduled (systemctl daemon-reload schedules it)
wrong, the timer inactive, no resident|1|FAKE_KERNEL_ZONE=0 FAKE_TIMER=inactive||kept by:          corvel.timer, inactive;!wrong all the same
an inactive timer|0|FAKE_KERNEL_ZONE=300 FAKE_TIMER=inactive||kept by:          corvel.timer, inactive; corvel-tz --watch
no systemd, resident|0|FAKE_KERNEL_ZONE=300||kept by:          corvel-tz --watch, process 4242
no systemd, resident, wrong|1|FAKE_KERNEL_ZONE=0||kept by:          corvel-tz --watch, process 4242; the zone is wrong all the same: see logread -e corvel
ordinary user|0|FAKE_KERNEL_ZONE=300||last set:         not readable as this user (TMP/root/run/corvel/zone);  firewall:       not read: listing the rules needs root;verdict:          needed: 3 readers of the kernel zone; the zone is right
a zone that cannot be read|2|FAKE_KERNEL_ZONE=300 CORVEL_LOCALTIME=TMP/garbage||state:            cannot tell: TMP/garbage: ;next change:      cannot tell;cannot tell whether the zone is right
OpenWrt, no systemd, ordinary user, auto|0|FAKE_KERNEL_ZONE=300||  uci firewall:   2 time rules in local time, 1 with utc_time; reloaded after each change;verdict:          needed: 5 readers of the kernel zone; the zone is right
OpenWrt, no systemd, never|0|FAKE_KERNEL_ZONE=300||kept by:          corvel-tz --watch, process 4242, procd's instance of /etc/init.d/corvel;  uci firewall:   2 time rules in local time, 1 with utc_time; not reloaded after a change (reload_firewall is never)
no zone file is UTC|1|FAKE_KERNEL_ZONE=300 CORVEL_LOCALTIME=TMP/none||should be:        UTC (0 minutes west), from the system zone UTC (TMP/none: none, so UTC);state:            wrong;next change:      none ahead
END
[ $fail = 0 ] && echo "status_e2e: every case passed"
exit $fail

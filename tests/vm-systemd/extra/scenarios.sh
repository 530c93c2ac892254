# SPDX-License-Identifier: MIT
# The project's own scenarios, sourced by run.sh and run-all.sh: each sets
# the boot clock, the zone or an admin's file, an action script (run in the
# guest by the driver, with its functions) and a checks function (run here,
# with run.sh's get, blk, check, ok ...).
EXTRA_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
EXTRA_SCENARIOS="explain fat-boot consumers meta-day rtc-local pinned-posix status sydney step-back"

extra_scenario() {
  case $1 in
    # What an admin sees: systemctl status corvel.timer names the timer's own
    # file; a zone name pinned in /etc/default/corvel is that zone, as the C
    # library reads TZ=Europe/Berlin: followed, with one line for the change.
    explain) CLOCK=2026-07-01T12:00:00; ZONE=America/New_York; KIND=explain; ACTION=script
             ACTION_SCRIPT=$EXTRA_DIR/explain.sh; CHECKS=explain_checks ;;
    # A vfat file system in /etc/fstab and an early boot service that reads
    # one file on it and writes another: the zone must be set before the
    # mount, and go from 0 straight to the right zone.
    fat-boot) CLOCK=2026-07-01T12:00:00; ZONE=America/New_York; KIND=fat-boot; ACTION=script
              ACTION_SCRIPT=$EXTRA_DIR/fat-boot.sh; PREPARE=fat_boot_prepare; CHECKS=fat_boot_checks ;;
    # What the kernel does with its zone across New York's autumn change: a
    # FAT stick mounted as udisks mounts it, an iptables --kerneltz rule for
    # the local hour after the change, and an nft "meta hour" rule reloaded
    # by the example hook on corvel-changed.target; the Prometheus example's
    # textfile before and after the change (its runs meant to fail, after
    # it, are the journal's only failed units).
    consumers) CLOCK=2026-11-01T05:56:30; ZONE=America/New_York; KIND=consumers; ACTION=script
               ACTION_SCRIPT=$EXTRA_DIR/consumers.sh; PREPARE=consumers_prepare
               CHECKS=consumers_checks; CHANGE_AT='2026-11-01 06:00:00'
               FAIL_OK=corvel-prometheus.service
               ARG=$(date -u -d '2026-11-01 06:00:30 UTC' +%s) ;;
    # An nft "meta day" rule around a local midnight (New York, 23:57 on a
    # Tuesday, 03:57 UTC on Wednesday).
    meta-day) CLOCK=2026-07-01T03:57:00; ZONE=America/New_York; KIND=meta-day; ACTION=script
              ACTION_SCRIPT=$EXTRA_DIR/meta-day.sh; CHECKS=meta_day_checks
              ARG=$(date -u -d '2026-07-01 04:00:30 UTC' +%s) ;;
    # A hardware clock kept in local time (dual boot), synchronised as an
    # NTP client does: after the autumn change the kernel writes it in the
    # new local time.
    rtc-local) CLOCK=2026-11-01T05:56:30; ZONE=America/New_York; KIND=rtc-local; ACTION=script
               RTC=local; ACTION_SCRIPT=$EXTRA_DIR/rtc-local.sh; CHECKS=rtc_local_checks
               ARG=$(date -u -d '2026-11-01 06:00:30 UTC' +%s) ;;
    # POSIX values pinned in /etc/default/corvel, read as the C library
    # reads them: <+04>-4 is UTC+4 all year (nothing to schedule); then
    # Central Europe's rules in POSIX form behave as Berlin.
    pinned-posix) CLOCK=2026-07-01T12:00:00; ZONE=Etc/UTC; DEFAULT='TZ=<+04>-4'; KIND=pinned-posix; ACTION=script
                  ACTION_SCRIPT=$EXTRA_DIR/pinned-posix.sh; CHECKS=pinned_posix_checks ;;
    # The clock stepped back across a change, with systemd: booted just
    # after New York's autumn change, stepped back 15 s before it.
    step-back) CLOCK=2026-11-01T06:01:00; ZONE=America/New_York; KIND=step-back; ACTION=script
               ACTION_SCRIPT=$EXTRA_DIR/step-back.sh; CHECKS=step_back_checks
               ARG=$(date -u -d '2026-11-01 06:00:00 UTC' +%s) ;;
    # A southern zone across its autumn change (summer time ends in April):
    # the zone changes at the instant, to the millisecond.
    sydney) CLOCK=2027-04-03T15:57:30; ZONE=Australia/Sydney; KIND=follow-transition; ACTION=wait-until ;;
    # corvel-tz --status before the package and after it is installed on the
    # running system, with a FAT stick and an iptables --kerneltz rule.
    status) CLOCK=2027-01-15T12:00:00; ZONE=America/New_York; KIND=status; ACTION=script
            INSTALL=guest; ACTION_SCRIPT=$EXTRA_DIR/status.sh; PREPARE=status_prepare
            CHECKS=status_checks ;;
    *) return 1 ;;
  esac
}

status_prepare() {
  fat_image "$1/fat.img" && mkdir -p "$1/media/fat"
}

# Each line of a --status block that must be there.
status_has() {  # status_has TAG TEXT
  # grep -c reads to the end: with pipefail, grep -q's early exit could
  # fail the pipeline through blk's broken pipe.
  [ "$(blk "$1" | grep -cF -- "$2")" -gt 0 ]
}
status_checks() {
  local want=300 tag line
  for tag in STATUS_BEFORE STATUS_AFTER STATUS_USER; do
    blk "$tag" | sed "s/^/vm-systemd:   $tag: /"
  done
  [ "$PKG" = none ] && { note "no package: nothing to run"; return; }
  check "before the package: exit 1 (got $(get status_before_rc))" "$([ "$(get status_before_rc)" = 1 ]; echo $?)"
  check "before the package: the kernel zone is 0 and wrong" \
    "$(status_has STATUS_BEFORE 'kernel zone:      UTC (0 minutes west)' && status_has STATUS_BEFORE 'state:            wrong'; echo $?)"
  check "before the package: nothing keeps the zone (corvel.timer not active)" \
    "$(status_has STATUS_BEFORE 'kept by:          corvel.timer, inactive'; echo $?)"
  check "dpkg -i on the running system succeeded (rc $(get dpkg_guest_rc))" "$([ "$(get dpkg_guest_rc)" = 0 ]; echo $?)"
  check "the kernel zone is $want after the install (got $(get installed_tz))" "$([ "$(get installed_tz)" = "$want" ]; echo $?)"
  check "after the package: exit 0 (got $(get status_after_rc))" "$([ "$(get status_after_rc)" = 0 ]; echo $?)"
  for line in 'kernel zone:      UTC-05:00 (300 minutes west)' \
    'should be:        UTC-05:00 (300 minutes west), from the system zone America/New_York (/etc/localtime)' \
    'state:            right' \
    'next change:      2027-03-14 07:00:00 UTC (2027-03-14 03:00:00 local), to UTC-04:00 (240 minutes west)' \
    'last set:         UTC-05:00 (300 minutes west) at ' \
    'kept by:          corvel.timer, active, the next change scheduled' \
    '  vfat:           /media/fat (/dev/loop' \
    '): follows the kernel zone' \
    '  firewall:       1 rule with --kerneltz, 0 with meta day or meta hour' \
    '  hardware clock: UTC' \
    'verdict:          needed: 2 readers of the kernel zone; the zone is right'; do
    check "after the package, as root: '$line'" "$(status_has STATUS_AFTER "$line"; echo $?)"
  done
  check "as an ordinary user: exit 0 (got $(get status_user_rc))" "$([ "$(get status_user_rc)" = 0 ]; echo $?)"
  check "as an ordinary user: the firewall rules are said to need root, the rest is read" \
    "$(status_has STATUS_USER '  firewall:       not read: listing the rules needs root' &&
      status_has STATUS_USER 'verdict:          needed: 1 reader of the kernel zone; the zone is right'; echo $?)"
  EXTRA=" before=$(get status_before_rc) after=$(get status_after_rc) user=$(get status_user_rc)"
}

pinned_posix_checks() {
  check "TZ=<+04>-4: zone -240 after boot (got $ZB)" "$([ "$ZB" = -240 ]; echo $?)"
  check "TZ=<+04>-4: corvel.service success/0 (got $(svc_result boot))" "$([ "$(svc_result boot)" = success/0 ]; echo $?)"
  check "TZ=<+04>-4: nothing scheduled (drop-in $(get boot_dropin))" "$([ "$(get boot_dropin)" = absent ]; echo $?)"
  check "TZ=CET-1CEST,M3.5.0,M10.5.0/3: zone -120 within 10 s (got $(get cet_tz))" "$([ "$(get cet_tz)" = -120 ]; echo $?)"
  check "TZ=CET-1CEST,M3.5.0,M10.5.0/3: the timer lists Berlin's next change, 2026-10-25 01:00:00 UTC (got $(get cet_first))" \
    "$([ "$(get cet_first)" = '2026-10-25 01:00:00 UTC' ]; echo $?)"
  blk END_JCORVEL | grep -F 'read as the C library' | head -2 | sed 's/^/vm-systemd:   journal: /'
  check "the generator said how it read the value (kernel log)" "$([ "$(blk END_JCORVEL | grep -cF 'is read as the C library reads it')" -gt 0 ]; echo $?)"
  EXTRA=" posix_zone=$ZB cet_zone=$(get cet_tz)"
}

# The stored date and time (YYYY-MM-DD HH:MM) of a file on the FAT image
# inside the guest's disk, read raw with mdir: FAT keeps local time, no zone.
fat_stamp() {  # fat_stamp IMAGE NAME
  mdir -i "$1" "::$2" 2>/dev/null | awk -v n="$2" 'tolower($1 "." $2) == tolower(n) { print $4, $5 }'
}
fat_image() {  # fat_image PATH: a small vfat image holding read.txt, stored 2026-06-15 10:20
  rm -f "$1"
  mkfs.vfat -C "$1" 4096 >/dev/null || return 1
  echo "read me" > "$1.src"
  TZ=UTC touch -d '2026-06-15 10:20:30' "$1.src"
  TZ=UTC mcopy -m -i "$1" "$1.src" ::read.txt || return 1
  rm -f "$1.src"
}
# The guest's image, as it stands after the boot, copied out of its disk.
fat_dump() {  # fat_dump GUEST-PATH HOST-PATH
  debugfs -R "dump $1 $2" "$RUN/root.img" >/dev/null 2>&1 && [ -s "$2" ]
}
# minutes west of a UTC instant in New York (this host's C library)
ny_zone() { true_zone 'EST5EDT,M3.2.0,M11.1.0' "$1"; }
# The local stamp a write at UTC epoch T should carry, YYYY-MM-DD HH:MM
local_stamp() { date -u -d "@$(( ${1%.*} - $2 * 60 ))" '+%F %H:%M'; }
# Within a minute of each other (stamps to the minute, writes take seconds)
near_stamp() {  # near_stamp GOT WANT-EPOCH-LOCAL
  local g; g=$(date -u -d "$1" +%s 2>/dev/null) || return 1
  [ $((g - $2)) -ge -60 ] && [ $((g - $2)) -le 60 ]
}

fat_boot_prepare() {
  local root=$1
  fat_image "$root/fat.img" || return 1
  mkdir -p "$root/mnt/fat"
  echo '/fat.img /mnt/fat vfat loop,rw 0 0' >> "$root/etc/fstab"
  cat > "$root/etc/systemd/system/sdtest-fatio.service" <<'UNIT'
[Unit]
Description=sdtest: an early boot service that reads one file on the FAT and writes another
DefaultDependencies=no
RequiresMountsFor=/mnt/fat
Before=sysinit.target

[Service]
Type=oneshot
RemainAfterExit=yes
ExecStart=/bin/sh -c 'stat /mnt/fat/read.txt >/dev/null && cat /mnt/fat/read.txt >/dev/null && echo early > /mnt/fat/written.txt && date -u +%%s > /run/sdtest-fat-written'
UNIT
  ln -sf /etc/systemd/system/sdtest-fatio.service "$root/etc/systemd/system/sysinit.target.wants/"
  # The kernel zone's log from before the zone is first set.
  mkdir -p "$root/etc/systemd/system/sdtest-tzwatch.service.d"
  printf '[Unit]\nBefore=corvel-boot.service local-fs-pre.target\n' \
    > "$root/etc/systemd/system/sdtest-tzwatch.service.d/early.conf"
}

fat_boot_checks() {
  local img=$RUN/fat.img zones wrote want read written
  expect "zone after boot = $WB (got $ZB)" "$([ "$ZB" = "$WB" ]; echo $?)"
  echo "vm-systemd: corvel-boot.service $(get cb_result) exited at $(get cb_exit_mono) s; /mnt/fat mounted at $(get fat_mount_mono) s; the early writer ran at $(get fat_writer_mono) s"
  expect "the zone was set before the FAT was mounted (corvel-boot exited $(get cb_exit_mono) s, mount $(get fat_mount_mono) s)" \
    "$(awk -v a="$(get cb_exit_mono)" -v b="$(get fat_mount_mono)" 'BEGIN{ exit !(a != "" && b != "" && a + 0 > 0 && a <= b) }'; echo $?)"
  zones=$(blk TZLOG | awk '{print $3}' | paste -sd' ')
  # tzwatch is ordered before corvel-boot.service but may take its first
  # reading after it: the early reading, before both, shows the 0.
  expect "the kernel zone went from 0 (early reading $(get early_tz)) straight to $WB (tzwatch: $zones)" \
    "$([ "$(get early_tz)" = 0 ] && [ "${zones#0 }" = "$WB" ]; echo $?)"
  expect "one journal line for it (corvel-boot.service and corvel.service: $(get fat_jlines))" "$([ "$(get fat_jlines)" = 1 ]; echo $?)"
  fat_dump /fat.img "$img" || fail2 "no /fat.img in the guest's disk"
  read=$(fat_stamp "$img" read.txt); written=$(fat_stamp "$img" written.txt)
  wrote=$(get fat_written_rt)
  want=$(( ${wrote:-0} - WB * 60 ))
  echo "vm-systemd: FAT stamps after the boot: read.txt $read (before: 2026-06-15 10:20), written.txt $written (written at $(utc "$wrote")Z; local $(date -u -d "@$want" '+%F %H:%M'))"
  check "the early writer ran (at $(utc "$wrote")Z)" "$([ -n "$wrote" ]; echo $?)"
  expect "the file only read keeps its stored time (2026-06-15 10:20; got $read)" "$([ "$read" = '2026-06-15 10:20' ]; echo $?)"
  expect "the file written at boot carries local time ($(date -u -d "@$want" '+%F %H:%M'); got $written)" "$(near_stamp "$written" "$want"; echo $?)"
  EXTRA=" read=${read// /T} written=${written// /T} zones=${zones// /,}"
}

# An empty exFAT image.
exfat_image() {  # exfat_image PATH
  rm -f "$1" && truncate -s 8M "$1" && mkfs.exfat "$1" >/dev/null 2>&1
}
# The stored last-modified stamp of NAME in an exFAT image, read raw: date,
# time, and the entry's offset from UTC ("none" when it has no valid one).
# NAME fits one name entry (15 characters at most), so its UTF-16 is whole.
exfat_stamp() {  # exfat_stamp IMAGE NAME
  python3 - "$1" "$2" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
p = data.find(sys.argv[2].encode('utf-16-le'))
e = p - 2 - 64
if p < 0 or data[e] != 0x85:
    sys.exit(1)
ts, = struct.unpack_from('<I', data, e + 12)
cs, off = data[e + 21], data[e + 23]
y, mo, d = (ts >> 25) + 1980, (ts >> 21) & 15, (ts >> 16) & 31
h, mi, s = (ts >> 11) & 31, (ts >> 5) & 63, (ts & 31) * 2 + cs // 100
if off & 0x80:
    q = off & 0x7f
    q = q - 128 if q & 0x40 else q
    zone = '%s%02d:%02d' % ('-' if q < 0 else '+', abs(q) * 15 // 60, abs(q) * 15 % 60)
else:
    zone = 'none'
print('%04d-%02d-%02d %02d:%02d:%02d %s' % (y, mo, d, h, mi, s, zone))
PY
}

consumers_prepare() {
  local root=$1
  fat_image "$root/fat.img" || return 1
  exfat_image "$root/exfat.img" || return 1
  mkdir -p "$root/media/fat"
  install -m 0644 "$HERE/../../packaging/examples/time-rules.nft" "$root/etc/corvel-time-rules.nft"
  if [ "$PKG" != none ]; then
    # The example hook, enabled as an admin would.
    # (The image keeps no documentation: the example comes from the tree.)
    mkdir -p "$root/etc/systemd/system/corvel-changed.target.wants"
    install -m 0644 "$HERE/../../packaging/examples/corvel-nft-time-rules.service" \
      "$root/etc/systemd/system/"
    ln -sf /etc/systemd/system/corvel-nft-time-rules.service \
      "$root/etc/systemd/system/corvel-changed.target.wants/"
    mkdir -p "$root/etc/systemd/system/nftables.service.wants"
    ln -sf /etc/systemd/system/corvel-nft-time-rules.service \
      "$root/etc/systemd/system/nftables.service.wants/"
    # The Prometheus example, installed as the README says and enabled as
    # systemctl enable corvel-prometheus.timer enables it (the timer, and
    # by its Also= the service on corvel-changed.target); the textfile
    # directory as prometheus-node-exporter ships it.
    install -D -m 0755 "$HERE/../../packaging/examples/corvel-prometheus-textfile" \
      "$root/usr/local/sbin/corvel-prometheus-textfile"
    install -m 0644 "$HERE/../../packaging/examples/corvel-prometheus.service" \
      "$HERE/../../packaging/examples/corvel-prometheus.timer" "$root/etc/systemd/system/"
    mkdir -p "$root/etc/systemd/system/timers.target.wants"
    ln -sf /etc/systemd/system/corvel-prometheus.timer "$root/etc/systemd/system/timers.target.wants/"
    ln -sf /etc/systemd/system/corvel-prometheus.service \
      "$root/etc/systemd/system/corvel-changed.target.wants/"
    install -d -m 0755 "$root/var/lib/prometheus/node-exporter"
  fi
}

consumers_checks() {
  local img=$RUN/fat.img before after wb wa tt hook reached
  tt=$(date -u -d "$CHANGE_AT UTC" +%s)
  expect "zone after boot = $WB (got $ZB)" "$([ "$ZB" = "$WB" ]; echo $?)"
  wa=$(ny_zone "$(get after_rt)")
  expect "zone after the change = $wa (got $(get after_tz))" "$([ "$(get after_tz)" = "$wa" ]; echo $?)"
  fat_dump /fat.img "$img" || fail2 "no /fat.img in the guest's disk"
  before=$(fat_stamp "$img" before.txt); after=$(fat_stamp "$img" after.txt)
  wb=$(( $(get fat_before_rt | cut -d. -f1) - $(ny_zone "$(get fat_before_rt)") * 60 ))
  wa=$(( $(get fat_after_rt | cut -d. -f1) - $(ny_zone "$(get fat_after_rt)") * 60 ))
  echo "vm-systemd: FAT: before.txt $before (local $(date -u -d "@$wb" '+%F %H:%M')), after.txt $after (local $(date -u -d "@$wa" '+%F %H:%M'))"
  expect "FAT: a file written before the change carries local (summer) time ($(date -u -d "@$wb" '+%F %H:%M'); got $before)" "$(near_stamp "$before" "$wb"; echo $?)"
  expect "FAT: a file written after the change carries the new local time ($(date -u -d "@$wa" '+%F %H:%M'); got $after)" "$(near_stamp "$after" "$wa"; echo $?)"
  # 20 ms either side of the change: FAT keeps local time to 2 s, so the
  # stamp (to the minute) shows the offset it was written with: 01:59 EDT
  # before, 01:00 EST after (02:00 with the old offset).
  local nb na nbw naw
  nb=$(fat_stamp "$img" nearbef.txt); na=$(fat_stamp "$img" nearaft.txt)
  nbw=$(local_stamp "$(get fat_near_before | cut -d' ' -f1)" "$(ny_zone $((tt - 1)))")
  naw=$(local_stamp "$(get fat_near_after | cut -d' ' -f1)" "$(ny_zone "$tt")")
  echo "vm-systemd: FAT 20 ms either side of the change: written at $(get fat_near_before) and $(get fat_near_after); stored $nb and $na"
  expect "FAT: a file written 20 ms before the change carries the old offset ($nbw; got $nb; written $(get fat_near_before | cut -d' ' -f1))" \
    "$(awk -v w="$(get fat_near_before | cut -d' ' -f2)" -v t="$tt" 'BEGIN{ exit !(w != "" && w < t) }' && [ "$(date -u -d "$nb" '+%F %H:%M' 2>/dev/null)" = "$nbw" ]; echo $?)"
  # (each line: the time before the write, after it, after the close)
  expect "FAT: a file written 20 ms after the change carries the new offset ($naw; got $na; written $(get fat_near_after | cut -d' ' -f1))" \
    "$(awk -v w="$(get fat_near_after | cut -d' ' -f1)" -v t="$tt" 'BEGIN{ exit !(w != "" && w >= t) }' && [ "$(date -u -d "$na" '+%F %H:%M' 2>/dev/null)" = "$naw" ]; echo $?)"
  echo "vm-systemd: iptables -m time --timestart 01:00 --timestop 01:59 --kerneltz: $(get ipt_packets) packets of 3 pings after the change"
  expect "iptables --kerneltz: the rule for the local hour after the change matches (packets $(get ipt_packets))" "$([ "$(get ipt_packets)" -ge 3 ] 2>/dev/null; echo $?)"
  echo "vm-systemd: nft meta hour after the change (listed in UTC): $(get nft_hours)"
  expect "nft meta hour: 08:00-17:00 local is 13:00-22:00 UTC after the change (got $(get nft_hours))" "$([ "$(get nft_hours)" = '"13:00"-"22:00"' ]; echo $?)"
  hook=$(get hook_start_rt)
  # Reached at the boot's change (0 to the zone, by corvel-boot.service),
  # then not again until the autumn change, and once then.
  reached=$(awk -v t="$tt" '{ for (i = 1; i <= NF; i++) if ($i >= t && $i < t + 60) n++ } END { print n + 0 }' <<<"$(get target_reached_at)")
  between=$(awk -v b="$(get boot_rt)" -v t="$tt" '{ for (i = 1; i <= NF; i++) if ($i > b + 5 && $i < t) n++ } END { print n + 0 }' <<<"$(get target_reached_at)")
  echo "vm-systemd: corvel-changed.target reached at $(for x in $(get target_reached_at); do printf '%sZ ' "$(utc "$x")"; done); the hook started at $(utc "$hook")Z ($(get hook_result))"
  expect "corvel-changed.target reached once in the minute of the change (got $reached)" "$([ "$reached" = 1 ]; echo $?)"
  expect "and not for the runs between that changed nothing (got $between)" "$([ "$between" = 0 ]; echo $?)"
  expect "the hook ran within 5 s of the change (started $(awk -v h="$hook" -v t="$tt" 'BEGIN{ if (h == "") print "never"; else printf "%.1f s after", h - t }'))" \
    "$(awk -v h="$hook" -v t="$tt" 'BEGIN{ exit !(h != "" && h >= t && h < t + 5) }'; echo $?)"
  expect "corvel.service started within 2 s of the change (got $(get after_svc_ExecMainStartTimestamp))" \
    "$(awk -v s="$(ts after_svc_ExecMainStartTimestamp)" -v t="$tt" 'BEGIN{ exit !(s != "" && s >= t && s < t + 2) }'; echo $?)"
  expect "corvel.service succeeded at the change (got $(svc_result after))" "$([ "$(svc_result after)" = success/0 ]; echo $?)"
  echo "vm-systemd: nftables restarted (rc $(get nft_restart_rc)): time rules then $(get nft_hours_after_restart) (hook $(get hook_result_after_restart))"
  expect "the time rules are back after systemctl restart nftables (got $(get nft_hours_after_restart))" \
    "$([ "$(get nft_hours_after_restart)" = '"13:00"-"22:00"' ]; echo $?)"
  consumers_exfat
  PROM_EXTRA=
  consumers_prometheus "$tt"
  EXTRA="$PROM_EXTRA before=${before// /T} after=${after// /T} ipt=$(get ipt_packets) nft=$(get nft_hours) reached=$reached start_s=$(awk -v s="$(ts after_svc_ExecMainStartTimestamp)" -v t="$tt" 'BEGIN{ if (s == "") print "none"; else printf "%.2f", s - t }')"
}

# The Prometheus example's textfile: whole, 0644, alone in its directory;
# the offsets of the boot, then of the change, written by the run at the
# change; what corvel-tz --status --prometheus says run by hand (the unit's
# sandbox hides no reader); then its runs meant to fail leave the file as
# it was and no temporary file, and the README's enable writes it at once.
consumers_prometheus() {  # consumers_prometheus CHANGE-EPOCH
  local tt=$1 next tag line wa written
  [ "$PKG" = none ] && return
  read -r next _ < <(zi next-change "$ZI/$ZONE" "$tt") || fail2 "no change of offset in $ZONE after $(utc "$tt")Z"
  wa=$(ny_zone "$tt")
  for tag in boot after PROM_DIRECT enabled; do
    blk "$([ "$tag" = PROM_DIRECT ] && echo "$tag" || echo "${tag}_PROM")" | sed "s/^/vm-systemd:   $tag textfile: /"
  done
  prom_has() {  # prom_has TAG LINE...: each a whole line of the textfile at TAG
    local t=$1 l; shift
    for l in "$@"; do [ "$(blk "${t}_PROM" | grep -cxF -- "$l")" = 1 ] || return 1; done
  }
  for line in 'boot:after boot' 'after:after the change' 'enabled:after enable --now'; do
    tag=${line%%:*}
    expect "Prometheus textfile ${line#*:}: 0644 root, alone in its directory (got '$(get "${tag}_prom_mode")'; '$(get "${tag}_prom_ls")')" \
      "$([ "$(get "${tag}_prom_mode")" = '644 root' ] && [ "$(get "${tag}_prom_ls")" = corvel.prom ]; echo $?)"
  done
  expect "Prometheus textfile after boot: the offset $((-WB * 60)) s, right, the next change $tt" \
    "$(prom_has boot "corvel_kernel_zone_offset_seconds $((-WB * 60))" "corvel_expected_offset_seconds $((-WB * 60))" \
      'corvel_zone_right 1' "corvel_next_change_timestamp_seconds $tt"; echo $?)"
  expect "Prometheus textfile after the change: the offset $((-wa * 60)) s, right, the next change $next" \
    "$(prom_has after "corvel_kernel_zone_offset_seconds $((-wa * 60))" "corvel_expected_offset_seconds $((-wa * 60))" \
      'corvel_zone_right 1' "corvel_next_change_timestamp_seconds $next"; echo $?)"
  # Within 30 s: it is written after corvel-tz has listed the firewall,
  # which took 7 s on 2 loaded cores; the timer's run is hours away.
  written=$(get after_prom_mtime)
  expect "Prometheus textfile written within 30 s of the change (at $(utc "$written")Z)" \
    "$([ "$written" -ge "$tt" ] 2>/dev/null && [ "$written" -lt $((tt + 30)) ]; echo $?)"
  expect "Prometheus textfile after the change: what corvel-tz --status --prometheus says run by hand (exit $(get prom_direct_rc)), the FAT and the firewall rules among its readers" \
    "$([ "$(blk after_PROM)" = "$(blk PROM_DIRECT)" ] && prom_has after 'corvel_readers{kind="fat"} 1' &&
      [ "$(blk after_PROM | grep -c '^corvel_readers{kind="firewall"} [1-9]')" = 1 ]; echo $?)"
  expect "Prometheus: no run failed before the runs meant to (got $(get prom_failed_lines) failures)" \
    "$([ "$(get prom_failed_lines)" = 0 ]; echo $?)"
  for line in 'full:exit-code:a full file system' 'timeout:timeout:its timeout, corvel-tz waiting for nft'; do
    tag=${line%%:*}; line=${line#*:}
    expect "Prometheus, ${line#*:}: the run fails (${line%%:*}; got rc $(get "${tag}_prom_rc"), $(get "${tag}_prom_result")), corvel.prom as it was ($(get "${tag}_prom_kept")), no temporary file (got '$(get "${tag}_prom_ls")')" \
      "$([ "$(get "${tag}_prom_rc")" != 0 ] && [ "$(get "${tag}_prom_result")" = "${line%%:*}" ] &&
        [ "$(get "${tag}_prom_kept")" = yes ] && [ "$(get "${tag}_prom_ls")" = corvel.prom ]; echo $?)"
  done
  blk PROM_NODIR | sed 's/^/vm-systemd:   journal: /'
  expect "Prometheus, no textfile directory: the run fails (got rc $(get nodir_prom_rc), $(get nodir_prom_result)), the journal says so and names the package, the directory not made (made: $(get nodir_prom_made))" \
    "$([ "$(get nodir_prom_rc)" != 0 ] && [ "$(get nodir_prom_result)" = exit-code ] &&
      [ "$(blk PROM_NODIR | grep -c 'node-exporter: no such directory.*prometheus-node-exporter')" = 1 ] &&
      [ "$(get nodir_prom_made)" = no ]; echo $?)"
  expect "Prometheus, as the README enables it: the links go with disable ($(get disabled_prom_links) left), come back with enable (got $(get enabled_prom_links) of 2), and --now writes the file (offset $((-wa * 60)) s)" \
    "$([ "$(get disabled_prom_links)" = 0 ] && [ "$(get enabled_prom_links)" = 2 ] &&
      prom_has enabled "corvel_kernel_zone_offset_seconds $((-wa * 60))"; echo $?)"
  PROM_EXTRA=" prom=$(blk boot_PROM | sed -n 's/^corvel_kernel_zone_offset_seconds //p'),$(blk after_PROM | sed -n 's/^corvel_kernel_zone_offset_seconds //p')"
}

# exFAT, measured: what Linux stores when it writes, and what it reads from
# an entry with no offset of its own, on a default and on a sys_tz mount,
# at the zone before the change and after it.
consumers_exfat() {
  local img=$RUN/exfat.img name stamp old zb za want
  fat_dump /exfat.img "$img" || { check "no /exfat.img in the guest's disk" 1; return; }
  blk EXFAT_MOUNTINFO | sed 's/^/vm-systemd:   mountinfo: /'
  for name in before.txt before-sys.txt after.txt after-sys.txt old.txt; do
    echo "vm-systemd: exFAT: $name stored $(exfat_stamp "$img" "$name" || echo '(not found)')"
  done
  # Linux stores UTC and marks it so (offset +00:00), whatever the mount
  # and the kernel zone.
  for name in before-sys.txt after-sys.txt; do
    stamp=$(exfat_stamp "$img" "$name")
    check "exFAT: $name, written on a sys_tz mount, is stored in UTC with offset +00:00 (got $stamp)" \
      "$([ "${stamp##* }" = +00:00 ]; echo $?)"
  done
  old=$(date -u -d '2026-06-15 10:20:30' +%s)
  zb=$(ny_zone "$(get exfat_before_rt)"); za=$(get exfat_zone_after)
  echo "vm-systemd: exFAT: old.txt (10:20:30, no offset) read as $(utc "$(get exfat_old_default_before)")Z on a default mount and $(utc "$(get exfat_old_systz_before)")Z with sys_tz at zone $(get exfat_zone_before); after the change $(utc "$(get exfat_old_default_after)")Z and $(utc "$(get exfat_old_systz_after)")Z at zone $za"
  check "exFAT: an entry without an offset reads as UTC on a default mount, before and after the change" \
    "$([ "$(get exfat_old_default_before)" = "$old" ] && [ "$(get exfat_old_default_after)" = "$old" ]; echo $?)"
  want=$((old + zb * 60))
  expect "exFAT with sys_tz: the same entry reads as local time by the kernel zone before the change ($(utc "$want")Z; got $(utc "$(get exfat_old_systz_before)")Z)" \
    "$([ "$(get exfat_old_systz_before)" = "$want" ]; echo $?)"
  want=$((old + za * 60))
  expect "exFAT with sys_tz: and by the new zone after it ($(utc "$want")Z; got $(utc "$(get exfat_old_systz_after)")Z)" \
    "$([ "$(get exfat_old_systz_after)" = "$want" ]; echo $?)"
}

step_back_checks() {
  expect "zone after boot = 300 (got $ZB)" "$([ "$ZB" = 300 ]; echo $?)"
  echo "vm-systemd: stepped back to $(utc "$(get step_rt)")Z (rc $(get step_rc)); zone 4 s later $(get back_tz); at $(utc "$(get after_rt)")Z $(get after_tz); corvel.service $(svc_result after)"
  expect "stepped back before the change: EDT again within 4 s (got $(get back_tz))" "$([ "$(get back_tz)" = 240 ]; echo $?)"
  at_instant "$ARG" 300
  expect "EST after the change (got $(get after_tz)), the service success/0 (got $(svc_result after))" \
    "$([ "$(get after_tz)" = 300 ] && [ "$(svc_result after)" = success/0 ]; echo $?)"
  EXTRA=" back=$(get back_tz) instant_ms=$INSTANT_MS"
}

meta_day_checks() {
  expect "zone after boot = $WB (got $ZB)" "$([ "$ZB" = "$WB" ]; echo $?)"
  echo "vm-systemd: meta day, 3 pings at $(utc "$(get ping1_rt)")Z (Tuesday 23:5x in New York): Tuesday $(get day1_tue), Wednesday $(get day1_wed); 3 pings at $(utc "$(get ping2_rt)")Z (Wednesday 00:0x): Tuesday $(get day2_tue), Wednesday $(get day2_wed)"
  expect "before the local midnight the pings count as Tuesday (Tuesday $(get day1_tue), Wednesday $(get day1_wed))" \
    "$([ "$(get day1_tue)" = 3 ] && [ "$(get day1_wed)" = 0 ]; echo $?)"
  expect "after it as Wednesday (Tuesday $(get day2_tue), Wednesday $(get day2_wed))" \
    "$([ "$(get day2_tue)" = 3 ] && [ "$(get day2_wed)" = 3 ]; echo $?)"
  EXTRA=" day1=$(get day1_tue)/$(get day1_wed) day2=$(get day2_tue)/$(get day2_wed)"
}

rtc_local_checks() {
  local rtc want d
  expect "zone after boot = $WB (got $ZB)" "$([ "$ZB" = "$WB" ]; echo $?)"
  rtc=$(get rtc_after); want=$(( $(get rtc_after_rt | cut -d. -f1) - $(ny_zone "$(get rtc_after_rt)") * 60 ))
  d=$(( $(date -u -d "$rtc" +%s 2>/dev/null || echo 0) - want ))
  echo "vm-systemd: RTC kept in local time: at boot $(get rtc_boot) (read raw), after the change and the first sync $rtc; local time then $(date -u -d "@$want" '+%F %T') (off by $d s); kernel zone $(get after_tz); sync status $(get sync_status)"
  expect "after the change the kernel writes the RTC in the new local time (off by $d s, within 30 s)" \
    "$([ "$d" -ge -30 ] && [ "$d" -le 30 ]; echo $?)"
  EXTRA=" rtc_off_s=$d"
}

explain_checks() {
  follow_boot
  local loaded lines
  loaded=$(get status_timer_loaded)
  check "systemctl status corvel.timer shows the timer's own unit file (got '$loaded')" \
    "$(grep -q '^Loaded: loaded (/lib/systemd/system/corvel.timer;' <<<"$loaded"; echo $?)"
  blk end_JSERVICE | sed 's/^/vm-systemd:   journal: /'
  lines=$(blk end_JSERVICE | grep -F 'the kernel time zone changed' | grep -F 'Europe/Berlin')
  check "exactly one corvel.service line tells the change to Europe/Berlin (got $(grep -c . <<<"$lines"))" \
    "$([ "$(grep -c . <<<"$lines")" = 1 ]; echo $?)"
  check "no line refuses the name or calls TZ in error" \
    "$([ "$(blk end_JSERVICE | grep -cE 'is a zone name|TZ is in error')" = 0 ]; echo $?)"
  check "the kernel zone follows the pinned zone: -120 (got $(get pinned_tz))" \
    "$([ "$(get pinned_tz)" = -120 ]; echo $?)"
  check "corvel.service succeeded (got $(svc_result pinned))" \
    "$([ "$(svc_result pinned)" = success/0 ]; echo $?)"
  EXTRA=" loaded_own_file=$(grep -q '/lib/systemd/system/corvel.timer;' <<<"$loaded" && echo yes || echo no)"
}

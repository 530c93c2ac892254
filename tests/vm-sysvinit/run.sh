#!/bin/bash
# SPDX-License-Identifier: MIT
# run.sh DEB sysvinit|openrc [--timeout S] [--keep] [--verbose]
#
# Boots a Debian 12 without systemd (sysvinit-core as PID 1, with sysv-rc or
# with openrc; Debian's kernel and initramfs-tools initrd) in qemu (TCG, no
# KVM), twice. At the first boot (2026-11-01 05:50:00 UTC) the guest installs
# the corvel package DEB with dpkg -i, as an admin does on the running
# system, and powers off; the second boot (05:57:00 UTC, three minutes before
# New York's change to standard time) runs the init script from the start.
# The guest's driver (guest/driver.sh) changes the system as an admin would
# and reports; the checks are made here. See README.md.
#
# Output: a line per check ("vm-sysvinit: ok: ..." or "vm-sysvinit: FAIL:
# ..."), a summary, and last "verdict=PASS" or "verdict=FAIL".
# Exit: 0 every check held, 1 a check failed, 2 usage or harness error
# (then too the last line is verdict=FAIL).
# Environment: CORVEL_SVI_DIR, where the base roots are kept between runs
# (made by make-base.sh; default: a private directory for this run alone).
set -uo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
DEB=${1:-} INIT=${2:-}
shift 2 2>/dev/null || true
TIMEOUT=600 KEEP=0 VERBOSE=0
while [ $# -gt 0 ]; do
  case $1 in
    --timeout)
      TIMEOUT=$2
      shift 2
      ;;
    --keep)
      KEEP=1
      shift
      ;;
    --verbose)
      VERBOSE=1
      shift
      ;;
    *)
      DEB=
      break
      ;;
  esac
done
P=vm-sysvinit
fail2() {
  echo "$P: ERROR: $*"
  echo "verdict=FAIL"
  exit 2
}
case $INIT in sysvinit | openrc) ;; *) DEB= ;; esac
[ -n "$DEB" ] || {
  echo "usage: run.sh DEB sysvinit|openrc [--timeout S] [--keep] [--verbose]" >&2
  echo "verdict=FAIL"
  exit 2
}
[ "$(id -u)" = 0 ] || fail2 "must run as root"
[ -f "$DEB" ] || fail2 "no such file: $DEB"
DEB=$(readlink -f "$DEB")
for t in qemu-system-x86_64 mke2fs debugfs setpriv chroot timeout mkfs.vfat mcopy /usr/bin/python3; do
  command -v $t >/dev/null || fail2 "missing tool: $t"
done

CACHE=${CORVEL_SVI_DIR:-}
RUN=$(mktemp -d "${TMPDIR:-/tmp}/corvel-vm-sysvinit.XXXXXX")
OWN_CACHE=0
if [ -z "$CACHE" ]; then
  CACHE=$RUN/cache
  OWN_CACHE=1
fi
cleanup() {
  if [ $KEEP = 1 ]; then
    echo "$P: kept: $RUN"
  else
    rm -rf "$RUN"
  fi
}
trap cleanup EXIT
T0=$(date +%s)
"$HERE/make-base.sh" "$CACHE" "$INIT" >"$RUN/make-base.log" 2>&1 || fail2 "make-base.sh failed: $(tail -5 "$RUN/make-base.log")"
BASE=$CACHE/$INIT
[ $OWN_CACHE = 0 ] || echo "$P: base root built for this run alone (set CORVEL_SVI_DIR to keep it)"

# --- what the guest should see, from this host's C library ---------------------------
minutes_west() { # ZONE EPOCH: minutes west of UTC, as the kernel field holds it
  TZ=$1 date -d "@$2" +%z | awk '{ s = substr($0, 1, 1); h = substr($0, 2, 2); m = substr($0, 4, 2);
    w = (h * 60 + m) * (s == "-" ? 1 : -1); print w }'
}
CHANGE=$(date -u -d '2026-11-01 06:00:00 UTC' +%s)
[ "$(minutes_west America/New_York $((CHANGE - 1)))" = 240 ] && [ "$(minutes_west America/New_York "$CHANGE")" = 300 ] ||
  fail2 "this host's tz database has no change of New York's offset at 2026-11-01 06:00:00 UTC"
INSTALL_CLOCK=$(date -u -d "@$((CHANGE - 600))" +%Y-%m-%dT%H:%M:%S)
CLOCK=$(date -u -d "@$((CHANGE - 180))" +%Y-%m-%dT%H:%M:%S)
BOOT_ZONE=240 CHANGE_ZONE=300
STEP=$(date -u -d '2026-07-01 12:00:00 UTC' +%s)
STEP_ZONE=$(minutes_west America/New_York "$STEP")
LN_ZONE=$(minutes_west Europe/Berlin "$STEP")
RECONF_ZONE=$(minutes_west Asia/Kolkata "$STEP")
OLD_MTIME=$STEP # the FAT's old file, stamped in New York's local time

# --- the run's root: the base, the zone, the package, the test's files ---------------
ROOT=$RUN/root
cp -a "$BASE/root" "$ROOT" || fail2 "cannot copy the base root"
ln -sf /usr/share/zoneinfo/America/New_York "$ROOT/etc/localtime"
echo America/New_York >"$ROOT/etc/timezone"
/usr/bin/python3 -c 'import uuid; print(uuid.uuid4().hex)' >"$ROOT/etc/machine-id"
# Installed with dpkg -i on the running guest, at its first boot.
mkdir -p "$ROOT/var/cache/vmtest"
cp "$DEB" "$ROOT/var/cache/vmtest/package.deb"

H=$ROOT/usr/local/lib/vmtest
mkdir -p "$H" "$ROOT/mnt/fat"
cp "$BASE/helpers/readtz" "$BASE/helpers/tzwatch" "$HERE/guest/early.sh" "$HERE/guest/driver.sh" "$H/"
cp "$HERE/guest/mount.vfat" "$ROOT/sbin/mount.vfat"
cat >"$ROOT/etc/vmtest.env" <<EOF
CHANGE=$CHANGE
STEP=$STEP
STEP_ZONE=$STEP_ZONE
LN_ZONE=$LN_ZONE
RECONF_ZONE=$RECONF_ZONE
EOF
# tzwatch before the boot's first script; the driver after the runlevel's.
sed -i 's|^si::sysinit:|vs::sysinit:/usr/local/lib/vmtest/early.sh\n&|' "$ROOT/etc/inittab"
echo 'vd:2345:once:/usr/local/lib/vmtest/driver.sh </dev/null >/dev/console 2>&1' >>"$ROOT/etc/inittab"
grep -q '^vs::sysinit:' "$ROOT/etc/inittab" || fail2 "no sysinit line in the guest's inittab"
echo '/dev/vdb /mnt/fat vfat rw,nofail 0 0' >>"$ROOT/etc/fstab"

# The FAT: one file stamped 08:00 local in New York (12:00 UTC, July), as a
# camera set to New York's time would; FAT holds local time, no zone.
FAT=$RUN/fat.img
mkfs.vfat -F 16 -C "$FAT" 32768 >/dev/null || fail2 "mkfs.vfat failed"
echo old >"$RUN/old.txt"
touch -d "@$OLD_MTIME" "$RUN/old.txt"
TZ=America/New_York MTOOLS_SKIP_CHECK=1 mcopy -m -i "$FAT" "$RUN/old.txt" ::OLD.TXT || fail2 "mcopy failed"

mke2fs -q -F -t ext4 -d "$ROOT" "$RUN/root.img" 1536M >"$RUN/mke2fs.log" 2>&1 || fail2 "mke2fs failed: $(cat "$RUN/mke2fs.log")"
rm -rf "$ROOT"

# --- boot ----------------------------------------------------------------------------
LOG=$RUN/console.log
if [ $VERBOSE = 1 ]; then
  SERIAL=(-chardev "stdio,id=con0,signal=off,logfile=$LOG" -serial chardev:con0)
else
  SERIAL=(-serial "file:$LOG")
fi
boot() { # CLOCK: one boot of the image, until it powers off
  local qemu=(qemu-system-x86_64 -accel tcg -machine pc -cpu qemu64 -smp 2 -m 1024
    -nodefaults -nographic -no-reboot -monitor none "${SERIAL[@]}"
    -kernel "$BASE/kernel/vmlinuz" -initrd "$BASE/kernel/initrd.img"
    -append "console=ttyS0 root=/dev/vda rw quiet panic=-1"
    -rtc "base=$1,clock=host"
    -drive "file=$RUN/root.img,format=raw,if=virtio,cache=unsafe"
    -drive "file=$FAT,format=raw,if=virtio,cache=unsafe")
  if [ $VERBOSE = 1 ]; then
    timeout -k 5 "$TIMEOUT" "${qemu[@]}" </dev/null 2>>"$RUN/qemu.out" | tr -d '\r' | sed -u 's/^/console| /'
    return "${PIPESTATUS[0]}"
  fi
  timeout -k 5 "$TIMEOUT" "${qemu[@]}" </dev/null >>"$RUN/qemu.out" 2>&1
}
results() {
  debugfs -R "dump /var/lib/vmtest/results.txt $RUN/results.txt" "$RUN/root.img" >/dev/null 2>&1
}
R=$RUN/results.txt
HOST_TZ_BEFORE=$("$BASE/helpers/readtz" | cut -d' ' -f1,2)
T1=$(date +%s)
boot "$INSTALL_CLOCK"
QRC1=$?
results
grep -qx 'first_boot_done=yes' "$R" 2>/dev/null ||
  fail2 "the first boot did not finish (qemu exit $QRC1; console: $(tr -d '\r\0' <"$LOG" | tail -5 | tr '\n' ' '))"
T2=$(date +%s)
boot "$CLOCK"
QRC=$?
T3=$(date +%s)
HOST_TZ_AFTER=$("$BASE/helpers/readtz" | cut -d' ' -f1,2)
results
echo "$P: $INIT, package $(basename "$DEB"), kernel $(cat "$BASE/kernel/version"); make-base and preparing $((T1 - T0)) s; boot 1 (-rtc base=$INSTALL_CLOCK, dpkg -i) $((T2 - T1)) s, boot 2 (-rtc base=$CLOCK) $((T3 - T2)) s (exit $QRC)"

# --- checks --------------------------------------------------------------------------
get() { sed -n "s/^$1=//p" "$R" | tail -n 1; }
blk() { sed -n "/^BEGIN $1\$/,/^END $1\$/{/^BEGIN /d;/^END /d;p}" "$R"; }
FAILS=0
check() { # TEXT STATUS
  if [ "$2" = 0 ]; then echo "$P: ok: $1"; else
    echo "$P: FAIL: $1"
    FAILS=$((FAILS + 1))
  fi
}
within() { # VALUE LIMIT: VALUE a number of seconds no greater than LIMIT
  awk -v v="$1" -v l="$2" 'BEGIN { exit !(v != "none" && v != "" && v + 0 <= l + 0) }'
}

[ "$(get finished)" = yes ] || echo "$P: the guest's driver did not finish (console: $(tr -d '\r' <"$LOG" | tail -3 | tr '\n' ' '))"
blk INSTALL | sed 's/^/dpkg| /'
check "stock Debian: udev's hwclock --systz set the zone $BOOT_ZONE at the first boot, before the package (got $(get stock_tz); corvel processes: $(get stock_procs))" \
  "$(
    [ "$(get stock_tz)" = $BOOT_ZONE ] && [ -z "$(get stock_procs)" ]
    echo $?
  )"
check "dpkg -i on the running system installs it (status $(get install_status))" \
  "$(
    [ "$(get install_status)" = installed ]
    echo $?
  )"
check "the postinst started the keeper: process $(get install_keeper) in /run/corvel/watch.pid, service corvel status $(get install_status_rc) (processes: $(get install_procs))" \
  "$(
    [[ "$(get install_procs)" =~ ^\ *$(get install_keeper)\ /usr/bin/corvel-tz\ --watch\ /usr/sbin/corvel$ ]] && [ "$(get install_status_rc)" = 0 ]
    echo $?
  )"
ENABLED=$(get enabled)
if [ "$INIT" = sysvinit ]; then
  S_CORVEL=$(awk '{ print $1 }' <<<"$ENABLED") S_MOUNT=$(awk '{ print $2 }' <<<"$ENABLED")
  check "update-rc.d enabled it in rcS.d before the local file systems ($ENABLED)" \
    "$(
      [[ $S_CORVEL =~ ^S([0-9][0-9])corvel$ ]] && n=${BASH_REMATCH[1]} && [[ $S_MOUNT =~ ^S([0-9][0-9])mountall.sh$ ]] &&
        [ "$((10#$n))" -lt "$((10#${BASH_REMATCH[1]}))" ]
      echo $?
    )"
else
  check "update-rc.d put it in OpenRC's sysinit runlevel ($(get openrc_sysinit))" \
    "$(
      [ "$(get openrc_sysinit)" = /etc/runlevels/sysinit/corvel ]
      echo $?
    )"
fi
check "after the install --status names the keeper and hwclock --systz ($(blk STATUS_INSTALL | grep -E '^(last set|kept by):' | tr -s ' ' | tr '\n' ';'))" \
  "$(
    blk STATUS_INSTALL | grep -qx 'last set: *set at boot by hwclock --systz, not Corvel' &&
      blk STATUS_INSTALL | grep -qxF "kept by:          corvel-tz --watch, process $(get install_keeper) (/etc/init.d/corvel)"
    echo $?
  )"
check "PID 1 is init, no systemd runs (comm $(get init), /run/systemd/system: $(get systemd_run))" \
  "$(
    [ "$(get init)" = init ] && [ "$(get systemd_run)" = no ]
    echo $?
  )"
check "the zone is right at boot: $BOOT_ZONE (got $(get boot_tz); before the boot's scripts: $(get early | cut -d' ' -f1))" \
  "$(
    [ "$(get boot_tz)" = $BOOT_ZONE ]
    echo $?
  )"
check "the zone was $BOOT_ZONE when the boot mounted the FAT (got $(get fatmount) at $(get fatmount_uptime) s)" \
  "$(
    [ "$(get fatmount)" = $BOOT_ZONE ]
    echo $?
  )"
KEEPER=$(get keeper)
check "one keeper, corvel-tz --watch /usr/sbin/corvel, its process $KEEPER in /run/corvel/watch.pid (processes: $(get procs))" \
  "$(
    [[ $KEEPER =~ ^[0-9]+$ ]] && [[ "$(get procs)" =~ ^\ *$KEEPER\ /usr/bin/corvel-tz\ --watch\ /usr/sbin/corvel$ ]]
    echo $?
  )"

# FAT: the old file read as its UTC instant; the new one stored in local time.
check "a FAT file stamped 08:00 in New York reads as $(date -u -d "@$OLD_MTIME" '+%F %T') UTC (got $(get fat_old_mtime))" \
  "$(
    [ "$(get fat_old_mtime)" = "$OLD_MTIME" ]
    echo $?
  )"
NEW_STORED=$(
  /usr/bin/python3 - "$FAT" NEW.TXT <<'EOF'
import calendar, struct, sys
# The modification time a FAT12/16 root directory entry holds, read as if it
# were UTC: its seconds since 1970 (the fields are local time, no zone).
data = open(sys.argv[1], 'rb').read()
bps, spc, reserved, fats, entries = struct.unpack_from('<HBHBH', data, 11)
per_fat = struct.unpack_from('<H', data, 22)[0]
start = (reserved + fats * per_fat) * bps
name = sys.argv[2].split('.')
want = (name[0].ljust(8) + name[1].ljust(3)).encode()
for i in range(entries):
    e = data[start + 32 * i:start + 32 * i + 32]
    if e[:11] == want:
        t, d = struct.unpack_from('<HH', e, 22)
        print(calendar.timegm((1980 + (d >> 9), (d >> 5) & 15, d & 31, t >> 11, (t >> 5) & 63, (t & 31) * 2)))
        break
else:
    print('none')
EOF
)
NEW_RT=$(get fat_new_rt)
NEW_WANT=$((${NEW_RT%.*} - 60 * $(minutes_west America/New_York "${NEW_RT%.*}")))
check "a FAT file written at $(date -u -d "@${NEW_RT%.*}" '+%T') UTC holds New York's local time $(date -u -d "@$NEW_WANT" '+%F %T') (got $([ "$NEW_STORED" = none ] && echo none || date -u -d "@$NEW_STORED" '+%F %T'))" \
  "$(
    [ "$NEW_STORED" != none ] && [ $((NEW_STORED - NEW_WANT)) -le 0 ] && [ $((NEW_STORED - NEW_WANT)) -ge -2 ]
    echo $?
  )"

# The change of offset, in tzwatch's log: "monotonic realtime zone dst".
read -r FIRST_AT BEFORE_ZONE < <(blk TZLOG | awk -v t="$CHANGE" -v z=$CHANGE_ZONE '
  $3 == z && !found { found = 1; at = $2; before = last }
  { last = $3 }
  END { if (found) print at - t, before; else print "none none" }')
check "the zone became $CHANGE_ZONE within 20 ms after $(date -u -d "@$CHANGE" '+%F %T') UTC, from $BOOT_ZONE (at $FIRST_AT s, from $BEFORE_ZONE)" \
  "$(
    awk -v d="$FIRST_AT" -v b="$BEFORE_ZONE" -v w=$BOOT_ZONE 'BEGIN { exit !(d != "none" && d >= 0 && d <= 0.020 && b == w) }'
    echo $?
  )"
check "a step of the clock back to $(date -u -d "@$STEP" '+%F %T') UTC: zone $STEP_ZONE within 1 s (after $(get step_reach) s; date -s exit $(get step_rc))" \
  "$(
    [ "$(get step_rc)" = 0 ] && within "$(get step_reach)" 1 && [ "$(get step_tz)" = "$STEP_ZONE" ]
    echo $?
  )"
check "ln -sf .../Europe/Berlin /etc/localtime: zone $LN_ZONE within 5 s (after $(get ln_reach) s; a second later $(get ln_tz))" \
  "$(
    within "$(get ln_reach)" 5 && [ "$(get ln_tz)" = "$LN_ZONE" ]
    echo $?
  )"
check "dpkg-reconfigure tzdata to Asia/Kolkata (exit $(get reconf_rc), /etc/localtime -> $(get reconf_localtime)): zone $RECONF_ZONE within 5 s (after $(get reconf_reach) s; a second later $(get reconf_tz))" \
  "$(
    [ "$(get reconf_rc)" = 0 ] && within "$(get reconf_reach)" 5 && [ "$(get reconf_tz)" = "$RECONF_ZONE" ]
    echo $?
  )"

# The init script's actions, and what --status says of the keeper.
STATUS_KEEPER=$(get status_keeper)
check "service corvel status: exit 0, running ($(blk SERVICE_STATUS | tr '\n' ' '))" \
  "$(
    [ "$(get status_rc)" = 0 ] && blk SERVICE_STATUS | grep -q 'is running'
    echo $?
  )"
KEPT="kept by:          corvel-tz --watch, process $STATUS_KEEPER (/etc/init.d/corvel)"
check "corvel-tz --status: '$KEPT', state right ($(blk STATUS_KEPT | grep -E '^(kept by|state|last set):' | tr -s ' ' | tr '\n' ';'))" \
  "$(
    blk STATUS_KEPT | grep -qxF "$KEPT" && blk STATUS_KEPT | grep -qx 'state: *right'
    echo $?
  )"
check "stop: exit 0, no corvel process left (exit $(get stop_rc); left: $(get stopped_procs)); status then 3 (got $(get stopped_status_rc)); stop again 0 (got $(get stop_again_rc))" \
  "$(
    [ "$(get stop_rc)" = 0 ] && [ -z "$(get stopped_procs)" ] && [ "$(get stopped_status_rc)" = 3 ] && [ "$(get stop_again_rc)" = 0 ]
    echo $?
  )"
check "start: exit 0 (got $(get start_rc), process $(get started_keeper)); start again: 0, the same process (got $(get start_again_rc), $(get start_again_keeper))" \
  "$(
    [ "$(get start_rc)" = 0 ] && [[ "$(get started_keeper)" =~ ^[0-9]+$ ]] && [ "$(get start_again_rc)" = 0 ] && [ "$(get start_again_keeper)" = "$(get started_keeper)" ]
    echo $?
  )"
check "restart and force-reload: exit 0, a new keeper each, one left (got $(get restart_rc) $(get restarted_keeper), $(get force_reload_rc) $(get reloaded_keeper); $(get reloaded_procs))" \
  "$(
    [ "$(get restart_rc)" = 0 ] && [ "$(get force_reload_rc)" = 0 ] && [ "$(get restarted_keeper)" != "$(get start_again_keeper)" ] &&
      [ "$(get reloaded_keeper)" != "$(get restarted_keeper)" ] && [[ "$(get reloaded_procs)" =~ ^\ *$(get reloaded_keeper)\ [^\;]*$ ]]
    echo $?
  )"
check "an unknown action: exit 3 (got $(get bogus_rc))" "$(
  [ "$(get bogus_rc)" = 3 ]
  echo $?
)"
check "without CAP_SYS_TIME start skips, exit 0, nothing started (got $(get nocap_start_rc): $(blk NOCAP | tr '\n' ' '); processes: $(get nocap_procs))" \
  "$(
    [ "$(get nocap_start_rc)" = 0 ] && [ -z "$(get nocap_procs)" ] && blk NOCAP | grep -q 'skipped: no CAP_SYS_TIME here'
    echo $?
  )"
# Udev's hwclock-set (hwclock --systz) sets the zone before the script runs:
# the zone was right already, and Corvel recorded nothing.
check "at boot --status says who set the zone: hwclock --systz ($(blk STATUS_BOOT | grep -E '^(last set|kept by):' | tr -s ' ' | tr '\n' ';'))" \
  "$(
    blk STATUS_BOOT | grep -qx 'last set: *set at boot by hwclock --systz, not Corvel'
    echo $?
  )"

# Removal and purge.
check "dpkg -r: config-files left, the keeper stopped, nothing of it in /usr, /lib or /run (status $(get remove_rc); processes before: $(get prerm_procs), after: $(get removed_procs); left: $(get removed_left))" \
  "$(
    [ "$(get remove_rc)" = config-files ] && [[ "$(get prerm_procs)" == *"/usr/bin/corvel-tz --watch"* ]] && [ -z "$(get removed_procs)" ] && ! grep -qE '(^| )/(usr|lib|run)/' <<<"$(get removed_left)"
    echo $?
  )"
check "dpkg -P: not installed, no file named corvel left anywhere (status '$(get purged_status)'; left: $(get purged_left) $(get purged_left_run))" \
  "$(
    { [ "$(get purged_status)" = not-installed ] || [[ "$(get purged_status)" == *"no packages found"* ]]; } && [ -z "$(get purged_left)$(get purged_left_run)" ]
    echo $?
  )"
check "this host's kernel zone unchanged ($HOST_TZ_BEFORE -> $HOST_TZ_AFTER)" "$(
  [ "$HOST_TZ_BEFORE" = "$HOST_TZ_AFTER" ]
  echo $?
)"

echo "$P: init=$INIT zone_boot=$(get boot_tz) change_ms=$(awk -v d="$FIRST_AT" 'BEGIN { if (d == "none") print d; else printf "%.1f", d * 1000 }') step_s=$(get step_reach) ln_s=$(get ln_reach) reconf_s=$(get reconf_reach) failed=$FAILS qemu_s=$((T3 - T1))"
if [ $FAILS = 0 ]; then
  echo "verdict=PASS"
  exit 0
fi
KEEP=1
echo "verdict=FAIL"
exit 1

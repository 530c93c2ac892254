#!/bin/bash
# SPDX-License-Identifier: MIT
# run.sh STATIC-DIR [x86_64 | arm64 | mipsel]: corvel on a router-like
# machine. Boots Debian's kernel for that CPU under qemu (TCG): x86_64 (the
# default), arm64 on qemu's virt board, or 32-bit mipsel on the malta board
# with a 24Kc, a core without an FPU (the kernel emulates one for BusyBox;
# corvel's programs need none). From an initramfs of BusyBox (init,
# syslogd), the static corvel and corvel-tz of STATIC-DIR (a build-static-*
# directory), /etc/TZ as OpenWrt keeps it (a link to /tmp/TZ, New York's
# POSIX value), and the project's router/ files as a router image takes
# them: /etc/init.d/corvel (which leaves corvel-tz --watch resident), the
# crontab line and the ntp hotplug script (the fallbacks, run once each),
# and a hook in /etc/corvel/changed.d that records every change. No
# systemd, no crond, no tz database until the guest installs one (Berlin).
# tzwatch samples the kernel zone every millisecond.
# Checks: the zone right at boot (240); the autumn change 0 to 20 ms after
# its instant, never before; no wake-up of the resident process in 20 s
# without a change; a step of the clock past the spring change and one
# back before it, each right within 1 s, then the spring change itself 0
# to 20 ms after its instant; an edit of /etc/TZ right within 1 s; a wrong
# /etc/TZ in the system log; with a zoneinfo package (/etc/TZ dangling,
# /etc/localtime into /usr/share/zoneinfo) the zone follows Berlin (-60)
# within 1 s; a crash of the resident process, which the init script's
# supervisor starts again; a storm of 100 clock steps with /etc/TZ written and removed
# leaves it resident and right; init's stop ends it; the hook saw each
# change once. Reports
# the resident process's VmRSS. Exit 0 all held, 1 a check failed, 2
# harness.
#
# SAFETY: corvel runs only inside the emulated machine. This host's kernel
# zone is read (gettimeofday) before and after, and checked unchanged.
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
SRC=$(cd "$HERE/../.." && pwd)
DIR=${CORVEL_VM_DIR:-/tmp/corvel-vm}
STATIC=${1:?usage: run.sh STATIC-DIR [x86_64 | arm64 | mipsel]}
ARCH=${2:-x86_64}
fail2() { echo "vm-router: harness error: $*"; echo "vm-router: verdict=ERROR"; exit 2; }
for p in corvel corvel-tz; do
  file "$STATIC/$p" | grep 'statically linked' >/dev/null || fail2 "$STATIC/$p is not a static program"
done
# The x86-64 machine's cache also gives this host's readtz.
"$HERE/make-image.sh" > "$DIR.make-image-$ARCH.out" 2>&1 || { cat "$DIR.make-image-$ARCH.out"; fail2 "make-image.sh failed"; }
HOST_READTZ=$DIR/helpers/readtz
# foreign ARCH KERNEL-PACKAGE CC: Debian's kernel (what the meta package
# KERNEL-PACKAGE depends on) and BusyBox for ARCH, fetched and unpacked
# into $DIR-ARCH, never installed; readtz built for ARCH with CC.
foreign() {
  local arch=$1 meta=$2 cc=$3
  A=${DIR}-$arch
  mkdir -p "$A/debs"
  if [ ! -s "$A/kernel" ] || [ ! -x "$A/busybox" ]; then
    dpkg --print-foreign-architectures | grep -x "$arch" >/dev/null ||
      fail2 "$arch packages need: dpkg --add-architecture $arch && apt-get update"
    local k
    k=$(apt-cache depends "$meta:$arch" | awk '/Depends: linux-image-[0-9]/{print $2; exit}')
    [ -n "$k" ] || fail2 "no kernel package behind $meta:$arch"
    (cd "$A/debs" && apt-get -q -o APT::Sandbox::User=root download "$k" "busybox-static:$arch") \
      > "$A/download.log" 2>&1 || fail2 "apt-get download failed (see $A/download.log)"
    rm -rf "$A/x" && mkdir -p "$A/x"
    for d in "$A"/debs/*.deb; do dpkg-deb -x "$d" "$A/x"; done
    cp "$A"/x/boot/vmlinuz-* "$A/kernel" && cp "$A/x/bin/busybox" "$A/busybox" && rm -rf "$A/x"
    echo "$k" > "$A/kernel.package"
  fi
  command -v "$cc" >/dev/null || fail2 "$cc is needed to build readtz"
  "$cc" -static -O2 -o "$A/readtz" "$HERE/../vm-systemd/guest/readtz.c" ||
    fail2 "cannot build readtz for $arch"
  "$cc" -static -O2 -o "$A/tzwatch" "$HERE/../vm-systemd/guest/tzwatch.c" ||
    fail2 "cannot build tzwatch for $arch"
  KIMG=$A/kernel; BUSYBOX=$A/busybox; READTZ=$A/readtz; TZWATCH=$A/tzwatch
}
case $ARCH in
  x86_64)
    KIMG=$DIR/kernel/vmlinux; [ -s "$KIMG" ] || KIMG=$DIR/kernel/vmlinuz
    BUSYBOX=$DIR/busybox; READTZ=$DIR/helpers/readtz; TZWATCH=$DIR/helpers/tzwatch
    QEMU=(qemu-system-x86_64 -machine pc -cpu qemu64); CONSOLE=ttyS0 ;;
  arm64)
    # An uncompressed Image, with the PL011 serial port and the PL031 clock
    # built in.
    foreign arm64 linux-image-arm64 aarch64-linux-gnu-gcc
    QEMU=(qemu-system-aarch64 -machine virt -cpu cortex-a53); CONSOLE=ttyAMA0 ;;
  mipsel)
    # A 32-bit kernel, which takes the zone through the time32 system calls,
    # on a core without an FPU as most MIPS routers' are.
    foreign mipsel linux-image-4kc-malta mipsel-linux-gnu-gcc
    QEMU=(qemu-system-mipsel -machine malta -cpu 24Kc); CONSOLE=ttyS0 ;;
  *) fail2 "no machine for $ARCH" ;;
esac
[ -f /usr/share/zoneinfo/Europe/Berlin ] || fail2 "the tz database (tzdata) is needed for the zoneinfo layout"
mkdir -p "$DIR/runs"
RUN=$(mktemp -d "$DIR/runs/router.XXXXXX")
ROOT=$RUN/root
mkdir -p "$ROOT"/{bin,sbin,usr/bin,usr/sbin,etc/init.d,etc/hotplug.d/ntp,etc/corvel/changed.d,proc,sys,dev,tmp,var}
cp "$BUSYBOX" "$ROOT/bin/busybox"
# The applets' names, from the x86-64 BusyBox this host can run.
for a in $("$DIR/busybox" --list); do [ "$a" = busybox ] || ln -sf /bin/busybox "$ROOT/bin/$a"; done
install -m 0755 "$STATIC/corvel" "$ROOT/usr/sbin/corvel"
install -m 0755 "$STATIC/corvel-tz" "$ROOT/usr/bin/corvel-tz"
install -m 0755 "$READTZ" "$ROOT/usr/bin/readtz"
install -m 0755 "$TZWATCH" "$ROOT/usr/bin/tzwatch"
install -m 0755 "$SRC/router/corvel.init" "$ROOT/etc/init.d/corvel"
install -m 0644 "$SRC/router/hotplug-ntp" "$ROOT/etc/hotplug.d/ntp/20-corvel"
# The crontab line, the fallback, is run by hand: no crond runs.
grep -v '^#' "$SRC/router/crontab" > "$ROOT/etc/crontab.line"
# OpenWrt's layout: /etc/TZ a link to /tmp/TZ, which the guest writes at
# boot; the zoneinfo package it installs later, kept aside until then.
ln -s /tmp/TZ "$ROOT/etc/TZ"
echo 'EST5EDT,M3.2.0,M11.1.0' > "$ROOT/etc/TZ.value"
mkdir -p "$ROOT/usr/share/zoneinfo.pkg/Europe"
cp /usr/share/zoneinfo/Europe/Berlin "$ROOT/usr/share/zoneinfo.pkg/Europe/Berlin"
# The admin's hook: one line for each change.
printf '#!/bin/sh\necho "$CORVEL_OLD_ZONE $CORVEL_NEW_ZONE" >> /tmp/hook.log\n' \
  > "$ROOT/etc/corvel/changed.d/10-record"
chmod 0755 "$ROOT/etc/corvel/changed.d/10-record"
# crond runs a crontab as the user it is named after.
echo 'root:x:0:0:root:/root:/bin/sh' > "$ROOT/etc/passwd"
echo 'root:x:0:' > "$ROOT/etc/group"
install -m 0755 "$HERE/guest-init.sh" "$ROOT/init"
CLOCK=2026-11-01T05:59:10
date -u -d '2026-11-01 06:01:00 UTC' +%s > "$ROOT/etc/sdtest-until"
(cd "$ROOT" && find . | "$DIR/busybox" cpio -o -H newc 2>/dev/null) > "$RUN/initrd.cpio" || fail2 "cpio failed"
LOG=$RUN/console.log
HOST_TZ_BEFORE=$("$HOST_READTZ" | cut -d' ' -f1)
timeout -k 5 900 "${QEMU[@]}" -accel tcg -m 256 -smp 1 \
  -nodefaults -nographic -no-reboot -monitor none -serial "file:$LOG" \
  -kernel "$KIMG" -initrd "$RUN/initrd.cpio" -append "console=$CONSOLE panic=-1 quiet" \
  -rtc "base=$CLOCK,clock=host" </dev/null >"$RUN/qemu.out" 2>&1
QRC=$?
HOST_TZ_AFTER=$("$HOST_READTZ" | cut -d' ' -f1)
tr -d '\r' < "$LOG" | grep -a -E '^(RESULT|INIT2?\||LOG\||STATUS\|)' | tee "$RUN/results.txt"
get() { sed -n "s/^RESULT $1=//p" "$RUN/results.txt" | tail -1; }
[ "$(get done)" = 1 ] || fail2 "the guest did not finish (qemu exit $QRC); console $LOG"
FAILS=0
check() { if [ "$2" = 0 ]; then echo "vm-router: check ok:   $1"; else echo "vm-router: check FAIL: $1"; FAILS=$((FAILS + 1)); fi; }
check "this host's kernel zone unchanged ($HOST_TZ_BEFORE -> $HOST_TZ_AFTER)" "$([ "$HOST_TZ_BEFORE" = "$HOST_TZ_AFTER" ]; echo $?)"
check "no systemd, no tz database in the machine ($(get systemd), $(get zoneinfo))" "$([ "$(get systemd)/$(get zoneinfo)" = absent/absent ]; echo $?)"
check "the zone right at boot, from /etc/TZ (got $(get zone_boot), init exit $(get init_rc)), corvel-tz --watch resident ($(get resident))" \
  "$([ "$(get zone_boot)" = 240 ] && [ "$(get resident)" = running ]; echo $?)"
check "corvel-tz --status: exit 0, right, from /etc/TZ, kept by the resident process, the autumn change next (exit $(get status_rc); lines $(get status_right) $(get status_source) $(get status_keeper) $(get status_next))" \
  "$([ "$(get status_rc)/$(get status_right)$(get status_source)$(get status_keeper)$(get status_next)" = 0/1111 ]; echo $?)"
check "the autumn change at its instant: 300 $(get autumn_ms) ms after 06:00:00 UTC, 0 to 20" \
  "$([ "$(get zone_after)" = 300 ] && [ "$(get autumn_ms)" != before ] && [ "$(get autumn_ms)" -le 20 ] 2>/dev/null; echo $?)"
check "no wake-up in 20 s without a change (got $(get wakeups_idle))" "$([ "$(get wakeups_idle)" = 0 ]; echo $?)"
check "a step of the clock past the spring change: 240 within 1 s (got $(get zone_step_forward))" "$([ "$(get zone_step_forward)" = 240 ]; echo $?)"
check "a step back before it: 300 within 1 s (got $(get zone_step_back))" "$([ "$(get zone_step_back)" = 300 ]; echo $?)"
check "the spring change at its instant after the steps: 240 $(get spring_ms) ms after 07:00:00 UTC, 0 to 20" \
  "$([ "$(get zone_spring)" = 240 ] && [ "$(get spring_ms)" != before ] && [ "$(get spring_ms)" -le 20 ] 2>/dev/null; echo $?)"
check "/etc/TZ edited: Sydney's -660 within 1 s (got $(get zone_edited))" "$([ "$(get zone_edited)" = -660 ]; echo $?)"
check "a wrong /etc/TZ in the system log, from the resident process ($(get logged_resident_failures)), the crontab line and the hotplug script ($(get logged_failures) lines in all), the zone kept ($(get zone_bad_tz))" \
  "$([ "$(get logged_resident_failures)" -ge 1 ] && [ "$(get logged_failures)" -ge 3 ] && [ "$(get zone_bad_tz)" = -660 ]; echo $?)"
check "each change in the system log, one line each (got $(get logged_changes))" "$([ "$(get logged_changes)" -ge 5 ]; echo $?)"
check "with a zoneinfo package (/etc/TZ $(get etc_tz)): Berlin's zone -60 within 1 s (got $(get zone_zoneinfo)), nothing failed (crontab line $(get layout_cron_rc), hotplug $(get layout_hotplug_rc), $(get layout_failures) lines)" \
  "$([ "$(get etc_tz)" = dangling ] && [ "$(get zone_zoneinfo)" = -60 ] && [ "$(get layout_cron_rc)/$(get layout_hotplug_rc)/$(get layout_failures)" = 0/0/0 ]; echo $?)"
check "killed, corvel-tz --watch started again by the supervisor ($(get respawned)), said in the system log ($(get respawn_logged))" \
  "$([ "$(get respawned)/$(get respawn_logged)" = yes/1 ]; echo $?)"
check "100 steps of the clock with /etc/TZ written and removed meanwhile: still resident ($(get storm_resident)), Berlin's summer -120 (got $(get zone_storm)), no failed wait ($(get storm_failures))" \
  "$([ "$(get storm_resident)/$(get zone_storm)/$(get storm_failures)" = running/-120/0 ]; echo $?)"
check "/etc/init.d/corvel stop ends it and its supervisor (exit $(get stop_rc), $(get stopped), $(get supervisor_stopped))" \
  "$([ "$(get stop_rc)/$(get stopped)/$(get supervisor_stopped)" = 0/gone/gone ]; echo $?)"
check "the hook saw each change once: $(get hooks)" "$([ "$(get hooks)" = 0_240,240_300,300_240,240_300,300_240,240_-660,-660_-60 ]; echo $?)"
echo "vm-router: machine $ARCH, CPU $(get cpu) ($(file -b "$STATIC/corvel" | cut -d, -f1,2)); kernel $(cat "$KIMG.package" 2>/dev/null || basename "$KIMG")"
echo "vm-router: resident corvel-tz --watch: VmRSS $(get rss_kb) kB at start, $(get resident_rss_kb) kB later; changes $(get autumn_ms) ms (autumn) and $(get spring_ms) ms (spring) after their instants"
echo "vm-router: zone_boot=$(get zone_boot) zone_after=$(get zone_after) autumn_ms=$(get autumn_ms) spring_ms=$(get spring_ms) verdict=$([ $FAILS = 0 ] && echo PASS || echo FAIL)"
[ $FAILS = 0 ] || exit 1
rm -rf "$ROOT" "$RUN/initrd.cpio"

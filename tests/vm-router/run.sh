#!/bin/bash
# run.sh STATIC-DIR [x86_64 | arm64]: corvel on a router-like machine.
# Boots Debian's kernel for that CPU (default x86_64; arm64 on qemu's virt
# board) under qemu (TCG) from an initramfs of BusyBox (init, crond), the
# static corvel and corvel-tz of STATIC-DIR (a build-static-* directory),
# /etc/TZ with New York's POSIX value, and the project's router/ files as a
# router image would take them: /etc/init.d/corvel and the crontab line.
# No systemd, no tz database. Checks: the zone right at boot (240), within
# 60 s of the autumn change (300 at 06:01 UTC), and within 60 s of a step of
# the clock into spring (240). Exit 0 all held, 1 a check failed, 2 harness.
#
# SAFETY: corvel runs only inside the emulated machine. This host's kernel
# zone is read (gettimeofday) before and after, and checked unchanged.
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
SRC=$(cd "$HERE/../.." && pwd)
DIR=${CORVEL_VM_DIR:-/tmp/corvel-vm}
STATIC=${1:?usage: run.sh STATIC-DIR [x86_64 | arm64]}
ARCH=${2:-x86_64}
fail2() { echo "vm-router: harness error: $*"; echo "vm-router: verdict=ERROR"; exit 2; }
for p in corvel corvel-tz; do
  file "$STATIC/$p" | grep -q 'statically linked' || fail2 "$STATIC/$p is not a static program"
done
# The x86-64 machine's cache also gives this host's readtz.
"$HERE/make-image.sh" > "$DIR.make-image.out" 2>&1 || { cat "$DIR.make-image.out"; fail2 "make-image.sh failed"; }
HOST_READTZ=$DIR/helpers/readtz
case $ARCH in
  x86_64)
    KIMG=$DIR/kernel/vmlinux; [ -s "$KIMG" ] || KIMG=$DIR/kernel/vmlinuz
    BUSYBOX=$DIR/busybox; READTZ=$DIR/helpers/readtz
    QEMU=(qemu-system-x86_64 -machine pc -cpu qemu64); CONSOLE=ttyS0 ;;
  arm64)
    # Debian's arm64 kernel (an uncompressed Image, PL011 serial and PL031
    # clock built in) and BusyBox, fetched and unpacked here, never installed.
    A=${DIR}-arm64
    mkdir -p "$A/debs"
    if [ ! -s "$A/Image" ] || [ ! -x "$A/busybox" ]; then
      dpkg --print-foreign-architectures | grep -qx arm64 ||
        fail2 "arm64 packages need: dpkg --add-architecture arm64 && apt-get update"
      k=$(apt-cache depends linux-image-arm64:arm64 | awk '/Depends: linux-image-[0-9]/{print $2; exit}')
      (cd "$A/debs" && apt-get -q -o APT::Sandbox::User=root download "$k" busybox-static:arm64) \
        > "$A/download.log" 2>&1 || fail2 "apt-get download failed (see $A/download.log)"
      rm -rf "$A/x" && mkdir -p "$A/x"
      for d in "$A"/debs/*.deb; do dpkg-deb -x "$d" "$A/x"; done
      cp "$A"/x/boot/vmlinuz-* "$A/Image" && cp "$A/x/bin/busybox" "$A/busybox" && rm -rf "$A/x"
    fi
    aarch64-linux-gnu-gcc -static -O2 -o "$A/readtz" "$HERE/../vm-systemd/guest/readtz.c" ||
      fail2 "cannot build readtz for arm64"
    KIMG=$A/Image; BUSYBOX=$A/busybox; READTZ=$A/readtz
    QEMU=(qemu-system-aarch64 -machine virt -cpu cortex-a53); CONSOLE=ttyAMA0 ;;
  *) fail2 "no machine for $ARCH" ;;
esac
mkdir -p "$DIR/runs"
RUN=$(mktemp -d "$DIR/runs/router.XXXXXX")
ROOT=$RUN/root
mkdir -p "$ROOT"/{bin,sbin,usr/bin,usr/sbin,etc/init.d,etc/crontabs,proc,sys,dev,tmp,var}
cp "$BUSYBOX" "$ROOT/bin/busybox"
# The applets' names, from the x86-64 BusyBox this host can run.
for a in $("$DIR/busybox" --list); do [ "$a" = busybox ] || ln -sf /bin/busybox "$ROOT/bin/$a"; done
install -m 0755 "$STATIC/corvel" "$ROOT/usr/sbin/corvel"
install -m 0755 "$STATIC/corvel-tz" "$ROOT/usr/bin/corvel-tz"
install -m 0755 "$READTZ" "$ROOT/usr/bin/readtz"
install -m 0755 "$SRC/router/corvel.init" "$ROOT/etc/init.d/corvel"
grep -v '^#' "$SRC/router/crontab" > "$ROOT/etc/crontabs/root"
echo 'EST5EDT,M3.2.0,M11.1.0' > "$ROOT/etc/TZ"
# crond runs a crontab as the user it is named after.
echo 'root:x:0:0:root:/root:/bin/sh' > "$ROOT/etc/passwd"
echo 'root:x:0:' > "$ROOT/etc/group"
install -m 0755 "$HERE/guest-init.sh" "$ROOT/init"
CLOCK=2026-11-01T05:58:30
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
tr -d '\r' < "$LOG" | grep -a -E '^(RESULT|INIT\|)' | tee "$RUN/results.txt"
get() { sed -n "s/^RESULT $1=//p" "$RUN/results.txt" | tail -1; }
[ "$(get done)" = 1 ] || fail2 "the guest did not finish (qemu exit $QRC); console $LOG"
FAILS=0
check() { if [ "$2" = 0 ]; then echo "vm-router: check ok:   $1"; else echo "vm-router: check FAIL: $1"; FAILS=$((FAILS + 1)); fi; }
ok() { if "$@"; then echo 0; else echo 1; fi; }
check "this host's kernel zone unchanged ($HOST_TZ_BEFORE -> $HOST_TZ_AFTER)" "$(ok [ "$HOST_TZ_BEFORE" = "$HOST_TZ_AFTER" ])"
check "no systemd, no tz database in the machine ($(get systemd), $(get zoneinfo))" "$(ok [ "$(get systemd)/$(get zoneinfo)" = absent/absent ])"
check "the zone right at boot, from /etc/TZ (got $(get zone_boot), init exit $(get init_rc))" "$(ok [ "$(get zone_boot)" = 240 ])"
check "within 60 s of the autumn change: 300 at $(get after_date_utc) (got $(get zone_after))" "$(ok [ "$(get zone_after)" = 300 ])"
check "within 65 s of a step into spring: 240 at $(get step_date_utc) (got $(get zone_step))" "$(ok [ "$(get zone_step)" = 240 ])"
echo "vm-router: machine $ARCH ($(file -b "$STATIC/corvel" | cut -d, -f1,2)); kernel $(basename "$KIMG")"
echo "vm-router: zone_boot=$(get zone_boot) zone_after=$(get zone_after) zone_step=$(get zone_step) verdict=$([ $FAILS = 0 ] && echo PASS || echo FAIL)"
[ $FAILS = 0 ] || exit 1
rm -rf "$ROOT" "$RUN/initrd.cpio"

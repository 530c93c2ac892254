#!/bin/bash
# SPDX-License-Identifier: MIT
# run.sh [x86_64]: Corvel's OpenWrt package on OpenWrt's own service stack.
# Boots Debian's x86-64 kernel under qemu (TCG) with procd as PID 1 (procd's
# init, OpenWrt's /etc/preinit, then procd), ubusd, logd, UCI, OpenWrt's
# base-files and procd scripts, fw4 on ucode with Debian's nft, BusyBox
# for the shell and applets: the stack built from OpenWrt's sources in
# ../shared/openwrt (build-stack.sh), OpenWrt's scripts unmodified but for
# the patches in patches/, each with its reason. The guest installs the
# package (build-openwrt/x86_64/, made by the openwrt preset) with opkg
# and runs guest/scenarios.sh; a line per check, then verdict=PASS or
# verdict=FAIL (verdict=ERROR: the harness failed). Exit 0, 1 or 2.
# CORVEL_OPENWRT_EXTRA=PATH: a scenario file from outside the tree, run in
# the guest after the others; its RESULT lines go into the report.
# SAFETY: corvel runs only inside the emulated machine. This host's kernel
# zone is read before and after, and checked unchanged.
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
SRC=$(cd "$HERE/../.." && pwd)
ARCH=${1:-x86_64}
DIR=${CORVEL_OPENWRT_VM_DIR:-/tmp/corvel-vm-openwrt}
SHARED=${CORVEL_OPENWRT_SHARED:-$(cd "$SRC/.." && pwd)/shared}
fail2() { echo "vm-openwrt: harness error: $*"; echo "vm-openwrt: verdict=ERROR"; exit 2; }
[ "$ARCH" = x86_64 ] || fail2 "only x86_64 is built (got $ARCH)"
OW=$SHARED/openwrt/files/package
[ -d "$OW" ] || fail2 "no $OW: CORVEL_OPENWRT_SHARED names the folder that holds openwrt/"
EXTRA=${CORVEL_OPENWRT_EXTRA:-}
[ -z "$EXTRA" ] || [ -f "$EXTRA" ] || fail2 "CORVEL_OPENWRT_EXTRA=$EXTRA is not a file"
for tool in qemu-system-x86_64 ldd apt-get dpkg-deb patch; do
  command -v "$tool" >/dev/null || fail2 "$tool is needed"
done
mkdir -p "$DIR"

# The kernel with netfilter's modules for fw4's ruleset and a dummy
# interface for the packets; BusyBox; the helpers.
MODULES="crc32c_generic nf_tables nft_ct nft_reject_inet nft_limit nft_fib_inet nft_fib_ipv4 nft_fib_ipv6 nft_chain_nat nft_masq nft_log nf_log_syslog dummy"
CORVEL_VM_DIR=$DIR CORVEL_VM_MODULES=$MODULES "$SRC/tests/vm-router/make-image.sh" >"$DIR/make-image.out" 2>&1 ||
  { cat "$DIR/make-image.out"; fail2 "make-image.sh failed"; }
KIMG=$DIR/kernel/vmlinux
[ -s "$KIMG" ] || KIMG=$DIR/kernel/vmlinuz
KVER=$(cat "$DIR/kernel/version")
HOST_READTZ=$DIR/helpers/readtz

# OpenWrt's stack, from its sources.
bash "$HERE/build-stack.sh" "$DIR/stack" "$SHARED" >"$DIR/stack.out" 2>&1 ||
  { tail -n 30 "$DIR/stack.out"; fail2 "build-stack.sh failed"; }

# Debian's nft and its libraries, unpacked, never installed here.
if [ ! -x "$DIR/nft/usr/sbin/nft" ]; then
  rm -rf "$DIR/nft" "$DIR/nft-debs" && mkdir -p "$DIR/nft" "$DIR/nft-debs"
  (cd "$DIR/nft-debs" && apt-get -q -o APT::Sandbox::User=root download nftables libnftables1 libnftnl11 \
    libmnl0 libjansson4 libgmp10 libxtables12 libedit2 libbsd0 libmd0 libtinfo6) >"$DIR/nft-debs.log" 2>&1 ||
    fail2 "apt-get download of nftables failed (see $DIR/nft-debs.log)"
  for d in "$DIR"/nft-debs/*.deb; do dpkg-deb -x "$d" "$DIR/nft"; done
fi

# Corvel's package for x86-64, as the openwrt preset makes it, brought up
# to date with the tree.
PKGDIR=$SRC/build-openwrt/x86_64
(cd "$SRC" && { [ -f build-openwrt/CMakeCache.txt ] || cmake --preset openwrt; } &&
  cmake --build --preset openwrt --target openwrt_x86_64) >"$DIR/package.out" 2>&1 ||
  { tail -n 30 "$DIR/package.out"; fail2 "the openwrt preset did not make the x86-64 package"; }
IPK=$(ls "$PKGDIR"/corvel_*_x86_64.ipk | head -1)
SIM_IPK=$(ls "$PKGDIR"/corvel-sim_*_x86_64.ipk | head -1)
[ -s "$IPK" ] && [ -s "$SIM_IPK" ] || fail2 "no corvel and corvel-sim packages in $PKGDIR"
OPKG=$SRC/build-openwrt/managers/opkg-cl
[ -x "$OPKG" ] || fail2 "no $OPKG (the openwrt preset builds it)"

mkdir -p "$DIR/runs"
RUN=$(mktemp -d "$DIR/runs/openwrt.XXXXXX")
ROOT=$RUN/root
mkdir -p "$ROOT"/{bin,sbin,lib,usr/bin,usr/sbin,usr/lib,etc/rc.d,etc/config,etc/modules.d,proc,sys,dev,tmp,root,overlay}
ln -s tmp "$ROOT/var"

# BusyBox: the shell and every applet, where OpenWrt has them.
cp "$DIR/busybox" "$ROOT/bin/busybox"
for a in $("$DIR/busybox" --list); do
  [ "$a" = busybox ] || [ "$a" = init ] || ln -sf /bin/busybox "$ROOT/bin/$a"
done

# The stack under /usr, and where OpenWrt's scripts and procd call it.
cp -a "$DIR/stack/root/usr/." "$ROOT/usr/"
for p in procd ubusd logd logread validate_data kmodloader udevtrigger askfirst init rpcd; do
  ln -sf "/usr/sbin/$p" "$ROOT/sbin/$p"
done
ln -sf /usr/bin/uci "$ROOT/sbin/uci"
# procd preloads it for the services whose output it logs.
ln -sf /usr/lib/libsetlbf.so "$ROOT/lib/libsetlbf.so"
ln -sf /usr/bin/ubus "$ROOT/bin/ubus"
cp -a "$DIR/nft/usr/sbin/nft" "$ROOT/usr/sbin/nft"
install -m 0755 "$OPKG" "$ROOT/bin/opkg"
install -m 0755 "$DIR/helpers/readtz" "$ROOT/usr/bin/readtz"
# procd.sh takes a lock with flock, which Debian's BusyBox lacks:
# util-linux's, from this machine.
install -m 0755 "$(command -v flock)" "$ROOT/usr/bin/flock"

# The shared libraries every program there needs, from the stack, the
# nft packages or this machine; the dynamic loader where the programs ask.
libs() {
  local f
  for f in "$ROOT"/usr/sbin/* "$ROOT"/usr/bin/* "$ROOT"/usr/lib/*.so* "$ROOT"/usr/lib/ucode/*.so "$ROOT/bin/opkg"; do
    [ -f "$f" ] && [ ! -L "$f" ] || continue
    LD_LIBRARY_PATH=$DIR/stack/root/usr/lib:$DIR/nft/usr/lib/x86_64-linux-gnu:$DIR/nft/lib/x86_64-linux-gnu \
      ldd "$f" 2>/dev/null | sed -n 's/.*=> \(\/[^ ]*\) .*/\1/p'
  done | sort -u
}
for lib in $(libs); do
  case $lib in "$DIR/stack/root/usr/lib/"*) continue ;; esac
  cp -L "$lib" "$ROOT/usr/lib/$(basename "$lib")"
done
mkdir -p "$ROOT/lib64"
cp -L /lib64/ld-linux-x86-64.so.2 "$ROOT/lib64/ld-linux-x86-64.so.2"
missing=$(for f in "$ROOT"/usr/sbin/* "$ROOT"/usr/bin/* "$ROOT/bin/opkg"; do
  [ -L "$f" ] || LD_LIBRARY_PATH=$ROOT/usr/lib ldd "$f" 2>/dev/null | grep 'not found'
done | sort -u)
[ -z "$missing" ] || fail2 "libraries missing from the root: $missing"

# OpenWrt's base-files and procd's and uci's scripts.
BF=$OW/base-files/files
cp -a "$BF/etc/." "$ROOT/etc/"
cp -a "$BF/lib/." "$ROOT/lib/"
cp -a "$BF/sbin/." "$ROOT/sbin/"
install -m 0644 "$OW/system/procd/files/procd.sh" "$ROOT/lib/functions/procd.sh"
install -m 0755 "$OW/system/procd/files/reload_config" "$ROOT/sbin/reload_config"
install -m 0755 "$OW/system/procd/files/service" "$ROOT/sbin/service"
install -m 0644 "$OW/system/procd/files/hotplug.json" "$ROOT/etc/hotplug.json"
install -m 0644 "$OW/system/procd/files/hotplug-preinit.json" "$ROOT/etc/hotplug-preinit.json"
install -D -m 0644 "$OW/system/uci/files/lib/config/uci.sh" "$ROOT/lib/config/uci.sh"
install -m 0755 "$OW/utils/busybox/files/sysntpd" "$ROOT/etc/init.d/sysntpd"
# logd's service, which OpenWrt's ubox package installs: none is among
# the files, so the machine has its own.
install -m 0755 "$HERE/guest/log.init" "$ROOT/etc/init.d/log"
install -m 0755 "$OW/utils/busybox/files/ntpd-hotplug" "$ROOT/usr/sbin/ntpd-hotplug"
# rpcd's service and config, as OpenWrt's rpcd package installs them.
install -m 0755 "$OW/system/rpcd/files/rpcd.init" "$ROOT/etc/init.d/rpcd"
install -m 0600 "$OW/system/rpcd/files/rpcd.config" "$ROOT/etc/config/rpcd"
mkdir -p "$ROOT/usr/share/libubox"
tar -xzOf "$SHARED/openwrt/src/libubox.tar.gz" libubox/sh/jshn.sh >"$ROOT/usr/share/libubox/jshn.sh"
# fw4, from its source archive's root/.
tar -C "$RUN" -xzf "$SHARED/openwrt/src/firewall4.tar.gz" firewall4/root
cp -a "$RUN/firewall4/root/." "$ROOT/"
rm -rf "$RUN/firewall4"
# The changes this root needs, each a patch with its reason.
for p in "$HERE"/patches/*.patch; do
  patch -s -d "$ROOT" -p1 <"$p" || fail2 "$(basename "$p") does not apply"
done

# What OpenWrt's image holds besides: inittab, protocols, users, the links to /tmp,
# a zoneinfo package's two zones, the system's and firewall's config, the
# modules and the list kmodloader loads.
cp "$HERE/guest/inittab" "$ROOT/etc/inittab"
cp "$HERE/guest/protocols" "$ROOT/etc/protocols"
printf 'root:x:0:0:root:/root:/bin/ash\nubus:x:81:81:ubus:/var/run/ubus:/bin/false\n' >"$ROOT/etc/passwd"
printf 'root:x:0:\nubus:x:81:\n' >"$ROOT/etc/group"
ln -sf /tmp/TZ "$ROOT/etc/TZ"
ln -sf /tmp/localtime "$ROOT/etc/localtime"
for z in America/New_York Europe/Berlin; do
  install -D -m 0644 "/usr/share/zoneinfo/$z" "$ROOT/usr/share/zoneinfo/$z"
done
cp "$HERE/guest/system.config" "$ROOT/etc/config/system"
cp "$HERE/guest/firewall.config" "$ROOT/etc/config/firewall"
mkdir -p "$ROOT/lib/modules/$KVER"
cp "$DIR"/modules/*.ko "$ROOT/lib/modules/$KVER/"
sed 's/^dummy$/dummy numdummies=1/' "$DIR/modules/load-order" >"$ROOT/etc/modules.d/10-vm-openwrt"
# The services enabled as in an image (rc.common's own enable).
for s in "$ROOT"/etc/init.d/*; do
  (cd "$ROOT" && IPKG_INSTROOT=$ROOT bash "$ROOT/etc/rc.common" "$s" enable) 2>/dev/null
done
# The packages, and the scenarios.
mkdir -p "$ROOT/var-pkg"
cp "$IPK" "$SIM_IPK" "$ROOT/var-pkg/"
printf 'dest root /\nlists_dir ext /var/opkg-lists\narch all 1\narch noarch 1\narch x86_64 10\n' >"$ROOT/etc/opkg.conf"
install -m 0755 "$HERE/guest/scenarios.sh" "$ROOT/etc/scenarios.sh"
[ -z "$EXTRA" ] || install -m 0755 "$EXTRA" "$ROOT/etc/scenarios-extra.sh"

# An image made before the clock the machine starts at: sysfixtime
# would otherwise step the clock to the newest file in /etc.
find "$ROOT" -exec touch -h -d '2026-10-01 00:00:00 UTC' {} +
(cd "$ROOT" && find . | "$DIR/busybox" cpio -o -H newc 2>/dev/null) >"$RUN/initrd.cpio" || fail2 "cpio failed"
LOG=$RUN/console.log
# Shortly before New York's autumn change, 2026-11-01 06:00 UTC.
CLOCK=2026-11-01T05:58:30
HOST_TZ_BEFORE=$("$HOST_READTZ" | cut -d' ' -f1)
timeout -k 5 900 qemu-system-x86_64 -machine pc -cpu qemu64 -accel tcg -m 512 -smp 1 \
  -nodefaults -nographic -no-reboot -monitor none -serial "file:$LOG" \
  -kernel "$KIMG" -initrd "$RUN/initrd.cpio" \
  -append "console=ttyS0 panic=-1 quiet rdinit=/sbin/init" \
  -rtc "base=$CLOCK,clock=host" </dev/null >"$RUN/qemu.out" 2>&1
QRC=$?
HOST_TZ_AFTER=$("$HOST_READTZ" | cut -d' ' -f1)
tr -d '\r' <"$LOG" | grep -a -E '^(RESULT|LOG\||EXTRA\|)' >"$RUN/results.txt"
get() { sed -n "s/^RESULT $1=//p" "$RUN/results.txt" | tail -1; }
grep '^LOG|' "$RUN/results.txt"
[ "$(get done)" = 1 ] || { tail -n 40 "$LOG"; fail2 "the guest did not finish (qemu exit $QRC); console $LOG"; }
FAILS=0
check() {
  if [ "$2" = 0 ]; then echo "vm-openwrt: check ok:   $1"; else echo "vm-openwrt: check FAIL: $1"; FAILS=$((FAILS + 1)); fi
}
check "this host's kernel zone unchanged ($HOST_TZ_BEFORE -> $HOST_TZ_AFTER)" "$([ "$HOST_TZ_BEFORE" = "$HOST_TZ_AFTER" ]; echo $?)"
. "$HERE/checks.sh"
# The outside scenario's lines, as it wrote them; a "check FAIL" among
# them fails the run.
sed -n 's/^EXTRA|/vm-openwrt: extra: /p' "$RUN/results.txt"
FAILS=$((FAILS + $(grep -c '^EXTRA|check FAIL' "$RUN/results.txt")))
echo "vm-openwrt: machine $ARCH, kernel $(cat "$DIR/kernel/version"), procd as PID 1 ($(get pid1))"
echo "vm-openwrt: verdict=$([ $FAILS = 0 ] && echo PASS || echo FAIL)"
[ $FAILS = 0 ] || exit 1
rm -rf "$ROOT" "$RUN/initrd.cpio"

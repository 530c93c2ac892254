#!/bin/bash
# SPDX-License-Identifier: MIT
# make-base.sh [--force]: builds, once, what run.sh boots, cached under
# $CORVEL_SD_DIR (default /tmp/corvel-sd):
#
#   base/root/        Debian 12 (bookworm) root made by mmdebstrap (variant
#                     minbase + systemd, systemd-sysv, udev, kmod, dbus, tzdata,
#                     e2fsprogs, linux-image-amd64, initramfs-tools; dosfstools,
#                     mtools, iptables, nftables, iputils-ping for the kernel's
#                     other users of its zone), units the test does not need
#                     masked, no machine-id (run.sh writes one per run),
#                     journal volatile. The corvel package is NOT
#                     in it: run.sh installs it offline in a copy, per run.
#   kernel/vmlinuz    the root's /boot/vmlinuz-VER (Debian's kernel, built into
#                     the root by mmdebstrap; nothing is installed on this host)
#   kernel/vmlinux    the same kernel uncompressed (PVH entry: faster under TCG)
#   kernel/initrd.img the root's /boot/initrd.img-VER (initramfs-tools,
#                     MODULES=list: virtio_pci, virtio_blk, ext4)
#   kernel/version    VER
#   helpers/readtz    static: kernel zone and both clocks (guest/readtz.c)
#   helpers/pacct     static: process accounting on, and its records read
#   helpers/tzwatch   static: logs every change of the kernel zone (guest/tzwatch.c)
#   helpers/rtcsync   static: the NTP sync status (adjtimex) and the RTC (guest/rtcsync.c)
#   helpers/stampat   static: writes a file at an exact instant (guest/stampat.c)
#   base/stamp        what the base was made from (rebuilt when it changes)
#
# Environment: CORVEL_SD_DIR. Needs mmdebstrap, gcc, xz, readelf. Run as root.
# SAFETY: the kernel and initramfs-tools are installed only INSIDE the
# mmdebstrap directory (never on this host); no hook runs a program of the
# project; apt uses this machine's sources (/etc/apt/sources.list.d/debian.sources).
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
DIR=${CORVEL_SD_DIR:-/tmp/corvel-sd}
FORCE=0
[ "${1:-}" = --force ] && FORCE=1
die() { echo "make-base: $*" >&2; exit 1; }
[ "$(id -u)" = 0 ] || die "must run as root"
for t in mmdebstrap gcc xz readelf flock; do command -v $t >/dev/null || die "missing tool: $t"; done

SOURCES=/etc/apt/sources.list.d/debian.sources
[ -r "$SOURCES" ] || die "no $SOURCES (this machine's apt sources) to reuse"
PKGS=systemd,systemd-sysv,udev,kmod,dbus,tzdata,e2fsprogs,linux-image-amd64,initramfs-tools
# the kernel's other users of its zone field, for scenarios that look at them:
# FAT (mkfs.vfat, mtools), netfilter (iptables -m time, nft meta day), ping
PKGS=$PKGS,dosfstools,mtools,iptables,nftables,iputils-ping
# what the package depends on beyond the C library
PKGS=$PKGS,ucf
# Units nothing here needs (or that would only slow the boot or take the console).
MASK="getty@.service serial-getty@.service console-getty.service apt-daily.timer apt-daily-upgrade.timer
  dpkg-db-backup.timer e2scrub_all.timer e2scrub_reap.service fstrim.timer systemd-timesyncd.service
  systemd-tmpfiles-clean.timer logrotate.timer man-db.timer"
WANT="v4 suite=bookworm variant=minbase pkgs=$PKGS mask=$(echo $MASK) sources=$(sha256sum < "$SOURCES" | cut -c1-16)"

mkdir -p "$DIR"
exec 9>"$DIR/.make-base.lock"
flock 9

build_helpers() {
  mkdir -p "$DIR/helpers"
  local src
  for h in readtz pacct tzwatch rtcsync stampat; do
    src=$HERE/guest/$h.c
    [ $h = readtz ] && src=$HERE/guest/readtz.c
    if [ $FORCE = 1 ] || [ ! -x "$DIR/helpers/$h" ] || [ "$src" -nt "$DIR/helpers/$h" ]; then
      gcc -static -O2 -Wall -Wextra -o "$DIR/helpers/$h" "$src" || die "cannot build $h"
    fi
  done
}

if [ $FORCE = 0 ] && [ -d "$DIR/base/root/etc" ] && [ "$(cat "$DIR/base/stamp" 2>/dev/null)" = "$WANT" ] &&
   [ -s "$DIR/kernel/initrd.img" ] && [ -s "$DIR/kernel/vmlinuz" ]; then
  build_helpers
  echo "make-base: cached: $DIR/base/root, kernel $(cat "$DIR/kernel/version")"
  exit 0
fi

rm -rf "$DIR/base" "$DIR/kernel"
mkdir -p "$DIR/base" "$DIR/kernel"
LOG=$DIR/base/mmdebstrap.log
T0=$(date +%s)
echo "make-base: building the bookworm root with mmdebstrap (log $LOG); a few minutes" >&2
masks=""
for u in $MASK; do masks="$masks ln -sf /dev/null \"\$1/etc/systemd/system/$u\";"; done
# Hooks:
#  setup: initramfs-tools with only the modules listed (small initrd, fast
#    to load under TCG), no resume device to wait for;
#  customize: the list (virtio_pci, virtio_blk, ext4), the initrd rebuilt
#    with it; hostname; fstab; masks; journal in /run; no machine-id.
if ! mmdebstrap --variant=minbase --include="$PKGS" \
    --dpkgopt='path-exclude=/usr/share/man/*' \
    --dpkgopt='path-exclude=/usr/share/locale/*' --dpkgopt='path-include=/usr/share/locale/locale.alias' \
    --dpkgopt='path-exclude=/usr/share/doc/*' --dpkgopt='path-include=/usr/share/doc/*/copyright' \
    --dpkgopt='path-exclude=/usr/share/info/*' \
    --setup-hook='mkdir -p "$1/etc/initramfs-tools/conf.d" && printf "MODULES=list\nRESUME=none\n" > "$1/etc/initramfs-tools/conf.d/corvel-sd"' \
    --customize-hook='printf "virtio_pci\nvirtio_blk\next4\n" >> "$1/etc/initramfs-tools/modules" && chroot "$1" update-initramfs -u -k all' \
    --customize-hook='echo sdguest > "$1/etc/hostname"; printf "127.0.0.1 localhost\n127.0.1.1 sdguest\n::1 localhost\n" > "$1/etc/hosts"' \
    --customize-hook='printf "/dev/vda / ext4 rw,relatime 0 0\n" > "$1/etc/fstab"' \
    --customize-hook="$masks" \
    --customize-hook='mkdir -p "$1/etc/systemd/journald.conf.d" && printf "[Journal]\nStorage=volatile\n" > "$1/etc/systemd/journald.conf.d/corvel-sd.conf"' \
    --customize-hook='rm -f "$1/etc/machine-id" "$1/var/lib/dbus/machine-id"; : > "$1/etc/machine-id"' \
    --format=directory bookworm "$DIR/base/root.part" "$SOURCES" >"$LOG" 2>&1; then
  tail -30 "$LOG" >&2
  die "mmdebstrap failed (log $LOG)"
fi
mv "$DIR/base/root.part" "$DIR/base/root"
ROOT=$DIR/base/root
KVER=$(ls "$ROOT/lib/modules" | head -1)
[ -n "$KVER" ] && [ -s "$ROOT/boot/vmlinuz-$KVER" ] && [ -s "$ROOT/boot/initrd.img-$KVER" ] ||
  die "no kernel/initrd in the root (see $LOG)"
cp "$ROOT/boot/vmlinuz-$KVER" "$DIR/kernel/vmlinuz"
cp "$ROOT/boot/initrd.img-$KVER" "$DIR/kernel/initrd.img"
echo "$KVER" > "$DIR/kernel/version"
dpkg-query --admindir="$ROOT/var/lib/dpkg" -W -f='${Package} ${Version}\n' "linux-image-$KVER" systemd > "$DIR/kernel/packages"
# The same kernel uncompressed (ELF vmlinux inside the bzImage, an xz stream
# in Debian's kernel): qemu boots it through its PVH entry.
off=$(LC_ALL=C grep -obUaP '\xfd7zXZ\x00' "$DIR/kernel/vmlinuz" | head -1 | cut -d: -f1 || true)
if [ -n "$off" ]; then
  tail -c +$((off + 1)) "$DIR/kernel/vmlinuz" | xz -dc --single-stream > "$DIR/kernel/vmlinux.tmp" 2>/dev/null || true
  if readelf -n "$DIR/kernel/vmlinux.tmp" 2>/dev/null | grep 'note type: (0x00000012)' >/dev/null; then
    mv "$DIR/kernel/vmlinux.tmp" "$DIR/kernel/vmlinux"
  fi
  rm -f "$DIR/kernel/vmlinux.tmp"
fi
# Files the hooks made carry this host's date: dated back, so that no file
# of the guest lies in the future of the guest clocks used here (2026).
find "$ROOT" -xdev -newermt '2026-01-01 00:00:00 UTC' -exec touch -h -d '2026-01-01 00:00:00 UTC' {} + 2>/dev/null || true
echo "$WANT" > "$DIR/base/stamp"
build_helpers
echo "make-base: done in $(( $(date +%s) - T0 )) s: root $(du -sh "$ROOT" | cut -f1), kernel $KVER, initrd $(du -h "$DIR/kernel/initrd.img" | cut -f1)" >&2
echo "make-base: cached: $DIR/base/root, kernel $KVER"

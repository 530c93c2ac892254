#!/bin/bash
# SPDX-License-Identifier: MIT
# make-base.sh DIR sysvinit|openrc: builds, once, what run.sh boots, under
# DIR/INIT (reused while its recipe and this machine's apt sources stay the
# same; a lock keeps two builds of one DIR apart):
#
#   root/             Debian 12 (bookworm) made by mmdebstrap, variant
#                     minbase: sysvinit-core as PID 1 with sysv-rc
#                     (sysvinit) or openrc (openrc), initscripts, udev and
#                     util-linux-extra (whose hwclock-set, run by udev,
#                     calls hwclock --systz at boot, as on any such
#                     machine), kmod, tzdata, procps, dosfstools, mtools,
#                     ucf, Debian's kernel and initramfs-tools. No systemd.
#                     No getty, no man pages or docs.
#   kernel/vmlinuz, kernel/initrd.img (MODULES=list: virtio_pci, virtio_blk,
#                     ext4), kernel/version
#   helpers/readtz, helpers/tzwatch: static, from ../vm-systemd/guest
#
# The package is not in it: run.sh installs it in a copy, per run.
# SAFETY: the kernel is installed only inside the mmdebstrap directory, never
# on this host; apt uses this machine's sources.
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
die() {
  echo "make-base: $*" >&2
  exit 2
}
[ $# = 2 ] || die "usage: make-base.sh DIR sysvinit|openrc"
DIR=$1/$2
case $2 in
  sysvinit) RC=sysv-rc ;;
  openrc) RC=openrc ;;
  *) die "usage: make-base.sh DIR sysvinit|openrc" ;;
esac
[ "$(id -u)" = 0 ] || die "must run as root"
for t in mmdebstrap gcc flock; do command -v $t >/dev/null || die "missing tool: $t"; done
SOURCES=/etc/apt/sources.list.d/debian.sources
[ -r "$SOURCES" ] || die "no $SOURCES (this machine's apt sources) to reuse"

PKGS=sysvinit-core,$RC,initscripts,udev,util-linux-extra,kmod,tzdata,procps,e2fsprogs
PKGS=$PKGS,linux-image-amd64,initramfs-tools,dosfstools,mtools,ucf,init-system-helpers
WANT="v2 suite=bookworm variant=minbase pkgs=$PKGS sources=$(sha256sum <"$SOURCES" | cut -c1-16)"

mkdir -p "$DIR"
exec 9>"$DIR/.lock"
flock 9

build_helpers() {
  mkdir -p "$DIR/helpers"
  for h in readtz tzwatch; do
    if [ ! -x "$DIR/helpers/$h" ] || [ "$HERE/../vm-systemd/guest/$h.c" -nt "$DIR/helpers/$h" ]; then
      gcc -static -O2 -Wall -Wextra -o "$DIR/helpers/$h" "$HERE/../vm-systemd/guest/$h.c" || die "cannot build $h"
    fi
  done
}

if [ -d "$DIR/root/etc" ] && [ "$(cat "$DIR/stamp" 2>/dev/null)" = "$WANT" ] && [ -s "$DIR/kernel/initrd.img" ]; then
  build_helpers
  echo "make-base: cached: $DIR/root, kernel $(cat "$DIR/kernel/version")"
  exit 0
fi

rm -rf "$DIR/root" "$DIR/root.part" "$DIR/kernel" "$DIR/stamp"
mkdir -p "$DIR/kernel"
LOG=$DIR/mmdebstrap.log
T0=$(date +%s)
echo "make-base: building the bookworm root for $2 with mmdebstrap (log $LOG)" >&2
# Hooks: a small initrd (only the modules listed, no resume device); the
# hostname, fstab; no getty (no terminal here); the machine-id left empty.
if ! mmdebstrap --variant=minbase --include="$PKGS" \
  --dpkgopt='path-exclude=/usr/share/man/*' \
  --dpkgopt='path-exclude=/usr/share/locale/*' --dpkgopt='path-include=/usr/share/locale/locale.alias' \
  --dpkgopt='path-exclude=/usr/share/doc/*' --dpkgopt='path-include=/usr/share/doc/*/copyright' \
  --dpkgopt='path-exclude=/usr/share/info/*' \
  --setup-hook='mkdir -p "$1/etc/initramfs-tools/conf.d" && printf "MODULES=list\nRESUME=none\n" > "$1/etc/initramfs-tools/conf.d/vmtest"' \
  --customize-hook='printf "virtio_pci\nvirtio_blk\next4\n" >> "$1/etc/initramfs-tools/modules" && chroot "$1" update-initramfs -u -k all' \
  --customize-hook='echo svguest > "$1/etc/hostname"; printf "127.0.0.1 localhost\n127.0.1.1 svguest\n" > "$1/etc/hosts"' \
  --customize-hook='printf "/dev/vda / ext4 rw,relatime 0 1\n" > "$1/etc/fstab"' \
  --customize-hook='sed -i "/getty/s/^/#/" "$1/etc/inittab"' \
  --customize-hook='rm -f "$1/etc/machine-id"; : > "$1/etc/machine-id"' \
  --format=directory bookworm "$DIR/root.part" "$SOURCES" >"$LOG" 2>&1; then
  tail -30 "$LOG" >&2
  die "mmdebstrap failed (log $LOG)"
fi
ROOT=$DIR/root.part
[ ! -e "$ROOT/lib/systemd/systemd" ] || die "systemd came into the $2 root"
KVER=$(ls "$ROOT/lib/modules" | head -1)
[ -n "$KVER" ] && [ -s "$ROOT/boot/vmlinuz-$KVER" ] && [ -s "$ROOT/boot/initrd.img-$KVER" ] ||
  die "no kernel or initrd in the root (see $LOG)"
cp "$ROOT/boot/vmlinuz-$KVER" "$DIR/kernel/vmlinuz"
cp "$ROOT/boot/initrd.img-$KVER" "$DIR/kernel/initrd.img"
echo "$KVER" >"$DIR/kernel/version"
# Nothing in the guest lies in the future of its clocks (2026).
find "$ROOT" -xdev -newermt '2026-01-01 00:00:00 UTC' -exec touch -h -d '2026-01-01 00:00:00 UTC' {} + 2>/dev/null || true
mv "$ROOT" "$DIR/root"
echo "$WANT" >"$DIR/stamp"
build_helpers
echo "make-base: done in $(($(date +%s) - T0)) s: root $(du -sh "$DIR/root" | cut -f1), kernel $KVER" >&2
echo "make-base: cached: $DIR/root, kernel $KVER"

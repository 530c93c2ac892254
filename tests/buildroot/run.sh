#!/bin/bash
# SPDX-License-Identifier: MIT
# run.sh: the Buildroot package in a Buildroot image. Unpacks Buildroot from
# ../shared/buildroot/buildroot.tar.gz beside the tree (or the archive that
# CORVEL_BUILDROOT_ARCHIVE names) into a work directory, builds a small ARM
# image with the tree's external tree (buildroot/): BusyBox init, corvel,
# dosfstools' mkfs.vfat, as an initramfs. The toolchain is Debian's
# arm-linux-gnueabihf cross compiler behind toolchain-wrapper.sh; the host
# tools' and BusyBox's sources are Debian's source packages (apt-get source,
# used through <PKG>_OVERRIDE_SRCDIR in local.mk); host-fakeroot is the
# stand-in in fakeroot/, which runs Debian's fakeroot. Boots the image on
# qemu-system-arm -M virt with Debian's armmp kernel (apt-get download),
# the clock at 05:58 UTC on the day of New York's autumn change, /etc/TZ
# New York's POSIX value; S99check is the guest's side.
# Checks: check-package clean on the external tree; nothing downloaded but
# Debian's packages (Buildroot's download directory stays empty); the
# image holds the S-numbered init script, executable, and nothing of
# systemd; the zone right at boot (240), kept by the resident process,
# which --status says; a FAT file stamped in summer time; the zone 300 at
# the change, 0 to 20 ms after it; a FAT file stamped in winter time after
# it; this host's kernel zone unchanged.
# Work directory: CORVEL_BUILDROOT_WORK (default build-buildroot in the
# tree); the Debian sources, kernel and Buildroot output there are reused
# by the next run. Each run's files are in a runs/ directory of its own.
# Prints a line per check; the last line is verdict=PASS or verdict=FAIL.
# Exit 0 all held, 1 a check failed, 2 harness.
#
# SAFETY: corvel runs only inside the emulated machine. This host's kernel
# zone is read before and after, and checked unchanged.
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
SRC=$(cd "$HERE/../.." && pwd)
WORK=${CORVEL_BUILDROOT_WORK:-$SRC/build-buildroot}
ARCHIVE=${CORVEL_BUILDROOT_ARCHIVE:-$SRC/../shared/buildroot/buildroot.tar.gz}
TRIPLET=arm-linux-gnueabihf
# Jobs of each package's build; 0 is one more than the CPUs.
JOBS=${CORVEL_BUILDROOT_JOBS:-0}
fail2() {
  echo "buildroot: harness error: $*"
  echo "verdict=FAIL"
  exit 2
}
for tool in $TRIPLET-gcc $TRIPLET-g++ qemu-system-arm apt-get dpkg-source dpkg-deb rsync \
  /usr/bin/fakeroot cpio make cmake gcc g++ patch perl unzip bc file wget; do
  command -v "$tool" >/dev/null || fail2 "missing $tool (see HACKING.md, Buildroot)"
done
[ -f "$ARCHIVE" ] || fail2 "no Buildroot archive at $ARCHIVE"
mkdir -p "$WORK/runs" "$WORK/dl" || fail2 "cannot make $WORK"
RUN=$(mktemp -d "$WORK/runs/run.XXXXXX") || fail2 "cannot make a run directory"
FAILS=0
check() {
  if [ "$2" = 0 ]; then
    echo "buildroot: check ok:   $1"
  else
    echo "buildroot: check FAIL: $1"
    FAILS=$((FAILS + 1))
  fi
}

# Buildroot, unpacked afresh when the archive changed.
BR=$WORK/buildroot
sum=$(sha256sum "$ARCHIVE" | cut -d' ' -f1)
if [ "$(cat "$BR/.archive" 2>/dev/null)" != "$sum" ]; then
  rm -rf "$BR"
  mkdir -p "$BR" || fail2 "cannot make $BR"
  tar -xzf "$ARCHIVE" -C "$BR" --strip-components=1 || fail2 "cannot unpack $ARCHIVE"
  echo "$sum" >"$BR/.archive"
fi

# check-package on the external tree, as Buildroot's own tree is checked.
# Its python3 is Debian's, which has python3-magic.
(cd "$SRC/buildroot" && /usr/bin/python3 "$BR/utils/check-package" -b external.desc external.mk Config.in \
  package/corvel/*) >"$RUN/check-package.out" 2>&1
cp_rc=$?
sed 's/^/check-package| /' "$RUN/check-package.out"
check "utils/check-package clean on buildroot/ (exit $cp_rc, $(sed -n 's/ warnings generated//p' "$RUN/check-package.out") warnings)" \
  "$(
    [ "$cp_rc" = 0 ] && grep -q '^0 warnings generated' "$RUN/check-package.out"
    echo $?
  )"

# The package's version is the project's.
project_version=$(sed -n 's/^project(corvel VERSION \([^ ]*\) .*/\1/p' "$SRC/CMakeLists.txt")
package_version=$(sed -n 's/^CORVEL_VERSION = //p' "$SRC/buildroot/package/corvel/corvel.mk")
check "the package's version is the project's ($package_version, $project_version)" \
  "$(
    [ -n "$project_version" ] && [ "$package_version" = "$project_version" ]
    echo $?
  )"

# The preset enables units that the tree installs, those the Debian package
# enables.
preset=$SRC/buildroot/package/corvel/80-corvel.preset
preset_units=$(sed -n 's/^enable //p' "$preset" | sort | tr '\n' ' ')
debian_units=$(sed -n '/^override_dh_installsystemd:/,/^$/p' "$SRC/debian/rules" |
  grep -o 'corvel[a-z-]*\.\(service\|timer\|path\)' | sort -u | tr '\n' ' ')
missing=$(for u in $preset_units; do [ -f "$SRC/packaging/$u" ] || [ -f "$SRC/packaging/$u.in" ] || printf '%s ' "$u"; done)
check "the systemd preset enables what the Debian package enables, units of the tree (missing: ${missing:-none}): $preset_units" \
  "$(
    [ -n "$preset_units" ] && [ -z "$missing" ] && [ "$preset_units" = "$debian_units" ]
    echo $?
  )"

# Debian's source packages for what Buildroot would download: Buildroot's
# name, then Debian's source package.
SOURCES="acl:acl attr:attr autoconf:autoconf automake:automake-1.16 busybox:busybox
	dosfstools:dosfstools libtool:libtool m4:m4 patchelf:patchelf pkgconf:pkgconf tar:tar"
mkdir -p "$WORK/sources"
LOCAL_MK=$RUN/local.mk
{
  echo "# Written by tests/buildroot/run.sh: sources from Debian's source packages."
  echo "FAKEROOT_OVERRIDE_SRCDIR = $HERE/fakeroot"
  # The stand-in has no configure.ac to regenerate.
  echo "HOST_FAKEROOT_AUTORECONF = NO"
  # Debian's patchelf source is the upstream repository's, without configure.
  echo "HOST_PATCHELF_AUTORECONF = YES"
} >"$LOCAL_MK"
for pair in $SOURCES; do
  br=${pair%%:*} deb=${pair#*:}
  dir=$WORK/sources/$deb
  if [ ! -f "$dir/.done" ]; then
    rm -rf "$dir" && mkdir -p "$dir"
    (cd "$dir" && apt-get -q -o APT::Sandbox::User=root source "$deb") >"$dir.log" 2>&1 ||
      fail2 "apt-get source $deb failed (deb-src in the apt sources? see $dir.log)"
    # Debian's patches leave the files they touch newer than the
    # configure scripts made from them, so that make would run the
    # autotools again, which the host need not have: one time for all.
    now=$(date +%s)
    find "$dir" -exec touch -h -d "@$now" {} +
    touch "$dir/.done"
  fi
  tree=$(find "$dir" -mindepth 1 -maxdepth 1 -type d | head -1)
  [ -n "$tree" ] || fail2 "no source tree in $dir"
  echo "$(echo "$br" | tr 'a-z-' 'A-Z_')_OVERRIDE_SRCDIR = $tree" >>"$LOCAL_MK"
done

# Debian's armmp kernel, and the modules of a FAT file system on a loop
# device (built as modules there), unpacked from the .deb, never installed.
K=$WORK/kernel
if [ ! -s "$K/vmlinuz" ]; then
  rm -rf "$K" && mkdir -p "$K/debs" "$K/modules"
  kpkg=$(apt-cache depends linux-image-armmp:armhf | awk '/Depends: linux-image-[0-9]/{print $2; exit}')
  [ -n "$kpkg" ] || fail2 "no kernel behind linux-image-armmp:armhf (dpkg --add-architecture armhf && apt-get update)"
  (cd "$K/debs" && apt-get -q -o APT::Sandbox::User=root download "$kpkg") >"$K/download.log" 2>&1 ||
    fail2 "apt-get download $kpkg failed (see $K/download.log)"
  dpkg-deb -x "$K"/debs/*.deb "$K/x" || fail2 "cannot unpack the kernel package"
  for m in fat vfat nls_cp437 nls_ascii loop; do
    ko=$(find "$K/x/lib/modules" -name "$m.ko" | head -1)
    [ -n "$ko" ] || fail2 "no $m.ko in $kpkg"
    cp "$ko" "$K/modules/" && echo "$m" >>"$K/modules/load-order"
  done
  echo "${kpkg%:*}" >"$K/package"
  cp "$K"/x/boot/vmlinuz-* "$K/vmlinuz" || fail2 "no kernel image in $kpkg"
  rm -rf "$K/x"
fi

# The toolchain: Debian's compiler behind the wrapper, and a copy of its
# sysroot in the layout Buildroot expects. The C library's linker scripts
# name Debian's paths; in the copy they name the sysroot's own.
T=$WORK/toolchain
if [ ! -f "$T/.done" ]; then
  rm -rf "$T"
  mkdir -p "$T/bin" "$T/sysroot/usr" || fail2 "cannot make $T"
  cp -a /usr/$TRIPLET/include /usr/$TRIPLET/lib "$T/sysroot/usr/" || fail2 "cannot copy /usr/$TRIPLET"
  ln -s usr/lib "$T/sysroot/lib"
  grep -l -s '^GROUP' "$T"/sysroot/usr/lib/*.so | while read -r script; do
    sed -i "s|/usr/$TRIPLET/lib/|/usr/lib/|g" "$script"
  done
  for tool in /usr/bin/"$TRIPLET"-*; do
    name=$(basename "$tool")
    case $name in
    "$TRIPLET-gcc" | "$TRIPLET-g++" | "$TRIPLET-cpp") ln -s "$HERE/toolchain-wrapper.sh" "$T/bin/$name" ;;
    *) ln -s "$tool" "$T/bin/$name" ;;
    esac
  done
  touch "$T/.done"
fi

# What the image takes besides Buildroot's packages: /etc/TZ as a device
# keeps it, the guest's side of the test and its helpers.
OV=$RUN/overlay
mkdir -p "$OV/etc/init.d" "$OV/usr/bin" "$OV/lib/modules/corvel-test"
echo 'EST5EDT,M3.2.0,M11.1.0' >"$OV/etc/TZ"
install -m 0755 "$HERE/S99check" "$OV/etc/init.d/S99check"
cp "$K"/modules/* "$OV/lib/modules/corvel-test/"
for h in readtz tzwatch; do
  $TRIPLET-gcc -static -O2 -o "$OV/usr/bin/$h" "$SRC/tests/vm-systemd/guest/$h.c" ||
    fail2 "cannot build $h for ARM"
done
gcc -O2 -o "$RUN/readtz" "$SRC/tests/vm-systemd/guest/readtz.c" || fail2 "cannot build readtz"

OUT=$WORK/output
mkdir -p "$OUT"
cat >"$RUN/defconfig" <<EOF
BR2_arm=y
BR2_cortex_a7=y
BR2_ARM_EABIHF=y
BR2_ARM_FPU_VFPV4=y
BR2_DL_DIR="$WORK/dl"
BR2_BACKUP_SITE=""
BR2_PACKAGE_OVERRIDE_FILE="$LOCAL_MK"
BR2_TOOLCHAIN_EXTERNAL=y
BR2_TOOLCHAIN_EXTERNAL_CUSTOM=y
BR2_TOOLCHAIN_EXTERNAL_PREINSTALLED=y
BR2_TOOLCHAIN_EXTERNAL_PATH="$T"
BR2_TOOLCHAIN_EXTERNAL_CUSTOM_PREFIX="$TRIPLET"
BR2_TOOLCHAIN_EXTERNAL_GCC_12=y
BR2_TOOLCHAIN_EXTERNAL_HEADERS_6_1=y
BR2_TOOLCHAIN_EXTERNAL_CUSTOM_GLIBC=y
BR2_TOOLCHAIN_EXTERNAL_CXX=y
BR2_TOOLCHAIN_EXTERNAL_OPENMP=y
# BR2_TOOLCHAIN_EXTERNAL_INET_RPC is not set
BR2_INIT_BUSYBOX=y
BR2_SYSTEM_DHCP=""
BR2_TARGET_GENERIC_GETTY_PORT="ttyAMA0"
BR2_ROOTFS_OVERLAY="$OV"
BR2_PACKAGE_CORVEL=y
BR2_PACKAGE_DOSFSTOOLS=y
BR2_PACKAGE_DOSFSTOOLS_MKFS_FAT=y
BR2_TARGET_ROOTFS_CPIO=y
BR2_JLEVEL=$JOBS
# Its seedrng applet is newer than Debian's BusyBox.
# BR2_PACKAGE_URANDOM_SCRIPTS is not set
# BR2_TARGET_ROOTFS_TAR is not set
EOF
export FORCE_UNSAFE_CONFIGURE=1 # tar's configure, as root
MAKE=(make -C "$BR" O="$OUT" BR2_EXTERNAL="$SRC/buildroot")
start=$(date +%s)
"${MAKE[@]}" BR2_DEFCONFIG="$RUN/defconfig" defconfig >"$RUN/build.log" 2>&1 ||
  {
    tail -20 "$RUN/build.log"
    fail2 "defconfig failed"
  }
# The corvel package again from the tree as it is now.
"${MAKE[@]}" corvel-dirclean >>"$RUN/build.log" 2>&1
"${MAKE[@]}" >>"$RUN/build.log" 2>&1
build_rc=$?
echo "buildroot: image built in $(($(date +%s) - start)) s (exit $build_rc); log $RUN/build.log"
if [ "$build_rc" != 0 ] || [ ! -s "$OUT/images/rootfs.cpio" ]; then
  tail -30 "$RUN/build.log"
  fail2 "the image did not build"
fi
regenerated=$(grep -c -E "missing' (aclocal|autoconf|autoheader|automake|makeinfo)" "$RUN/build.log")
check "no autotools run again on Debian's sources, which the host need not have ($regenerated runs)" \
  "$(
    [ "$regenerated" = 0 ]
    echo $?
  )"
downloads=$(find "$WORK/dl" -type f | wc -l)
check "nothing downloaded but Debian's packages: Buildroot's download directory empty ($downloads files)" \
  "$(
    [ "$downloads" = 0 ]
    echo $?
  )"

CONSOLE=$RUN/console.log
HOST_TZ_BEFORE=$("$RUN/readtz" | cut -d' ' -f1)
timeout -k 5 600 qemu-system-arm -M virt -cpu cortex-a7 -accel tcg -m 256 -smp 1 \
  -nodefaults -nographic -no-reboot -monitor none -serial "file:$CONSOLE" \
  -kernel "$K/vmlinuz" -initrd "$OUT/images/rootfs.cpio" -append "console=ttyAMA0 panic=-1 quiet" \
  -rtc "base=2026-11-01T05:58:00,clock=host" </dev/null >"$RUN/qemu.out" 2>&1
QRC=$?
HOST_TZ_AFTER=$("$RUN/readtz" | cut -d' ' -f1)
tr -d '\r' <"$CONSOLE" | grep -a -E '^(RESULT|STATUS\||LOG\|)' | tee "$RUN/results.txt"
get() { sed -n "s/^RESULT $1=//p" "$RUN/results.txt" | tail -1; }
[ "$(get finished)" = 1 ] || {
  tail -40 "$CONSOLE"
  fail2 "the guest did not finish (qemu exit $QRC); console $CONSOLE"
}
# stamp_offset WRITTEN STAMP OFFSET: the stamp less the local time of the writing
# at OFFSET minutes west; FAT keeps even seconds.
stamp_offset() { echo $(($2 - ($1 - $3 * 60))); }
summer=$(stamp_offset "$(get summer_written)" "$(get summer_stamp)" 240)
winter=$(stamp_offset "$(get winter_written)" "$(get winter_stamp)" 300)
check "this host's kernel zone unchanged ($HOST_TZ_BEFORE -> $HOST_TZ_AFTER)" "$(
  [ "$HOST_TZ_BEFORE" = "$HOST_TZ_AFTER" ]
  echo $?
)"
check "the init script /etc/init.d/S05corvel in the image, executable ($(get init_executable)); scripts: $(get init_scripts)" \
  "$(
    [ "$(get init_executable)" = yes ]
    echo $?
  )"
check "nothing of systemd on a BusyBox target ($(get systemd_files) files), no defaults file for its units ($(get defaults_file))" \
  "$(
    [ "$(get systemd_files)/$(get defaults_file)" = 0/absent ]
    echo $?
  )"
check "the zone right at boot, from /etc/TZ (got $(get zone_boot) at $(get boot_date_utc) UTC), corvel-tz --watch resident ($(get resident))" \
  "$(
    [ "$(get zone_boot)/$(get resident)" = 240/1 ]
    echo $?
  )"
check "corvel-tz --status: exit 0, right, from /etc/TZ, kept by the resident process (exit $(get status_rc); lines $(get status_right) $(get status_source) $(get status_keeper))" \
  "$(
    [ "$(get status_rc)/$(get status_right)$(get status_source)$(get status_keeper)" = 0/111 ]
    echo $?
  )"
check "a FAT file system made with mkfs.vfat and mounted (mkfs $(get mkfs_rc), mount $(get mount_rc), remount tz=UTC $(get remount_rc), modules failed: $(get failed_modules))" \
  "$(
    [ "$(get mkfs_rc)/$(get mount_rc)/$(get remount_rc)/$(get failed_modules)" = 0/0/0/none ]
    echo $?
  )"
check "a FAT file written in summer stamped in New York's summer time (UTC-4): stamp $summer s from it, within 2" \
  "$(
    [ "${summer#-}" -le 2 ]
    echo $?
  )"
check "the change of offset at its instant: 300 $(get autumn_ms) ms after 06:00:00 UTC, 0 to 20 (zones seen: $(get zone_changes))" \
  "$(
    [ "$(get zone_after)" = 300 ] && [ "$(get zone_changes)" = '240 300 ' ] && [ "$(get autumn_ms)" -le 20 ] 2>/dev/null
    echo $?
  )"
check "a FAT file written after the change stamped in winter time (UTC-5): stamp $winter s from it, within 2" \
  "$(
    [ "${winter#-}" -le 2 ]
    echo $?
  )"
check "the zone set at boot and its change in the system log, once each ($(get logged_boot) and $(get logged_change) lines)" \
  "$(
    [ "$(get logged_boot)/$(get logged_change)" = 1/1 ]
    echo $?
  )"
echo "buildroot: kernel $(cat "$K/package"); image $(du -k "$OUT/images/rootfs.cpio" | cut -f1) kB; run $RUN"
if [ $FAILS = 0 ]; then
  rm -rf "$OV"
  echo "verdict=PASS"
  exit 0
fi
echo "verdict=FAIL"
exit 1

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The OpenWrt packages of a static build (the openwrt preset's, in
# PACKAGES-DIR: corvel, and corvel-sim on its own) with the real package managers, OpenWrt's opkg and
# apk-tools 3, each in a test root of its own that holds OpenWrt's own
# maintainer-script functions (functions.sh, rc.common, procd.sh): installed
# (every file in place with its mode; in an offline root the service is
# enabled, as an image needs it, and never started: no ubus call), upgraded to a later release with a changed
# /etc/config/corvel (kept), and removed (nothing left but the changed
# conffile, where the manager keeps it, and the service disabled). On x86-64 the feed's test.sh runs
# in a root where the package is installed.
#   openwrt_packages_test.sh STATIC-DIR ARCH PACKAGES-DIR IPKG-BUILD OPKG-CL APK
set -u
static=$1 arch=$2 packages=$3 ipkg_build=$4 opkg=$(realpath "$5") apk=$(realpath "$6")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/e2e_lib.sh
. "$here/e2e_lib.sh"
version=$(sed -n 's/^PKG_VERSION:=//p' "$here/../openwrt/corvel/Makefile")
release=$(sed -n 's/^PKG_RELEASE:=//p' "$here/../openwrt/corvel/Makefile")
# The upgrade: the next release, made here from the same build.
next=$((release + 1))
ipk1=$packages/corvel_$version-${release}_$arch.ipk apk1=$packages/corvel-$version-r$release.apk
sim_ipk1=$packages/corvel-sim_$version-${release}_$arch.ipk sim_apk1=$packages/corvel-sim-$version-r$release.apk
for p in "$ipk1" "$apk1" "$sim_ipk1" "$sim_apk1"; do
  [ -s "$p" ] || {
    echo "FAIL $p: not built"
    exit 1
  }
done
bash "$here/../openwrt/make-packages.sh" "$static" "$arch" "$tmp/next" "$ipkg_build" "$apk" "$next" \
  >/dev/null || failed "make-packages.sh, release $next"
ipk2=$tmp/next/corvel_$version-${next}_$arch.ipk apk2=$tmp/next/corvel-$version-r$next.apk
sim_ipk2=$tmp/next/corvel-sim_$version-${next}_$arch.ipk sim_apk2=$tmp/next/corvel-sim-$version-r$next.apk

# The files and modes, as the feed's Makefile installs them: corvel's,
# then with corvel-sim's.
corvel_files='600 /etc/config/corvel
644 /etc/hotplug.d/corvel/20-firewall
644 /usr/share/rpcd/acl.d/corvel.json
755 /etc/init.d/corvel
755 /usr/bin/corvel-tz
755 /usr/libexec/rpcd/corvel
755 /usr/sbin/corvel'
expected=$(sort <<<"$corvel_files
755 /usr/bin/corvel-sim")
# The files of root outside the manager's own records and OpenWrt's
# scripts, with their modes.
files() {
  (cd "$1" && find . -type f ! -path './usr/lib/opkg/*' ! -path './lib/apk/*' ! -path './etc/apk/*' \
    ! -path './var/*' ! -path './etc/opkg.conf' ! -path './bin/*' ! -path './lib/functions*' \
    ! -path './etc/rc.common' ! -path './usr/share/libubox/*' -printf '%m /%P\n' | sort)
}
# OpenWrt's files that the maintainer scripts call (default_postinst,
# default_prerm, rc.common's enable and disable), unmodified, from beside
# ipkg-build: base-files, procd's procd.sh, libubox's jshn.sh.
openwrt=$(cd "$(dirname "$ipkg_build")/.." && pwd)
openwrt_scripts() {
  local base=$openwrt/package/base-files/files
  install -D -m 0644 "$base/lib/functions.sh" "$1/lib/functions.sh"
  install -D -m 0644 "$base/lib/functions/service.sh" "$1/lib/functions/service.sh"
  install -D -m 0644 "$openwrt/package/system/procd/files/procd.sh" "$1/lib/functions/procd.sh"
  install -D -m 0755 "$base/etc/rc.common" "$1/etc/rc.common"
  mkdir -p "$1/usr/share/libubox" "$1/etc/rc.d"
  tar -xzOf "$openwrt/../src/libubox.tar.gz" libubox/sh/jshn.sh >"$1/usr/share/libubox/jshn.sh"
}
# Starting a procd service is a ubus call: this one records it.
mkdir -p "$tmp/stubs"
printf '#!/bin/sh\necho "$*" >>%s/ubus.calls\n' "$tmp" >"$tmp/stubs/ubus"
chmod +x "$tmp/stubs/ubus"
export PATH="$tmp/stubs:$PATH"
enabled_link() { readlink "$1/etc/rc.d/S11corvel"; }
# The package manager at work: corvel alone, then corvel-sim beside it,
# their files, the upgrade of both, the removal of both.
check_manager() {
  local name=$1 root=$2 install1=$3 install_sim=$4 install2=$5 remove=$6
  $install1 >"$tmp/$name.out" 2>&1 || failed "$name: install: $(cat "$tmp/$name.out")"
  [ "$(files "$root")" == "$corvel_files" ] || failed "$name: corvel's installed files:
$(files "$root")"
  $install_sim >"$tmp/$name.out" 2>&1 || failed "$name: install corvel-sim: $(cat "$tmp/$name.out")"
  [ "$(files "$root")" == "$expected" ] || failed "$name: installed files with corvel-sim:
$(files "$root")"
  [ "$(enabled_link "$root")" == ../init.d/corvel ] ||
    failed "$name: not enabled in the offline root: $(ls "$root/etc/rc.d")"
  [ ! -s "$tmp/ubus.calls" ] || failed "$name: started from an offline root: ubus $(cat "$tmp/ubus.calls")"
  echo "# changed by the admin" >>"$root/etc/config/corvel"
  $install2 >"$tmp/$name.out" 2>&1 || failed "$name: upgrade: $(cat "$tmp/$name.out")"
  grep -q '^# changed by the admin' "$root/etc/config/corvel" || failed "$name: the changed config was not kept"
  [ "$(enabled_link "$root")" == ../init.d/corvel ] || failed "$name: not enabled after the upgrade"
  [ "$(files "$root" | grep -v '/etc/config/corvel')" == "$(grep -v '/etc/config/corvel' <<<"$expected")" ] ||
    failed "$name: upgraded files:
$(files "$root")"
  $remove >"$tmp/$name.out" 2>&1 || failed "$name: remove: $(cat "$tmp/$name.out")"
  # The changed config, and the manager's copy of the packaged one beside
  # it (corvel-opkg, corvel.apk-new), may stay; nothing else.
  local left
  left=$(files "$root" | grep -vE ' /etc/config/corvel(-opkg|\.apk-new)?$')
  [ -z "$left" ] || failed "$name: left after removal: $left"
  [ -z "$(ls "$root/etc/rc.d")" ] || failed "$name: still enabled after removal: $(ls "$root/etc/rc.d")"
  [ ! -s "$tmp/ubus.calls" ] || failed "$name: a ubus call from an offline root: $(cat "$tmp/ubus.calls")"
  echo "$name: left after removal: $(files "$root" | cut -d' ' -f2 | paste -sd' ')"
}

oroot=$tmp/opkg-root
mkdir -p "$oroot/etc" "$oroot/var/lock" "$oroot/usr/lib/opkg"
openwrt_scripts "$oroot"
printf 'dest root /\narch all 1\narch %s 10\nlists_dir ext /var/opkg-lists\n' "$arch" >"$oroot/etc/opkg.conf"
# As OpenWrt's image build installs into an offline root: the scripts run
# (--force-postinstall) and find the root in IPKG_INSTROOT.
o="env IPKG_INSTROOT=$oroot $opkg --offline-root $oroot --conf $oroot/etc/opkg.conf --force-postinstall"
check_manager opkg "$oroot" "$o install $ipk1" "$o install $sim_ipk1" "$o install $ipk2 $sim_ipk2" \
  "$o remove corvel corvel-sim"
[ "$($o list-installed)" == "" ] || failed "opkg: still installed: $($o list-installed)"

# apk into an offline root as OpenWrt's image build uses it: the scripts
# run here, not in the root, and find it in IPKG_INSTROOT.
aroot=$tmp/apk-root
mkdir -p "$aroot"
openwrt_scripts "$aroot"
busybox=$(command -v busybox) || failed "busybox is needed (apt-get install busybox-static)"
a="env IPKG_INSTROOT=$aroot $apk --root $aroot --allow-untrusted --no-network --arch $arch --preserve-env --force-no-chroot"
check_manager apk "$aroot" "$a --initdb add $apk1" "$a add $sim_apk1" "$a add $apk2 $sim_apk2" "$a del corvel corvel-sim"

# The feed's own tests of the packages, as its CI runs them: in a root
# where both are installed, with BusyBox for the shell and tools, each
# package's version check (test-version.sh, which stands in for the
# generic one that would run corvel) and test.sh, given the version
# without the release as the CI gives it; only where this machine runs
# the architecture's programs, and without the right to set the time.
if [ "$arch" == x86_64 ]; then
  troot=$tmp/test-root
  mkdir -p "$troot/bin" "$troot/dev" "$troot/tmp"
  cp "$busybox" "$troot/bin/busybox"
  # The applets the tests and the rpcd plugin use, and its /dev/null.
  for applet in sh tr grep cat mktemp sleep sed wc head rm; do ln -s busybox "$troot/bin/$applet"; done
  mknod -m 0666 "$troot/dev/null" c 1 3 || failed "test root: no /dev/null"
  $apk --root "$troot" --allow-untrusted --no-network --arch "$arch" --initdb \
    add "$apk1" "$sim_apk1" >"$tmp/test.out" 2>&1 || failed "test root: $(cat "$tmp/test.out")"
  cp "$here/../openwrt/corvel/test.sh" "$here/../openwrt/corvel/test-version.sh" "$troot/"
  for package in corvel corvel-sim; do
    for script in test-version.sh test.sh; do
      setpriv --bounding-set=-sys_time chroot "$troot" /bin/sh "/$script" "$package" "$version" >"$tmp/test.out" 2>&1 ||
        failed "the feed's $script $package: $(cat "$tmp/test.out")"
    done
    grep -qx "$package test: $version passed" "$tmp/test.out" ||
      failed "the feed's test.sh $package said: $(cat "$tmp/test.out")"
  done
  # The version check of a package that is not installed fails: it tests.
  ! setpriv --bounding-set=-sys_time chroot "$troot" /bin/sh /test-version.sh corvel "9.99" >/dev/null 2>&1 ||
    failed "test-version.sh passed a version the programs do not say"
fi

[ $fail == 0 ] && echo "openwrt_packages_test $arch: all passed"
exit $fail

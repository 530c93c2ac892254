#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The OpenWrt packages of one static build, as the feed's Makefile would
# install them: corvel, which keeps the zone, and corvel-sim, the simulator,
# on its own so that a router carries only what keeps the zone. Each as
# NAME_VERSION-RELEASE_ARCH.ipk in the layout of OpenWrt's scripts/ipkg-build
# (that script makes it), and NAME-VERSION-rRELEASE.apk made by apk mkpkg as
# OpenWrt's include/package-pack.mk calls it. A static program needs no
# library: one package serves every device of its architecture. corvel's
# maintainer scripts call OpenWrt's default_postinst and default_prerm: on
# a live system they enable and start the service (and stop and disable
# it); in an offline root, an image being built, they enable it (and
# disable it) and start nothing.
#   make-packages.sh STATIC-DIR ARCH OUT-DIR IPKG-BUILD APK [RELEASE]
# The maintainer scripts are written here and expand on the router.
# shellcheck disable=SC2016
set -euo pipefail
static=$(realpath "$1") arch=$2 out=$3 ipkg_build=$(realpath "$4") apk=$(realpath "$5")
here=$(cd "$(dirname "$0")" && pwd)
pkg=$here/corvel
version=$(sed -n 's/^PKG_VERSION:=//p' "$pkg/Makefile")
release=${6:-$(sed -n 's/^PKG_RELEASE:=//p' "$pkg/Makefile")}
url=$(sed -n 's/^  URL:=//p' "$pkg/Makefile")
maintainer=$(sed -n 's/^PKG_MAINTAINER:=//p' "$pkg/Makefile")
# A package's TITLE, from its own definition in the Makefile.
title() { sed -n "/^define Package\/$1\$/,/^endef/s/^  TITLE:=//p" "$pkg/Makefile"; }
mkdir -p "$out"
out=$(realpath "$out")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The files, with the modes the Makefile's INSTALL_BIN, INSTALL_CONF and
# INSTALL_DATA give them.
stage_corvel() {
  local root=$1
  install -d -m 0755 "$root/usr/sbin" "$root/usr/bin" "$root/etc/init.d" "$root/etc/config" \
    "$root/etc/hotplug.d/corvel"
  install -m 0755 "$static/corvel" "$root/usr/sbin/corvel"
  install -m 0755 "$static/corvel-tz" "$root/usr/bin/"
  install -m 0755 "$pkg/files/corvel.init" "$root/etc/init.d/corvel"
  install -m 0600 "$pkg/files/corvel.config" "$root/etc/config/corvel"
  install -m 0644 "$pkg/files/corvel.hotplug" "$root/etc/hotplug.d/corvel/20-firewall"
  install -d -m 0755 "$root/usr/libexec/rpcd" "$root/usr/share/rpcd/acl.d"
  install -m 0755 "$pkg/files/corvel.rpcd" "$root/usr/libexec/rpcd/corvel"
  install -m 0644 "$pkg/files/corvel.acl.json" "$root/usr/share/rpcd/acl.d/corvel.json"
}
stage_corvel-sim() {
  install -d -m 0755 "$1/usr/bin"
  install -m 0755 "$static/corvel-sim" "$1/usr/bin/"
}

# What both managers run: OpenWrt's own postinst and prerm, where the root
# has them (an offline root without base-files has nothing to enable), with
# the package's own postinst (postinst-pkg, which default_postinst runs) and
# postrm, from the Makefile as OpenWrt's build writes them.
postinst='#!/bin/sh
[ "${IPKG_NO_SCRIPT}" = "1" ] && exit 0
[ -s "${IPKG_INSTROOT}/lib/functions.sh" ] || exit 0
. "${IPKG_INSTROOT}/lib/functions.sh"'
prerm='#!/bin/sh
[ -s "${IPKG_INSTROOT}/lib/functions.sh" ] || exit 0
. "${IPKG_INSTROOT}/lib/functions.sh"'
# A script of the Makefile's (define Package/corvel/NAME), make's $$ undone.
script() { sed -n "/^define Package\/corvel\/$1\$/,/^endef\$/p" "$pkg/Makefile" | sed '1d;$d;s/\$\$/$/g'; }
postinst_pkg=$(script postinst) postrm=$(script postrm)
if [ -z "$postinst_pkg" ] || [ -z "$postrm" ]; then
  echo "make-packages: no postinst or postrm in $pkg/Makefile" >&2
  exit 1
fi

# One package of both kinds: NAME, and whether it holds the service (its
# conffile and maintainer scripts).
make_package() {
  local name=$1 service=$2 title
  title=$(title "$name")
  # .ipk
  local ipk=$work/$name.ipk
  "stage_$name" "$ipk"
  mkdir -p "$ipk/CONTROL"
  cat >"$ipk/CONTROL/control" <<END
Package: $name
Version: $version-$release
Source: feeds/packages/net/corvel
SourceName: corvel
License: MIT
LicenseFiles: LICENSE
Section: net
URL: $url
Maintainer: $maintainer
Architecture: $arch
Installed-Size: 0
Description:  $title
END
  if [ "$service" = 1 ]; then
    echo /etc/config/corvel >"$ipk/CONTROL/conffiles"
    printf '%s\ndefault_postinst "$0" "$@"\n' "$postinst" >"$ipk/CONTROL/postinst"
    printf '%s\ndefault_prerm "$0" "$@"\n' "$prerm" >"$ipk/CONTROL/prerm"
    printf '%s\n' "$postinst_pkg" >"$ipk/CONTROL/postinst-pkg"
    printf '%s\n' "$postrm" >"$ipk/CONTROL/postrm"
    chmod 0755 "$ipk/CONTROL/postinst" "$ipk/CONTROL/prerm" "$ipk/CONTROL/postinst-pkg" "$ipk/CONTROL/postrm"
  fi
  (cd "$work" && PATH="$work/bin:$PATH" TOPDIR="$work" bash "$ipkg_build" -o 0 -g 0 "$ipk" "$out" 2>&1 >/dev/null) |
    { grep -v "GZIP environment variable is deprecated" >&2 || true; }

  # .apk
  local apkroot=$work/$name.apk scripts=$work/$name.apk-scripts
  local -a script_args=()
  "stage_$name" "$apkroot"
  mkdir -p "$apkroot/lib/apk/packages" "$scripts"
  (cd "$apkroot" && find . -type f,l -printf '/%P\n' | sort >"$work/list")
  mv "$work/list" "$apkroot/lib/apk/packages/$name.list"
  if [ "$service" = 1 ]; then
    echo /etc/config/corvel >"$apkroot/lib/apk/packages/$name.conffiles"
    echo "/etc/config/corvel $(sha256sum "$apkroot/etc/config/corvel" | cut -d' ' -f1)" \
      >"$apkroot/lib/apk/packages/$name.conffiles_static"
    printf '%s\nexport root="${IPKG_INSTROOT}"\nexport pkgname="%s"\nadd_group_and_user\ndefault_postinst\n%s\n' \
      "$postinst" "$name" "$(sed 1d <<<"$postinst_pkg")" >"$scripts/post-install"
    printf '#!/bin/sh\nexport PKG_UPGRADE=1\n%s\n' "$(sed 1d "$scripts/post-install")" >"$scripts/post-upgrade"
    printf '%s\nexport root="${IPKG_INSTROOT}"\nexport pkgname="%s"\ndefault_prerm\n' \
      "$prerm" "$name" >"$scripts/pre-deinstall"
    printf '%s\n' "$postrm" >"$scripts/post-deinstall"
    chmod 0755 "$scripts"/*
    script_args=(--script "post-install:$scripts/post-install" --script "post-upgrade:$scripts/post-upgrade"
      --script "pre-deinstall:$scripts/pre-deinstall" --script "post-deinstall:$scripts/post-deinstall")
  fi
  "$apk" mkpkg \
    --info "name:$name" \
    --info "version:$version-r$release" \
    --info "description:$title" \
    --info "arch:$arch" \
    --info "license:MIT" \
    --info "origin:corvel" \
    --info "url:$url" \
    --info "maintainer:$maintainer" \
    "${script_args[@]}" \
    --info "depends:" \
    --files "$apkroot" \
    --output "$out/$name-$version-r$release.apk"
  echo "make-packages: $out/${name}_$version-${release}_$arch.ipk $out/$name-$version-r$release.apk"
}

# ipkg-build looks up a revision with svn where the tree has none.
mkdir -p "$work/bin"
printf '#!/bin/sh\nexit 1\n' >"$work/bin/svn"
chmod +x "$work/bin/svn"
make_package corvel 1
make_package corvel-sim 0

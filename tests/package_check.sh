#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installation and packaging: a staged install holds the programs, the man
# pages, the units and the generator; the man pages render without
# warnings; the programs need the C library alone. The Debian package, built
# from the tree's debian/ with dpkg-buildpackage, holds the same under /lib
# and /usr, with hardened binaries, the maintainer scripts debhelper makes
# and the trigger, and lintian finds nothing.
#
# Under dpkg-buildpackage itself (dh_auto_test) the package is not built
# again.
set -u
build=$1 source=$2
# shellcheck source=tests/test_lib.sh
. "$(dirname "$0")/test_lib.sh"
with_tmp

installed_list="lib/systemd/system/corvel-boot.service
lib/systemd/system/corvel-changed.path
lib/systemd/system/corvel-changed.service
lib/systemd/system/corvel-changed.target
lib/systemd/system/corvel-reschedule.path
lib/systemd/system/corvel-reschedule.service
lib/systemd/system/corvel-reschedule.timer
lib/systemd/system/corvel.service
lib/systemd/system/corvel.timer
lib/systemd/system-generators/corvel-generator
usr/bin/corvel-sim
usr/bin/corvel-tz
usr/sbin/corvel
usr/share/corvel/default
usr/share/doc/corvel/examples/corvel-nft-time-rules.service
usr/share/doc/corvel/examples/corvel-prometheus-textfile
usr/share/doc/corvel/examples/corvel-prometheus.service
usr/share/doc/corvel/examples/corvel-prometheus.timer
usr/share/doc/corvel/examples/time-rules.nft
usr/share/man/man1/corvel-sim.1.gz
usr/share/man/man1/corvel-tz.1.gz
usr/share/man/man8/corvel-generator.8.gz
usr/share/man/man8/corvel.8.gz"

# The programs need the C library and nothing else, no C++ runtime.
for binary in corvel corvel-tz corvel-generator corvel-sim; do
  needed=$(objdump -p "$build/$binary" | awk '/NEEDED/ {print $2}' | paste -sd' ')
  [ "$needed" == "libc.so.6" ] || failed "$binary needs: $needed"
done

DESTDIR=$tmp/stage cmake --install "$build" --prefix /usr >/dev/null || failed "cmake --install"
# Units and the generator go under /lib for the Debian build, else under
# the prefix.
systemd=usr/lib/systemd
[ -d "$tmp/stage/lib/systemd" ] && systemd=lib/systemd
expected=$(sed "s|^lib/systemd/|$systemd/|" <<<"$installed_list" | sort)
[ "$(cd "$tmp/stage" && find . -type f | sed 's|^\./||' | sort)" == "$expected" ] ||
  failed "staged files: $(cd "$tmp/stage" && find . -type f)"
units=$tmp/stage/$systemd/system
service=$units/corvel.service
[ "$(grep -c '^ExecStart=/usr/bin/corvel-tz --exec /usr/sbin/corvel$' "$service")" == 2 ] ||
  failed "service does not run /usr/sbin/corvel twice through corvel-tz"
grep -qx 'Type=oneshot' "$service" || failed "Type"
grep -qx 'EnvironmentFile=-/etc/default/corvel' "$service" || failed "EnvironmentFile"
grep -qx 'AmbientCapabilities=CAP_SYS_TIME' "$service" || failed "AmbientCapabilities"
grep -q '^OnCalendar=$' "$units/corvel.timer" && failed "an empty OnCalendar= resets the timer"
grep -qx 'OnTimezoneChange=yes' "$units/corvel-reschedule.timer" ||
  failed "no timer on a change of the system zone"
grep -qx "ExecCondition=/$systemd/system-generators/corvel-generator --stale" \
  "$units/corvel-reschedule.service" || failed "reschedule condition"
# The defaults file the package writes is in follow mode: no TZ line.
grep -q '^TZ=' "$tmp/stage/usr/share/corvel/default" && failed "the defaults file pins a TZ"

for page in cmd/corvel/corvel.8 cmd/corvel-sim/corvel-sim.1 cmd/corvel-tz/corvel-tz.1 cmd/corvel-generator/corvel-generator.8; do
  warnings=$(groff -t -man -ww -z "$source/$page" 2>&1)
  [ -z "$warnings" ] || failed "$page warnings: $warnings"
  if command -v mandoc >/dev/null; then
    warnings=$(mandoc -T lint -W warning "$source/$page" 2>&1)
    [ -z "$warnings" ] || failed "$page: mandoc: $warnings"
  else
    failed "mandoc is needed to lint the pages (apt-get install mandoc)"
  fi
  # One order of sections for all pages, the Linux man-pages one.
  order=$(sed -n 's/^\.SH //p' "$source/$page" | tr -d '"' | awk '
    BEGIN { n = split("NAME,SYNOPSIS,CONFIGURATION,DESCRIPTION,OPTIONS,EXIT STATUS,RETURN VALUE,ERRORS,ENVIRONMENT,FILES,VERSIONS,STANDARDS,HISTORY,NOTES,CAVEATS,BUGS,EXAMPLES,AUTHORS,REPORTING BUGS,COPYRIGHT,SEE ALSO", s, ",")
            for (i = 1; i <= n; i++) rank[s[i]] = i }
    { if (!($0 in rank)) { print "unknown section " $0; exit } if (rank[$0] < last) { print "out of order: " $0; exit } last = rank[$0] }')
  [ -z "$order" ] || failed "$page: $order"
done

# The init script for Debian without systemd: LSB header for the start
# before the local file systems, the LSB actions, and a no-op under
# systemd, before anything else; shellcheck and shfmt clean.
init=$source/debian/corvel.init
for line in '# Provides:          corvel' '# Default-Start:     S' '# X-Start-Before:    mountall'; do
  grep -qxF "$line" "$init" || failed "init script: no '$line'"
done
awk '/^if \[ -d \/run\/systemd\/system \]; then$/ { found = 1; exit } /^[^#]/ { exit } END { exit !found }' \
  <(sed -n '/^### END INIT INFO$/,$p' "$init" | sed 1d | grep -v '^$') ||
  failed "init script: the first command is not the test for systemd"
grep -q 'start-stop-daemon --start .*--pidfile "$PIDFILE" --exec "$DAEMON" -- --watch /usr/sbin/corvel' \
  <(sed -e ':a' -e '/\\$/N; s/\\\n[[:space:]]*//; ta' "$init") || failed "init script: no keeper started by start-stop-daemon"
# Under systemd (its runtime directory, in a mount namespace of its own):
# every action a no-op, status "not running".
if [ "$(id -u)" == 0 ] && command -v unshare >/dev/null; then
  out=$(unshare -m sh -c 'mount -t tmpfs none /run && mkdir -p /run/systemd/system &&
    for action in start stop restart status; do sh "$1" $action; echo "$action $?"; done' sh "$init" 2>&1)
  [ "$out" == "corvel: systemd keeps the zone here (corvel.timer); nothing to do
start 0
corvel: systemd keeps the zone here (corvel.timer); nothing to do
stop 0
corvel: systemd keeps the zone here (corvel.timer); nothing to do
restart 0
corvel: systemd keeps the zone here (corvel.timer): see corvel-tz --status
status 3" ] || failed "init script under systemd: $out"
else
  echo "not root: the init script under systemd not tried"
fi
for tool in shellcheck shfmt; do
  command -v $tool >/dev/null || failed "$tool is needed (apt-get install $tool)"
done
shellcheck -s sh -e SC1091 "$init" >/dev/null || failed "shellcheck: $(shellcheck -s sh -e SC1091 "$init")"
[ -z "$(shfmt -d "$init")" ] || failed "shfmt: $(shfmt -d "$init")"

if [ -n "${DEB_HOST_ARCH:-}" ]; then
  echo "under dpkg-buildpackage: the package itself is not built again"
elif ! command -v dpkg-buildpackage >/dev/null || ! command -v dh >/dev/null; then
  failed "dpkg-buildpackage and debhelper are needed (apt-get install dpkg-dev debhelper)"
else
  # A clean copy of the tree, as a source package is: no build directories.
  mkdir -p "$tmp/src"
  if git -C "$source" rev-parse --git-dir >/dev/null 2>&1; then
    git -C "$source" ls-files -z | (cd "$source" && tar --null -T - -cf -) | tar -C "$tmp/src" -xf -
  else
    (cd "$source" && tar --exclude='./build*' -cf - .) | tar -C "$tmp/src" -xf -
  fi
  (cd "$tmp/src" && DEB_BUILD_OPTIONS=nocheck dpkg-buildpackage -us -uc) >"$tmp/build.log" 2>&1 ||
    failed "dpkg-buildpackage: $(tail -20 "$tmp/build.log")"
  deb=$(ls "$tmp"/corvel_*_*.deb 2>/dev/null | head -n 1)
  if [ -n "$deb" ]; then
    debian_list="$installed_list
usr/share/doc/corvel/NEWS.md.gz
usr/share/doc/corvel/README.md.gz
usr/share/doc/corvel/changelog.gz
usr/share/doc/corvel/copyright
usr/share/lintian/overrides/corvel
etc/init.d/corvel"
    [ "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | sort)" == "$(sort <<<"$debian_list")" ] ||
      failed "package files: $(dpkg-deb -c "$deb")"
    depends=$(dpkg-deb -f "$deb" Depends)
    [[ "$depends" =~ ^libc6(\ \(.*\))?,\ ucf$ ]] || failed "package depends on: $depends"
    version=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)
    [ "$(dpkg-deb -f "$deb" Version)" == "$version" ] || failed "version $(dpkg-deb -f "$deb" Version)"
    dpkg-deb -e "$deb" "$tmp/control"
    for script in postinst prerm postrm; do
      [ -x "$tmp/control/$script" ] || failed "no executable $script"
      sh -n "$tmp/control/$script" || failed "$script syntax"
    done
    grep -q "deb-systemd-helper enable 'corvel.timer'" "$tmp/control/postinst" || failed "postinst enables no timer"
    grep -q "deb-systemd-helper enable 'corvel-reschedule.path'" "$tmp/control/postinst" || failed "postinst enables no path"
    grep -q "deb-systemd-helper enable 'corvel-reschedule.timer'" "$tmp/control/postinst" || failed "postinst enables no zone-change timer"
    grep -q "deb-systemd-helper enable 'corvel-boot.service'" "$tmp/control/postinst" || failed "postinst enables no early boot service"
    grep -q "deb-systemd-helper enable 'corvel-changed.path'" "$tmp/control/postinst" || failed "postinst enables no change watch"
    grep -q "deb-systemd-helper purge" "$tmp/control/postrm" || failed "postrm purges nothing"
    grep -qx 'interest-noawait /usr/share/zoneinfo' "$tmp/control/triggers" || failed "no tz database trigger"
    # The init script alone: ucf keeps /etc/default/corvel.
    [ "$(cat "$tmp/control/conffiles" 2>/dev/null)" == /etc/init.d/corvel ] ||
      failed "conffiles: $(cat "$tmp/control/conffiles" 2>&1)"
    # dh_installinit's snippets: in rcS.d, started and stopped through
    # invoke-rc.d, which leaves systemd's own units alone; update-rc.d's
    # record purged.
    grep -q 'update-rc.d corvel defaults' "$tmp/control/postinst" || failed "postinst does not enable the init script"
    grep -q 'invoke-rc.d --skip-systemd-native corvel $_dh_action' "$tmp/control/postinst" ||
      failed "postinst does not start the init script where systemd does not run"
    grep -q 'invoke-rc.d --skip-systemd-native corvel stop' "$tmp/control/prerm" || failed "prerm does not stop the keeper"
    grep -q 'update-rc.d corvel remove' "$tmp/control/postrm" || failed "postrm does not purge the init script's links"
    [[ "$(dpkg-deb -f "$deb" Pre-Depends)" =~ ^init-system-helpers\ \(\>=\ 1\.54~\)$ ]] ||
      failed "Pre-Depends: $(dpkg-deb -f "$deb" Pre-Depends) (invoke-rc.d --skip-systemd-native needs init-system-helpers 1.54)"
    dpkg-deb -x "$deb" "$tmp/deb"
    [ "$(stat -c %a "$tmp/deb/etc/init.d/corvel" 2>/dev/null)" == 755 ] || failed "init script not installed executable"
    # Hardened: full RELRO, PIE, stack protector; stripped.
    for binary in usr/sbin/corvel usr/bin/corvel-tz usr/bin/corvel-sim lib/systemd/system-generators/corvel-generator; do
      f=$tmp/deb/$binary
      readelf -d "$f" | grep -q 'FLAGS_1.*NOW' || failed "$binary: not bound now"
      readelf -l "$f" | grep -q GNU_RELRO || failed "$binary: no RELRO"
      readelf -h "$f" | grep -q 'DYN' || failed "$binary: not PIE"
      nm -D "$f" | grep -q __stack_chk_fail || failed "$binary: no stack protector"
      readelf -S "$f" | grep -q ' \.symtab ' && failed "$binary: not stripped"
    done
    if command -v lintian >/dev/null; then
      out=$(lintian --pedantic --fail-on error,warning,pedantic "$tmp"/corvel_*.changes 2>&1 | grep -v 'root privileges')
      [ -z "$out" ] || failed "lintian: $out"
      # Nothing on the init script even at info and experimental level.
      out=$(lintian --pedantic -I -E "$tmp"/corvel_*.changes 2>&1 | grep -iE 'init|rc\.d|systemd-native')
      [ -z "$out" ] || failed "lintian on the init script: $out"
    else
      echo "lintian not installed: lintian check skipped"
    fi
  else
    failed "no package built"
  fi
fi
[ $fail == 0 ] && echo "packaging: all passed"
exit $fail

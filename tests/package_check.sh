#!/usr/bin/env bash
# Installation and packaging: a staged install holds the binaries, the man
# pages, the units and the generator; the man pages render without
# warnings; the binaries need the C library alone. The Debian package, built
# with packaging/build-deb.sh, holds the same under /lib and /usr, with the
# Debian docs and maintainer scripts, hardened binaries and a clean lintian.
set -u
build=$1 source=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
failed() { printf 'FAIL %s\n' "$*"; fail=1; }

expected_list="usr/bin/corvel
usr/bin/corvel-tz
usr/lib/systemd/system/corvel.service
usr/lib/systemd/system/corvel.timer
usr/lib/systemd/system-generators/corvel-generator
usr/share/doc/corvel/examples/corvel.default
usr/share/man/man1/corvel.1.gz
usr/share/man/man1/corvel-tz.1.gz
usr/share/man/man8/corvel-generator.8.gz"
expected=$(sort <<<"$expected_list")

# The binaries need the C library and nothing else, no C++ runtime.
for binary in corvel corvel-tz corvel-generator; do
  needed=$(objdump -p "$build/$binary" | awk '/NEEDED/ {print $2}' | paste -sd' ')
  [ "$needed" == "libc.so.6" ] || failed "$binary needs: $needed"
done

DESTDIR=$tmp/stage cmake --install "$build" --prefix /usr >/dev/null || failed "cmake --install"
[ "$(cd "$tmp/stage" && find . -type f | sed 's|^\./||' | sort)" == "$expected" ] ||
  failed "staged files: $(cd "$tmp/stage" && find . -type f)"
service=$tmp/stage/usr/lib/systemd/system/corvel.service
[ "$(grep -c '^ExecStart=/usr/bin/corvel$' "$service")" == 2 ] || failed "service does not run /usr/bin/corvel twice"
grep -qx 'Type=oneshot' "$service" || failed "Type"
grep -qx 'EnvironmentFile=-/etc/default/corvel' "$service" || failed "EnvironmentFile"
grep -qx 'AmbientCapabilities=CAP_SYS_TIME' "$service" || failed "AmbientCapabilities"
grep -q '^OnCalendar=$' "$tmp/stage/usr/lib/systemd/system/corvel.timer" && failed "an empty OnCalendar= resets the timer"

for page in driver/corvel.1 tzif/corvel-tz.1 generator/corvel-generator.8; do
  warnings=$(groff -t -man -ww -z "$source/$page" 2>&1)
  [ -z "$warnings" ] || failed "$page warnings: $warnings"
done

bash "$source/packaging/build-deb.sh" "$tmp/pkg" >/dev/null 2>"$tmp/build-err" ||
  failed "build-deb.sh: $(cat "$tmp/build-err")"
deb=$(ls "$tmp"/pkg/corvel_*.deb 2>/dev/null | head -n 1)
if [ -n "$deb" ]; then
  debian_list="lib/systemd/system/corvel.service
lib/systemd/system/corvel.timer
lib/systemd/system-generators/corvel-generator
usr/bin/corvel
usr/bin/corvel-tz
usr/share/doc/corvel/changelog.Debian.gz
usr/share/doc/corvel/copyright
usr/share/doc/corvel/examples/corvel.default
usr/share/lintian/overrides/corvel
usr/share/man/man1/corvel.1.gz
usr/share/man/man1/corvel-tz.1.gz
usr/share/man/man8/corvel-generator.8.gz"
  [ "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | sort)" == "$(sort <<<"$debian_list")" ] ||
    failed "package files: $(dpkg-deb -c "$deb")"
  depends=$(dpkg-deb -f "$deb" Depends)
  [[ "$depends" =~ ^init-system-helpers\ \(\>=\ 1.54~\),\ libc6(\ \(.*\))?$ ]] ||
    failed "package depends on: $depends"
  [ "$(dpkg-deb -f "$deb" Version)" == "0.9-1" ] || failed "version $(dpkg-deb -f "$deb" Version)"
  [[ "$(dpkg-deb -f "$deb" Maintainer)" =~ ^[^@]+\ \<[^@]+@[a-z0-9.-]+\.[a-z]+\>$ ]] ||
    failed "maintainer $(dpkg-deb -f "$deb" Maintainer)"
  dpkg-deb -e "$deb" "$tmp/control"
  for script in postinst prerm postrm; do
    [ -x "$tmp/control/$script" ] || failed "no executable $script"
    sh -n "$tmp/control/$script" || failed "$script syntax"
  done
  grep -q "deb-systemd-helper enable 'corvel.timer'" "$tmp/control/postinst" || failed "postinst enables nothing"
  grep -q "deb-systemd-helper purge 'corvel.timer'" "$tmp/control/postrm" || failed "postrm purges nothing"
  [ -e "$tmp/control/conffiles" ] && failed "/etc/default/corvel must not be a conffile"
  dpkg-deb -x "$deb" "$tmp/deb"
  grep -qx 'ExecStart=/usr/bin/corvel' "$tmp/deb/lib/systemd/system/corvel.service" ||
    failed "packaged service does not run /usr/bin/corvel"
  # Hardened: full RELRO, PIE, stack protector; stripped of .comment and .note.
  for binary in usr/bin/corvel usr/bin/corvel-tz lib/systemd/system-generators/corvel-generator; do
    f=$tmp/deb/$binary
    readelf -d "$f" | grep -q 'FLAGS_1.*NOW' || failed "$binary: not bound now"
    readelf -l "$f" | grep -q GNU_RELRO || failed "$binary: no RELRO"
    readelf -h "$f" | grep -q 'DYN' || failed "$binary: not PIE"
    nm -D "$f" | grep -q __stack_chk_fail || failed "$binary: no stack protector"
    readelf -S "$f" | grep -qE ' \.(comment|note) ' && failed "$binary: unneeded section"
  done
  if command -v lintian >/dev/null; then
    out=$(lintian --pedantic --fail-on error,warning,pedantic "$deb" 2>&1 | grep -v 'root privileges')
    [ -z "$out" ] || failed "lintian: $out"
  else
    echo "lintian not installed: lintian check skipped"
  fi
else
  failed "no package built"
fi
[ $fail == 0 ] && echo "packaging: all passed"
exit $fail

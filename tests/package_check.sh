#!/usr/bin/env bash
# Installation and packaging: a staged install holds the binary, the man page
# and the units; the man page renders without warnings; the .deb holds the
# same files, depends on the C library alone, and its unit runs the binary
# the package installs.
set -u
build=$1 source=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
failed() { printf 'FAIL %s\n' "$*"; fail=1; }

expected_list="usr/bin/corvel
usr/lib/systemd/system/corvel.service
usr/lib/systemd/system/corvel.timer
usr/lib/systemd/system-generators/corvel-generator
usr/share/doc/corvel/examples/corvel.default
usr/share/man/man1/corvel.1
usr/share/man/man8/corvel-generator.8"
expected=$(sort <<<"$expected_list")

# The binary needs the C library and nothing else, no C++ runtime.
needed=$(objdump -p "$build/corvel" | awk '/NEEDED/ {print $2}' | paste -sd' ')
[ "$needed" == "libc.so.6" ] || failed "corvel needs: $needed"

DESTDIR=$tmp/stage cmake --install "$build" --prefix /usr >/dev/null || failed "cmake --install"
[ "$(cd "$tmp/stage" && find . -type f | sed 's|^\./||' | sort)" == "$expected" ] ||
  failed "staged files: $(cd "$tmp/stage" && find . -type f)"
grep -qx 'ExecStart=/usr/bin/corvel' "$tmp/stage/usr/lib/systemd/system/corvel.service" ||
  failed "service does not run /usr/bin/corvel"
grep -qx 'Type=oneshot' "$tmp/stage/usr/lib/systemd/system/corvel.service" || failed "Type"
grep -qx 'EnvironmentFile=-/etc/default/corvel' "$tmp/stage/usr/lib/systemd/system/corvel.service" ||
  failed "EnvironmentFile"

warnings=$(groff -t -man -ww -z "$source/driver/corvel.1" 2>&1)
[ -z "$warnings" ] || failed "man page warnings: $warnings"

(cd "$build" && cpack -G DEB -B "$tmp/pkg" >/dev/null 2>&1) || failed "cpack"
deb=$(ls "$tmp"/pkg/corvel_*.deb 2>/dev/null | head -n 1)
if [ -n "$deb" ]; then
  [ "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | sort)" == "$expected" ] ||
    failed "package files: $(dpkg-deb -c "$deb")"
  depends=$(dpkg-deb -f "$deb" Depends)
  [[ "$depends" =~ ^libc6(\ \(.*\))?$ ]] || failed "package depends on: $depends"
  [ -n "$(dpkg-deb -f "$deb" Description)" ] || failed "no description"
  dpkg-deb -x "$deb" "$tmp/deb"
  grep -qx 'ExecStart=/usr/bin/corvel' "$tmp/deb/usr/lib/systemd/system/corvel.service" ||
    failed "packaged service does not run /usr/bin/corvel"
else
  failed "no package built"
fi
[ $fail == 0 ] && echo "packaging: all passed"
exit $fail

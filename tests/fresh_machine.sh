#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The README's two Quick start commands on a fresh Debian 12: a minimal root
# (mmdebstrap --variant=minbase, plus sudo) with this machine's Debian
# sources, the tree copied in, each command run there as written, under
# setpriv --bounding-set=-sys_time so that nothing inside can set the clock.
# Then, in a second copy of the clean root, the Debian package's build
# dependencies come from apt-get build-dep on the tree, dpkg-buildpackage
# builds it (running the test suite), and it is installed offline (no
# systemd running, as in an image build) and purged again.
#
#   sudo bash tests/fresh_machine.sh [work-dir [quickstart|package]]
#
# The second argument runs one half alone (CI runs the two side by side, in
# work folders of their own). Needs root, mmdebstrap and the package mirror.
# Takes about fifteen minutes.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-$(mktemp -d /tmp/corvel-fresh.XXXXXX)}
part=${2:-all}
case $part in
  all | quickstart | package) ;;
  *) echo "fresh_machine: quickstart or package, not '$part'" >&2; exit 2 ;;
esac
root=$work/root
pkgroot=$work/pkgroot
log=$work/log
sources=/etc/apt/sources.list.d/debian.sources
[ -r "$sources" ] || sources=http://deb.debian.org/debian
drop=(setpriv --bounding-set=-sys_time)

[ "$(id -u)" == 0 ] || { echo "fresh_machine: needs root (chroot, mounts)" >&2; exit 2; }
command -v mmdebstrap >/dev/null || { echo "fresh_machine: apt-get install mmdebstrap" >&2; exit 2; }
mkdir -p "$work"
# shellcheck source=tests/test_lib.sh
. "$(dirname "$0")/test_lib.sh"

mounted=()
cleanup() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount "${mounted[$i]}" 2>/dev/null || umount -l "${mounted[$i]}"; done
}
trap cleanup EXIT

echo "fresh_machine: minimal bookworm root in $root (log: $log)"
mmdebstrap --variant=minbase --include=sudo bookworm "$root" "$sources" >"$log" 2>&1 ||
  { tail -20 "$log"; exit 1; }
cp /etc/resolv.conf "$root/etc/resolv.conf"

# The tree as committed (or as it is, outside a checkout), without builds.
mkdir -p "$root/src"
if git -C "$src" rev-parse --git-dir >/dev/null 2>&1; then
  git -C "$src" ls-files -z | (cd "$src" && tar --null -T - -cf -) | tar -C "$root/src" -xf -
else
  (cd "$src" && tar --exclude='./build*' -cf - .) | tar -C "$root/src" -xf -
fi

# The package is built in a root of its own, as clean as the first.
roots=()
[ "$part" == package ] || roots+=("$root")
if [ "$part" != quickstart ]; then
  if [ "$part" == package ]; then mv "$root" "$pkgroot"; else cp -a "$root" "$pkgroot"; fi
  roots+=("$pkgroot")
fi

for r in "${roots[@]}"; do
  # Each root a mount point, as a container's or a build chroot's is: the
  # end-to-end tests' mount namespaces need one to make theirs private.
  mount --bind "$r" "$r"
  mounted+=("$r")
  for m in proc dev dev/pts; do
    mkdir -p "$r/$m"
    if [ "$m" == proc ]; then mount -t proc proc "$r/proc"; else mount --bind "/$m" "$r/$m"; fi
    mounted+=("$r/$m")
  done
done

# in_root COMMAND [ROOT]: runs a shell command in the root, in /src, without
# CAP_SYS_TIME, as a fresh login shell would.
in_root() {
  "${drop[@]}" chroot "${2:-$root}" /usr/bin/env -i HOME=/root TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    /bin/bash -c "cd /src && $1"
}

if [ "$part" != package ]; then
  # The first two code lines of the Quick start section, exactly as written.
  mapfile -t commands < <(awk '/^## Quick start/ {on = 1; next} /^## / {on = 0}
    on && /^    [^ ]/ {sub(/^    /, ""); print}' "$src/README.md" | head -n 2)
  [ ${#commands[@]} == 2 ] || { echo "fresh_machine: no two Quick start commands in README.md"; exit 1; }

  echo "fresh_machine: run command: ${commands[0]}"
  if in_root "${commands[0]}" >"$work/run.out" 2>&1; then
    grep -q '^Corvel version 09' "$work/run.out" || failed "the run command printed no banner"
  else
    failed "the run command: $(tail -5 "$work/run.out")"
  fi
  # The run command installs no test dependency.
  in_root 'dpkg -s libgtest-dev >/dev/null 2>&1' && failed "the run command installed GoogleTest"

  echo "fresh_machine: test command: ${commands[1]}"
  if in_root "${commands[1]}" >"$work/test.out" 2>&1; then
    grep -q '100% tests passed' "$work/test.out" || failed "the test command passed no tests"
    ! grep -q 'The following tests did not run' "$work/test.out" ||
      failed "the test command skipped tests: $(grep -A20 'did not run' "$work/test.out")"
  else
    failed "the test command: $(grep -E 'FAIL|Failed|Error' "$work/test.out" | tail -20)"
  fi
  tail -n 3 "$work/test.out"
fi

if [ "$part" != quickstart ]; then
  echo "fresh_machine: package from apt-get build-dep, built, installed offline and purged"
  # As many jobs as the caller gives cmake (CI: its stage's cores).
  if in_root "apt-get update -q && apt-get build-dep -y -q ./ && dpkg-buildpackage -us -uc -b -J${CMAKE_BUILD_PARALLEL_LEVEL:-1}" "$pkgroot" \
    >"$work/pkg.out" 2>&1; then
    grep -q '100% tests passed' "$work/pkg.out" || failed "dpkg-buildpackage ran no tests"
    ! grep -q 'The following tests did not run' "$work/pkg.out" ||
      failed "dpkg-buildpackage skipped tests: $(grep -A20 'did not run' "$work/pkg.out")"
    in_root 'apt-get install -y -q ../corvel_*_*.deb' "$pkgroot" >>"$work/pkg.out" 2>&1 || failed "install: $(tail -5 "$work/pkg.out")"
    in_root 'test -f /etc/default/corvel && ! grep -q "^TZ=" /etc/default/corvel' "$pkgroot" ||
      failed "/etc/default/corvel not made in follow mode"
    in_root 'test -x /usr/sbin/corvel && test -x /usr/bin/corvel-tz && test -x /usr/bin/corvel-sim' "$pkgroot" ||
      failed "programs not installed where expected"
    in_root 'test -L /etc/systemd/system/timers.target.wants/corvel.timer' "$pkgroot" || failed "timer not enabled"
    in_root 'test -L /etc/systemd/system/paths.target.wants/corvel-reschedule.path' "$pkgroot" || failed "path unit not enabled"
    in_root 'test -L /etc/systemd/system/timers.target.wants/corvel-reschedule.timer' "$pkgroot" || failed "zone-change timer not enabled"
    # The admin's edit outlives a reinstall, as ucf keeps it, with no question
    # asked where nobody can answer.
    in_root 'echo "TZ=JST-9" >>/etc/default/corvel && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --reinstall ../corvel_*_*.deb </dev/null' "$pkgroot" >>"$work/pkg.out" 2>&1 ||
      failed "reinstall: $(tail -5 "$work/pkg.out")"
    in_root 'grep -qx "TZ=JST-9" /etc/default/corvel' "$pkgroot" || failed "the reinstall undid the admin's edit"
    in_root 'dpkg --purge corvel' "$pkgroot" >>"$work/pkg.out" 2>&1 || failed "dpkg --purge"
    left=$(in_root 'ls /etc/default/corvel /etc/default/corvel.ucf-* /var/lib/ucf/cache/:etc:default:corvel /etc/systemd/system/timers.target.wants/corvel.timer /etc/systemd/system/paths.target.wants/corvel-reschedule.path /etc/systemd/system/timers.target.wants/corvel-reschedule.timer /etc/systemd/system/corvel.timer 2>/dev/null; ls /var/lib/systemd/deb-systemd-helper-enabled 2>/dev/null | grep corvel; grep -h corvel /var/lib/ucf/hashfile /var/lib/ucf/registry 2>/dev/null' "$pkgroot" || true)
    [ -z "$left" ] || failed "purge left: $left"
  else
    failed "package: $(grep -E 'FAIL|Failed|rror' "$work/pkg.out" | tail -20)"
  fi
fi

[ $fail == 0 ] && echo "fresh machine: all passed"
exit $fail

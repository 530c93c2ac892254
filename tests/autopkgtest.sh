#!/bin/bash
# SPDX-License-Identifier: MIT
# The package's autopkgtests (debian/tests) as Debian runs them: autopkgtest
# with its chroot runner, in a Debian 12 root made here by mmdebstrap from
# this machine's apt sources (cached), the tests as the user nobody. The
# root gets /dev and /proc in a mount namespace of its own, and the whole
# run is without CAP_SYS_TIME: nothing in it can set this machine's clock
# or its zone. Run as root.
#   autopkgtest.sh DEB [OUTPUT-DIR]
set -euo pipefail
deb=$(realpath "$1")
out=${2:-$(mktemp -d)}
here=$(cd "$(dirname "$0")/.." && pwd)
cache=${CORVEL_SD_DIR:-/tmp/corvel-sd}/autopkgtest
sources=/etc/apt/sources.list.d/debian.sources
mkdir -p "$cache"
want="bookworm apt tzdata $(sha256sum <"$sources" | cut -c1-16)"
if [ "$(cat "$cache/recipe" 2>/dev/null)" != "$want" ] || [ ! -s "$cache/bookworm.tar" ]; then
  rm -f "$cache/bookworm.tar" "$cache/recipe"
  mmdebstrap --variant=apt --include=tzdata bookworm "$cache/bookworm.tar" "$sources" \
    >"$cache/mmdebstrap.log" 2>&1 || { tail -20 "$cache/mmdebstrap.log"; exit 2; }
  echo "$want" >"$cache/recipe"
fi
root=$(mktemp -d "$cache/root.XXXXXX")
trap 'rm -rf --one-file-system "$root"' EXIT
tar -C "$root" -xf "$cache/bookworm.tar" --exclude=./dev
mkdir -p "$root/dev" "$root/proc"
rm -rf "$out"
# shellcheck disable=SC2016
unshare -m --propagation private sh -c '
  mount --rbind /dev "$1/dev" && mount -t proc proc "$1/proc" &&
  exec setpriv --bounding-set=-sys_time --inh-caps=-sys_time \
    autopkgtest -U --user=nobody --output-dir="$2" "$3" "$4/" -- chroot "$1"' \
  sh "$root" "$out" "$deb" "$here"

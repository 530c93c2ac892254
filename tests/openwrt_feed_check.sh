#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# openwrt/corvel against the openwrt/packages feed's rules: the variables a
# package must set, an integer release, the version equal to CMake's, no
# C++ runtime dependency, every file it installs present in the tree (or
# installed by CMake) and installed where and as make-packages.sh installs
# it, its scripts unchanged by shfmt -sr -s and clean for the shell
# checker, the UCI options the init script validates the ones the config
# holds, and rpcd's ACL JSON that grants read access to corvel's status
# and nothing more.
#   openwrt_feed_check.sh SOURCE-DIR
set -u
root=$1
pkg=$root/openwrt/corvel
# shellcheck source=tests/test_lib.sh
. "$(dirname "$0")/test_lib.sh"
makefile=$pkg/Makefile

value() { sed -n "s/^$1:=//p" "$makefile"; }
for variable in PKG_NAME PKG_VERSION PKG_RELEASE PKG_LICENSE PKG_LICENSE_FILES PKG_MAINTAINER \
  PKG_SOURCE_URL; do
  [ -n "$(value "$variable")" ] || failed "$variable is not set"
done
[ "$(value PKG_NAME)" == corvel ] || failed "PKG_NAME is $(value PKG_NAME)"
[[ $(value PKG_RELEASE) =~ ^[1-9][0-9]*$ ]] || failed "PKG_RELEASE $(value PKG_RELEASE) is not an integer"
cmake_version=$(sed -n 's/^project(corvel VERSION \([0-9.]*\) .*/\1/p' "$root/CMakeLists.txt")
[ "$(value PKG_VERSION)" == "$cmake_version" ] ||
  failed "PKG_VERSION $(value PKG_VERSION) is not CMake's $cmake_version"
[ "$(value PKG_LICENSE)" == MIT ] || failed "PKG_LICENSE is $(value PKG_LICENSE)"
[ -f "$root/$(value PKG_LICENSE_FILES)" ] || failed "PKG_LICENSE_FILES $(value PKG_LICENSE_FILES) is not in the tree"
grep -qx 'include $(INCLUDE_DIR)/cmake.mk' "$makefile" || failed "CMake is not used through cmake.mk"
# Two packages: corvel keeps the zone, corvel-sim is the simulator a router
# need not carry. Each has every field, its own or the shared default's.
defaults=$(sed -n '/^define Package\/corvel\/Default$/,/^endef/p' "$makefile")
for package in corvel corvel-sim; do
  definition=$(sed -n "/^define Package\/$package\$/,/^endef/p" "$makefile")
  grep -q '$(call Package/corvel/Default)' <<<"$definition" && definition+=$'\n'$defaults
  for field in SECTION CATEGORY TITLE URL DEPENDS; do
    grep -q "^  $field:=" <<<"$definition" || failed "Package/$package has no $field"
  done
  grep -q "^\$(eval \$(call BuildPackage,$package))\$" "$makefile" || failed "no BuildPackage for $package"
  sed -n "/^define Package\/$package\/install\$/,/^endef/p" "$makefile" | grep -q INSTALL_BIN ||
    failed "Package/$package installs no program"
done
grep -q 'libstdcpp' "$makefile" && failed "a dependency on the C++ runtime, which the programs do not need"
# A search for daylight saving time finds it.
for word in 'daylight saving' 'DST' 'firewall time rules'; do
  sed -n '/^define Package\/corvel$/,/^endef/p;/^define Package\/corvel\/description$/,/^endef/p' "$makefile" |
    tr '\n' ' ' | tr -s ' ' | grep -qi "$word" || failed "corvel's title and description do not name $word"
done
# Built as the README's sizes were: link-time optimised, and only what the
# packages hold installed.
grep -qx 'PKG_BUILD_FLAGS:=lto' "$makefile" || failed "no PKG_BUILD_FLAGS:=lto"
for option in CORVEL_TESTS CORVEL_SYSTEMD CORVEL_MANPAGES; do
  grep -q "^CMAKE_OPTIONS += .*-D$option=OFF" "$makefile" || failed "CMake's $option is not OFF"
  grep -q "option($option " "$root/CMakeLists.txt" || failed "CMake has no option $option"
done

# What the package installs: its own files, and what CMake installs.
while read -r from; do
  [ -f "$pkg/${from#./}" ] || failed "installs $from, which is not in openwrt/corvel"
done < <(grep -o '\./files/[^ ]*' "$makefile" | sort -u)
# The tree's files as the Makefile installs them (INSTALL_BIN 0755,
# INSTALL_CONF 0600, INSTALL_DATA 0644) and as make-packages.sh does for
# the packages made here.
feed_installs=$(sed -n 's|^\t\$(INSTALL_\([A-Z]*\)) \./files/\([^ ]*\) \$(1)\(/[^ ]*\)$|\1 \2 \3|p' "$makefile" |
  sed 's/^BIN /0755 /;s/^CONF /0600 /;s/^DATA /0644 /' | sort)
made_installs=$(sed -n 's|^  install -m \([0-7]*\) "$pkg/files/\([^"]*\)" "$root\(/[^"]*\)"$|\1 \2 \3|p' \
  "$root/openwrt/make-packages.sh" | sort)
if [ -z "$feed_installs" ] || [ "$feed_installs" != "$made_installs" ]; then
  failed "the Makefile installs
$feed_installs
make-packages.sh
$made_installs"
fi
# CMake, configured with the Makefile's options, installs exactly what the
# packages hold: the three programs, no unit, generator or man page.
options=$(sed -n 's/^CMAKE_OPTIONS += //p' "$makefile")
build=$(mktemp -d)
# shellcheck disable=SC2086 # the Makefile's options, one word each
if cmake -S "$root" -B "$build" $options -DCMAKE_INSTALL_PREFIX=/usr >"$build/configure.log" 2>&1; then
  # file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/sbin" ... FILES "/build/corvel")
  installs=$(sed -n 's|.*file(INSTALL DESTINATION "[$]{CMAKE_INSTALL_PREFIX}/\([^"]*\)".* FILES "\([^"]*/\)*\([^"/]*\)".*|usr/\1/\3|p' \
    "$build/cmake_install.cmake" | sort | paste -sd' ')
  [ "$installs" == "usr/bin/corvel-sim usr/bin/corvel-tz usr/sbin/corvel" ] ||
    failed "CMake with the Makefile's options installs $installs"
else
  failed "CMake with the Makefile's options ($options) does not configure: $(tail -n 5 "$build/configure.log")"
fi
rm -rf "$build"
for program in corvel:usr/sbin/corvel corvel:usr/bin/corvel-tz corvel-sim:usr/bin/corvel-sim; do
  sed -n "/^define Package\/${program%%:*}\/install\$/,/^endef/p" "$makefile" |
    grep -qF "\$(PKG_INSTALL_DIR)/${program#*:} " || failed "${program#*:} is not installed by ${program%%:*}"
done
grep -q 'install(TARGETS corvel RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR})' "$root/CMakeLists.txt" ||
  failed "CMake no longer installs corvel into sbin"
grep -q 'install(TARGETS corvel-tz corvel-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})' "$root/CMakeLists.txt" ||
  failed "CMake no longer installs corvel-tz and corvel-sim into bin"
conffiles=$(sed -n '/^define Package\/corvel\/conffiles$/,/^endef/p' "$makefile" | sed '1d;$d')
[ "$conffiles" == /etc/config/corvel ] || failed "conffiles: $conffiles"

# The scripts, as the feed wants them.
for tool in shfmt shellcheck; do
  command -v "$tool" >/dev/null || { failed "$tool is needed (apt-get install $tool)"; }
done
for script in files/corvel.init files/corvel.hotplug files/corvel.rpcd test.sh test-version.sh; do
  shfmt -d -sr -s "$pkg/$script" >/dev/null || failed "$script is not as shfmt -sr -s writes it"
  shellcheck "$pkg/$script" >/dev/null || failed "shellcheck finds faults in $script"
done
for script in files/corvel.init files/corvel.rpcd test.sh test-version.sh; do
  [ -x "$pkg/$script" ] || failed "$script is not executable"
done

# The options the init script validates are the ones the config holds.
validated=$(grep -o "'[a-z_][a-z_]*:" "$pkg/files/corvel.init" | tr -d "':" | sort | paste -sd' ')
configured=$(sed -n "s/^\toption \([a-z_]*\) .*/\1/p" "$pkg/files/corvel.config" | sort | paste -sd' ')
[ "$validated" == "$configured" ] || failed "validated options ($validated) are not the config's ($configured)"

# rpcd's ACL: JSON it can parse (it skips a file it cannot), whose every
# grant, group by permission, scope and object, is the status for group
# corvel to read.
grants=$(/usr/bin/python3 -c '
import json, sys
for group, perms in json.load(open(sys.argv[1])).items():
    for perm, scopes in perms.items():
        if perm == "description":
            continue
        for scope, objects in scopes.items():
            for name, methods in (objects.items() if isinstance(objects, dict) else [(o, [perm]) for o in objects]):
                for method in methods:
                    print(group, perm, scope, name, method)
' "$pkg/files/corvel.acl.json" 2>&1)
[ "$grants" == "corvel read ubus corvel status" ] || failed "rpcd's ACL grants: $grants"

[ $fail == 0 ] && echo "openwrt_feed_check: all passed"
exit $fail

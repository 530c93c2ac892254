#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# openwrt/corvel against the openwrt/packages feed's rules: the variables a
# package must set, an integer release, the version equal to CMake's, no
# C++ runtime dependency, every file it installs present in the tree (or
# installed by CMake), its scripts unchanged by shfmt -sr -s and clean
# for the shell checker, and the UCI options the init script validates the ones the
# config holds.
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
definition=$(sed -n '/^define Package\/corvel$/,/^endef/p' "$makefile")
for field in SECTION CATEGORY TITLE URL DEPENDS; do
  grep -q "^  $field:=" <<<"$definition" || failed "Package/corvel has no $field"
done
grep -q 'libstdcpp' "$makefile" && failed "a dependency on the C++ runtime, which the programs do not need"
grep -q '^$(eval $(call BuildPackage,corvel))$' "$makefile" || failed "no BuildPackage"

# What the package installs: its own files, and what CMake installs.
while read -r from; do
  [ -f "$pkg/${from#./}" ] || failed "installs $from, which is not in openwrt/corvel"
done < <(grep -o '\./files/[^ ]*' "$makefile" | sort -u)
for program in usr/sbin/corvel usr/bin/corvel-tz usr/bin/corvel-sim; do
  grep -qF "\$(PKG_INSTALL_DIR)/$program " "$makefile" || failed "$program is not installed"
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
for script in files/corvel.init files/corvel.hotplug test.sh; do
  shfmt -d -sr -s "$pkg/$script" >/dev/null || failed "$script is not as shfmt -sr -s writes it"
  shellcheck "$pkg/$script" >/dev/null || failed "shellcheck finds faults in $script"
done
[ -x "$pkg/files/corvel.init" ] && [ -x "$pkg/test.sh" ] || failed "the init script or test.sh is not executable"

# The options the init script validates are the ones the config holds.
validated=$(grep -o "'[a-z_]*:" "$pkg/files/corvel.init" | tr -d "':" | sort | paste -sd' ')
configured=$(sed -n "s/^\toption \([a-z_]*\) .*/\1/p" "$pkg/files/corvel.config" | sort | paste -sd' ')
[ "$validated" == "$configured" ] || failed "validated options ($validated) are not the config's ($configured)"

[ $fail == 0 ] && echo "openwrt_feed_check: all passed"
exit $fail

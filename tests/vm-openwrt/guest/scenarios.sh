#!/bin/sh
# The OpenWrt machine's scenarios, run once by procd (inittab's
# respawnlate, after boot) on the console: RESULT KEY=VALUE lines for
# run.sh's checks, LOG| lines for the report, then power off.
# The clock starts at 05:58:30 UTC on 2026-11-01, before New York's autumn
# change at 06:00:00 UTC (EDT, 240 minutes west, to EST, 300).
# shellcheck shell=dash
[ -e /tmp/scenarios.ran ] && exec sleep 100000
: >/tmp/scenarios.ran
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
# BusyBox's shell runs its own applets before PATH: OpenWrt's logread
# (ubox's, which reads logd) is named by its path.

r() { echo "RESULT $1=$2"; }
zone() { readtz | cut -d' ' -f1; }
now() { date -u +%s; }
# until EPOCH: sleeps until the clock reads EPOCH.
until_epoch() { while [ "$(now)" -lt "$1" ]; do sleep 1; done; }
running() { ubus call service list '{"name":"corvel"}' 2>/dev/null | grep -c '"running": true'; }
# The office-hours rule's bounds in UTC, as nft holds them, and its count.
bounds() {
	TZ=UTC nft list chain inet fw4 output_lan 2>/dev/null |
		sed -n '/office-hours/s/.*meta hour "\([0-9:]*\)"-"\([0-9:]*\)".*/\1-\2/p' | head -1
}
count() {
	nft list chain inet fw4 output_lan 2>/dev/null |
		sed -n '/office-hours/s/.*counter packets \([0-9]*\) .*/\1/p' | head -1
}
# matched UTC-TIME: the clock stepped there, three pings sent through
# dummy0; how many the rule counted.
matched() {
	date -u -s "$1" >/dev/null
	sleep 1
	local before after
	before=$(count)
	ping -q -c 3 -i 0.2 -W 1 192.0.2.2 >/dev/null 2>&1
	after=$(count)
	echo $((after - before))
}
log_lines() { /sbin/logread -e "$1" 2>/dev/null | grep -c "$2"; }
# shellcheck source=/dev/null # OpenWrt's JSON in shell, from libubox
. /usr/share/libubox/jshn.sh
# ubus call corvel status, as LuCI or a script reads it: STATE/EXIT/KERNEL/
# SHOULD-BE (the zones in minutes west), or what came instead of a report.
rpc_status() {
	local answer state code kernel should
	if ! answer=$(ubus call corvel status 2>&1) || ! json_load "$answer" 2>/dev/null; then
		echo "no report: $answer" | tr '\n\t' '  '
		return
	fi
	json_get_var state state
	json_get_var code exit_status
	json_select kernel_zone && json_get_var kernel minutes_west && json_select ..
	json_select should_be && json_get_var should minutes_west && json_select ..
	echo "$state/$code/$kernel/$should"
}
# acl_grants USER: what rpcd's session for USER (password corvel-test) may
# do, as SCOPE:OBJECT=FUNCTIONS words, sorted.
acl_grants() {
	local answer scopes scope objects object functions
	if ! answer=$(ubus call session login "{\"username\":\"$1\",\"password\":\"corvel-test\"}" 2>&1) ||
		! json_load "$answer" 2>/dev/null || ! json_select acls; then
		echo "no session: $answer" | tr '\n\t' '  '
		return
	fi
	json_get_keys scopes
	for scope in $scopes; do
		json_select "$scope"
		json_get_keys objects
		for object in $objects; do
			json_get_values functions "$object"
			echo "$scope:$object=$functions"
		done
		json_select ..
	done | sort | tr '\n' ' ' | sed 's/ $//'
}
has_plugin() { ubus list corvel >/dev/null 2>&1; }
# await SECONDS COMMAND...: until the command succeeds, at most SECONDS.
await() {
	local limit=$1
	shift
	while ! "$@" && [ "$limit" -gt 0 ]; do
		sleep 1
		limit=$((limit - 1))
	done
}
logged() { [ "$(log_lines corvel "$1")" -ge "${2:-1}" ]; }

echo
r pid1 "$(cat /proc/1/comm)"
r clock_start "$(date -u +%T) uptime $(cut -d' ' -f1 /proc/uptime)"
ip addr add 192.0.2.1/24 dev dummy0
ip link set dummy0 up

# 1. First boot: /etc/init.d/system set the zone once (hwclock --systz);
# the packages (corvel, and corvel-sim beside it) installed with opkg,
# corvel's service enabled and started by its postinst.
r zone_boot "$(zone)"
r bounds_boot "$(bounds)"
opkg install /var-pkg/corvel_*.ipk /var-pkg/corvel-sim_*.ipk >/tmp/opkg.out 2>&1
r install_rc $?
sed 's/^/LOG|opkg: /' /tmp/opkg.out
sleep 2
r running_installed "$(running)"
r enabled "$([ -L /etc/rc.d/S11corvel ] && echo 1 || echo 0)"
r zone_installed "$(zone)"
# rpcd reads its plugins as it starts: the postinst has it read them again.
await 10 has_plugin
r rpc_methods "$(ubus -v list corvel 2>&1 | sed -n 's/^[[:space:]]*"\([^"]*\)":.*/\1/p' | tr '\n' ' ' | sed 's/ $//')"
r rpc_installed "$(rpc_status)"
change=$(date -u -d '2026-11-01 06:00:00' +%s)
until_epoch $((change + 2))
r zone_change "$(zone)"
r rpc_change "$(rpc_status)"
r logged_change "$(log_lines corvel 'changed from -0400 to -0500')"
# fw4 takes a few seconds to load a ruleset under emulation.
await 60 logged 'firewall was reloaded'
r logged_reload "$(log_lines corvel 'firewall was reloaded')"
r bounds_corvel "$(bounds)"
# 3. openwrt#9470: after the change, 16:30 local (21:30 UTC) is inside
# the window and 07:30 (12:30 UTC) outside it.
r match_corvel_1630 "$(matched '2026-11-01 21:30:00')"
r match_corvel_0730 "$(matched '2026-11-01 12:30:00')"

# The same change with Corvel stopped: back before it, the zone and the
# ruleset as at boot, then across it.
/etc/init.d/corvel stop
sleep 1
r running_stopped "$(running)"
date -u -s '2026-11-01 05:59:50' >/dev/null
hwclock -u --systz
/etc/init.d/firewall reload >/dev/null 2>&1
r bounds_before "$(bounds)"
until_epoch $((change + 2))
r zone_without "$(zone)"
r bounds_without "$(bounds)"
# The report says the zone is wrong (corvel-tz --status exits 1), and
# comes all the same.
r rpc_without "$(rpc_status)"
r match_without_1630 "$(matched '2026-11-01 21:30:00')"
r match_without_0730 "$(matched '2026-11-01 12:30:00')"
/etc/init.d/corvel start
sleep 2
r zone_restarted "$(zone)"

# 2. A change of zone in UCI, as LuCI makes it.
reloads_before=$(log_lines corvel 'firewall was reloaded')
uci set system.@system[0].zonename='Europe/Berlin'
uci set system.@system[0].timezone='CET-1CEST,M3.5.0,M10.5.0/3'
uci commit system
reload_config
# procd runs the reload triggers a second later: /etc/init.d/system links
# /tmp/localtime to the new zone, and Corvel follows it.
berlin() { [ "$(readlink /tmp/localtime)" = /usr/share/zoneinfo/Europe/Berlin ]; }
await 30 berlin
sleep 1
r zone_uci "$(zone)"
r running_uci "$(running)"
# /etc/init.d/system wrote the new zone into the kernel itself (hwclock
# --systz) before Corvel came to it: the firewall must hear of it all the
# same, its rule then Berlin's, 08:00-17:00 CET is 07:00-16:00 UTC.
reloaded() { [ "$(log_lines corvel 'firewall was reloaded')" -gt "$reloads_before" ]; }
await 60 reloaded
r reloads_uci "$(($(log_lines corvel 'firewall was reloaded') - reloads_before))"
r bounds_uci "$(bounds)"
r match_uci_1630 "$(matched '2026-11-01 15:30:00')"
r match_uci_0730 "$(matched '2026-11-01 06:30:00')"

# 4. A step of the clock across Berlin's spring change (01:00 UTC).
date -u -s '2027-03-28 01:00:30' >/dev/null
sleep 1
r zone_step "$(zone)"
r logged_step "$(log_lines corvel 'changed from +0100 to +0200')"

# 4. A zone pinned in /etc/config/corvel whose file is not installed (no
# zoneinfo-asia here): one line that names the file and the package, and
# the instance keeps following the system's zone meanwhile.
uci set corvel.main.zone='Asia/Tokyo'
uci commit corvel
reload_config
missing() { logged 'Asia/Tokyo is not installed'; }
await 30 missing
sleep 1
r logged_missing "$(log_lines corvel '/usr/share/zoneinfo/Asia/Tokyo is not installed (opkg install zoneinfo-asia)')"
r running_missing "$(running)"
date -u -s '2027-10-31 00:59:58' >/dev/null
sleep 4
r zone_missing "$(zone)"
uci set corvel.main.zone=''
uci commit corvel

# No line but the changes and the failures: no banner, no report per round.
r logged_banner "$(log_lines corvel 'Corvel version')"
r logged_empty "$(/sbin/logread -e corvel 2>/dev/null | grep -c -E 'corvel(-tz)?(\[[0-9]+\])?: *$')"

# 5. rpcd's ACL, for LuCI and scripts: a login allowed group corvel, to read
# or to write, may read the status, and nothing more.
hash=$(mkpasswd -m sha512 corvel-test)
for login in reader:read writer:write; do
	uci set "rpcd.${login%:*}=login"
	uci set "rpcd.${login%:*}.username=${login%:*}"
	uci set "rpcd.${login%:*}.password=$hash"
	uci add_list "rpcd.${login%:*}.${login#*:}=corvel"
done
uci commit rpcd
r acl_reader "$(acl_grants reader)"
r acl_writer "$(acl_grants writer)"
# A corvel-tz that gives no report (a stand-in bound over it, which fails
# as a full /tmp would make it): the answer is still an object, the error.
printf '#!/bin/sh\necho "corvel-tz: standard output: No space left on device" >&2\nexit 74\n' >/tmp/no-report
chmod +x /tmp/no-report
mount --bind /tmp/no-report /usr/bin/corvel-tz
r rpc_error "$(ubus call corvel status 2>&1 | tr -d '\n\t')"
umount /usr/bin/corvel-tz

# 6. Removal, with the admin's change to the config kept.
uci set corvel.main.reload_firewall='always'
uci commit corvel
opkg remove corvel corvel-sim >/tmp/opkg.out 2>&1
r remove_rc $?
sed 's/^/LOG|opkg: /' /tmp/opkg.out
sleep 1
r running_removed "$(running)"
# The postrm has rpcd read its plugins again: corvel's is gone.
gone() { ! has_plugin; }
await 10 gone
r rpc_removed "$(ubus list corvel 2>/dev/null | wc -l)"
r processes_removed "$(pidof corvel-tz | wc -w)"
left=$(ls /usr/bin/corvel-tz /usr/bin/corvel-sim /usr/sbin/corvel /etc/init.d/corvel \
	/etc/hotplug.d/corvel/20-firewall /etc/rc.d/S11corvel /usr/libexec/rpcd/corvel \
	/usr/share/rpcd/acl.d/corvel.json 2>/dev/null | tr '\n' ' ')
r left_removed "${left:-none}"
r config_kept "$(grep -c "reload_firewall 'always'" /etc/config/corvel)"

/sbin/logread -e corvel | sed 's/^/LOG|/'

# An outside scenario, with the functions above.
if [ -f /etc/scenarios-extra.sh ]; then
	. /etc/scenarios-extra.sh 2>&1 | sed 's/^/EXTRA|/'
fi
r done 1
sync
poweroff -f

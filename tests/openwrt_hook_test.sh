#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The OpenWrt package's hotplug hook after a change of the kernel zone: it
# reloads the firewall as /etc/config/corvel says (auto: only where
# /etc/config/firewall has time rules), with one line in the system log,
# and does nothing for another action. uci and logger are stand-ins that
# answer as OpenWrt's do, and so does the firewall's init script.
#   openwrt_hook_test.sh SOURCE-DIR
set -u
root=$1
hook=$root/openwrt/corvel/files/corvel.hotplug
# shellcheck source=tests/e2e_lib.sh
. "$(dirname "$0")/e2e_lib.sh"

mkdir -p "$tmp/bin" "$tmp/init.d"
cat >"$tmp/bin/uci" <<'END'
#!/bin/sh
# uci -q get corvel.main.reload_firewall | uci -q show firewall
case "$2 $3" in
  "get corvel.main.reload_firewall") [ -n "$UCI_RELOAD" ] && echo "$UCI_RELOAD" || exit 1 ;;
  "show firewall") cat "$UCI_FIREWALL" ;;
  *) exit 1 ;;
esac
END
cat >"$tmp/bin/logger" <<'END'
#!/bin/sh
echo "$*" >>"$LOG"
END
cat >"$tmp/init.d/firewall" <<'END'
#!/bin/sh
echo "$1" >>"$FIREWALL_LOG"
exit "${FIREWALL_STATUS:-0}"
END
chmod +x "$tmp/bin"/* "$tmp/init.d/firewall"

# As uci show prints them: anonymous sections by type and index.
cat >"$tmp/timed" <<'END'
firewall.@defaults[0]=defaults
firewall.@zone[0]=zone
firewall.@zone[0].name='lan'
firewall.@rule[9]=rule
firewall.@rule[9].name='start_time in a name is no rule'
firewall.@rule[9].src='lan'
firewall.@rule[9].start_time='08:00'
firewall.@rule[9].stop_time='17:00'
END
cat >"$tmp/weekdays" <<'END'
firewall.work=rule
firewall.work.weekdays='Mon Tue Wed'
END
cat >"$tmp/untimed" <<'END'
firewall.@zone[0]=zone
firewall.@zone[0].name='lan'
firewall.@rule[0]=rule
firewall.@rule[0].name='start_time in a name is no rule'
END

# A timed rule switched off, beside one that is on, and alone.
cat >"$tmp/disabled" <<'END'
firewall.@rule[0]=rule
firewall.@rule[0].start_time='08:00'
firewall.@rule[0].enabled='0'
firewall.night=rule
firewall.night.weekdays='Sat'
firewall.night.enabled='off'
END
cat "$tmp/disabled" - >"$tmp/mixed" <<'END'
firewall.@rule[1]=rule
firewall.@rule[1].stop_time='17:00'
firewall.@rule[1].enabled='1'
END

ok_line='-t corvel the firewall was reloaded for the new offset (minutes west of UTC: 300 to 240)'
bad_line='-p daemon.err -t corvel the firewall could not be reloaded after the change of offset; its time rules keep the old offset'
# name | ACTION | reload_firewall | firewall config | firewall's status | reloads | log
while IFS='|' read -r name action mode config status reloads line; do
  rm -f "$tmp/log" "$tmp/firewall.log"
  env PATH="$tmp/bin:$PATH" ACTION="$action" UCI_RELOAD="$mode" UCI_FIREWALL="$tmp/$config" \
    CORVEL_OLD_ZONE=300 CORVEL_NEW_ZONE=240 LOG="$tmp/log" FIREWALL_LOG="$tmp/firewall.log" \
    FIREWALL_STATUS="$status" CORVEL_FIREWALL_INIT="$tmp/init.d/firewall" sh "$hook"
  got=$(paste -sd, "$tmp/firewall.log" 2>/dev/null)
  [ "$got" == "$reloads" ] || failed "$name: firewall calls '$got', not '$reloads'"
  [ "$(cat "$tmp/log" 2>/dev/null)" == "$line" ] || failed "$name: log '$(cat "$tmp/log" 2>/dev/null)', not '$line'"
done <<END
auto with times of day|changed|auto|timed|0|reload|$ok_line
auto by default, with weekdays|changed||weekdays|0|reload|$ok_line
auto without time rules|changed|auto|untimed|0||
auto with timed rules all disabled|changed|auto|disabled|0||
auto with one timed rule enabled|changed|auto|mixed|0|reload|$ok_line
always with timed rules all disabled|changed|always|disabled|0|reload|$ok_line
always without time rules|changed|always|untimed|0|reload|$ok_line
never with time rules|changed|never|timed|0||
a reload that fails|changed|auto|timed|1|reload|$bad_line
another action|add|always|timed|0||
END

[ $fail == 0 ] && echo "openwrt_hook_test: all passed"
exit $fail

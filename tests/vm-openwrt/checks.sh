# SPDX-License-Identifier: MIT
# run.sh's checks on the guest's RESULT lines (sourced: get, check, ok).
# New York: EDT is 240 minutes west, EST 300; Berlin's CET -60, CEST -120.
# fw4's office-hours rule, 08:00 to 17:00 local, is 12:00-21:00 UTC while
# EDT holds and 13:00-22:00 UTC under EST. ubus call corvel status is
# read as STATE/EXIT-STATUS/KERNEL-ZONE/SHOULD-BE, in minutes west.
# shellcheck shell=bash disable=SC2154
check "procd is PID 1 (got $(get pid1))" "$([ "$(get pid1)" = procd ]; echo $?)"
check "1. first boot: /etc/init.d/system set the zone once, 240 (got $(get zone_boot)); fw4 loaded the rule at 12:00-21:00 UTC (got $(get bounds_boot))" \
  "$([ "$(get zone_boot)" = 240 ] && [ "$(get bounds_boot)" = 12:00-21:00 ]; echo $?)"
check "1. opkg install: exit $(get install_rc), enabled ($(get enabled)), its instance running under procd ($(get running_installed)), the zone 240 ($(get zone_installed))" \
  "$([ "$(get install_rc)/$(get enabled)/$(get running_installed)/$(get zone_installed)" = 0/1/1/240 ]; echo $?)"
check "1. the autumn change: 300 within 2 s (got $(get zone_change)), one line in logread -e corvel ($(get logged_change)), the firewall reloaded and said so ($(get logged_reload))" \
  "$([ "$(get zone_change)" = 300 ] && [ "$(get logged_change)" = 1 ] && [ "$(get logged_reload)" -ge 1 ]; echo $?)"
check "1. rpcd read the plugin again after the install: ubus -v list corvel shows the method status (got $(get rpc_methods))" \
  "$([ "$(get rpc_methods)" = status ]; echo $?)"
check "1. ubus call corvel status after the install: right, exit status 0, the kernel zone 240 as it should be (got $(get rpc_installed))" \
  "$([ "$(get rpc_installed)" = right/0/240/240 ]; echo $?)"
check "1. ubus call corvel status after the change: right, 0, 300 as it should be (got $(get rpc_change))" \
  "$([ "$(get rpc_change)" = right/0/300/300 ]; echo $?)"
check "3. with Corvel: the rule's bounds moved by the hour, 13:00-22:00 UTC (got $(get bounds_corvel)); at 16:30 local 3 of 3 pings matched ($(get match_corvel_1630)), at 07:30 none ($(get match_corvel_0730))" \
  "$([ "$(get bounds_corvel)" = 13:00-22:00 ] && [ "$(get match_corvel_1630)/$(get match_corvel_0730)" = 3/0 ]; echo $?)"
check "3. without Corvel (stopped: $(get running_stopped) running): the zone stays 240 (got $(get zone_without)), the bounds stay 12:00-21:00 UTC (before $(get bounds_before), after $(get bounds_without)); an hour off: at 16:30 local $(get match_without_1630) of 3 matched, at 07:30 $(get match_without_0730)" \
  "$([ "$(get running_stopped)/$(get zone_without)" = 0/240 ] && [ "$(get bounds_before)/$(get bounds_without)" = 12:00-21:00/12:00-21:00 ] &&
    [ "$(get match_without_1630)/$(get match_without_0730)" = 0/3 ]; echo $?)"
check "3. without Corvel, ubus call corvel status answers all the same: wrong, exit status 1, the kernel zone 240 where it should be 300 (got $(get rpc_without))" \
  "$([ "$(get rpc_without)" = wrong/1/240/300 ]; echo $?)"
check "started again: 300 at once (got $(get zone_restarted))" "$([ "$(get zone_restarted)" = 300 ]; echo $?)"
check "2. UCI's zone set to Europe/Berlin, reload_config: -60 within 1 s (got $(get zone_uci)), the instance running ($(get running_uci))" \
  "$([ "$(get zone_uci)/$(get running_uci)" = -60/1 ]; echo $?)"
check "2. the firewall heard of it, though /etc/init.d/system had set the kernel zone itself: reloaded ($(get reloads_uci) times), the rule's bounds Berlin's, 07:00-16:00 UTC (got $(get bounds_uci)); at 16:30 local 3 of 3 pings matched ($(get match_uci_1630)), at 07:30 none ($(get match_uci_0730))" \
  "$([ "$(get reloads_uci)" -ge 1 ] && [ "$(get bounds_uci)" = 07:00-16:00 ] && [ "$(get match_uci_1630)/$(get match_uci_0730)" = 3/0 ]; echo $?)"
check "4. a step of the clock past Berlin's spring change: -120 within 1 s (got $(get zone_step)), one line in the log ($(get logged_step))" \
  "$([ "$(get zone_step)" = -120 ] && [ "$(get logged_step)" = 1 ]; echo $?)"
check "4. a pinned Asia/Tokyo without its file: one line naming it and zoneinfo-asia ($(get logged_missing)), the instance running ($(get running_missing)), Berlin's zone followed across its autumn change, -60 (got $(get zone_missing))" \
  "$([ "$(get logged_missing)/$(get running_missing)/$(get zone_missing)" = 1/1/-60 ]; echo $?)"
check "the log holds the changes and the failures only: no banner ($(get logged_banner) lines), no empty line ($(get logged_empty))" \
  "$([ "$(get logged_banner)/$(get logged_empty)" = 0/0 ]; echo $?)"
check "5. rpcd's ACL: a login with read, or write, for group corvel may read ubus corvel status and nothing more (read: $(get acl_reader); write: $(get acl_writer))" \
  "$([ "$(get acl_reader)/$(get acl_writer)" = "access_group:corvel=read ubus:corvel=status/access_group:corvel=read ubus:corvel=status" ]; echo $?)"
check "5. a corvel-tz that gives no report: ubus call corvel status answers an object with the error (got $(get rpc_error))" \
  "$([ "$(get rpc_error)" = '{"error": "corvel-tz --status --json gave no report (exit 74): corvel-tz: standard output: No space left on device"}' ]; echo $?)"
check "6. opkg remove corvel corvel-sim: exit $(get remove_rc), no instance ($(get running_removed)) and no process ($(get processes_removed)), no corvel object in ubus ($(get rpc_removed)), nothing left ($(get left_removed)) but the changed config ($(get config_kept))" \
  "$([ "$(get remove_rc)/$(get running_removed)/$(get processes_removed)/$(get rpc_removed)/$(get left_removed)/$(get config_kept)" = 0/0/0/0/none/1 ]; echo $?)"

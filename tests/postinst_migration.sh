#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The postinst's upgrade from 0.9: a /etc/default/corvel that 0.9's postinst
# wrote and nobody edited is recognised (and becomes follow mode); anything
# an admin touched is not. The files below are what 0.9 wrote.
set -u
postinst=$1
# shellcheck source=tests/test_lib.sh
. "$(dirname "$0")/test_lib.sh"
with_tmp

# The function alone, without running the script.
sed -n '/^made_by_0_9() {$/,/^}$/p' "$postinst" >"$tmp/fn.sh"
[ -s "$tmp/fn.sh" ] || { echo "FAIL no made_by_0_9 in $postinst"; exit 1; }

made() {  # NOTE LINE: the file 0.9 wrote with that note and TZ line
  cat <<END
# /etc/default/corvel: the TZ value for corvel.service and corvel-generator,
# read as a systemd EnvironmentFile= (no shell expansion).
$1
# This file is yours: upgrades leave it alone, purging the package removes it.
# To change it, write the value for a zone, for example
#   echo "TZ=\$(corvel-tz Europe/Berlin)" > /etc/default/corvel
# then run: systemctl daemon-reload
# See corvel(1) and corvel-tz(1).
$2
END
}
made_note="# Made from the system's zone (/etc/localtime) by corvel-tz when corvel was installed."
refused_note="# corvel-tz could not give a value for the system's zone: corvel-tz: /etc/localtime: a transition time outside 0 to 24 hours"

# verdict FILE: 0 when recognised as 0.9's own, 1 when not.
verdict() {
  (defaults=/etc/default/corvel && . "$tmp/fn.sh" && made_by_0_9 "$1")
  echo $?
}
case_() {  # NAME EXPECTED CONTENT
  printf '%s\n' "$3" >"$tmp/defaults"
  [ "$(verdict "$tmp/defaults")" == "$2" ] || failed "$1: expected $2"
}

case_ "made" 0 "$(made "$made_note" 'TZ=EST5EDT,3,2,0,7200,11,1,0,7200,3600')"
case_ "made, refused" 0 "$(made "$refused_note" '#TZ=')"
case_ "made, fixed zone" 0 "$(made "$made_note" 'TZ=IST-5:30IST,1,0,1,0,1,0,1,60,0')"
case_ "value edited into quotes" 1 "$(made "$made_note" 'TZ="EST5EDT"')"
case_ "a comment edited" 1 "$(made "# My own zone" 'TZ=EST5EDT')"
case_ "a line added" 1 "$(made "$made_note" 'TZ=EST5EDT')"$'\n# mine'
case_ "the TZ line removed" 1 "$(made "$made_note" '' | sed '$d')"
case_ "the refused line given a value" 1 "$(made "$refused_note" 'TZ=CET-1CEST,3,-1,0,7200,10,-1,0,10800,3600')"
case_ "follow mode" 1 "$(cat "$(dirname "$postinst")/../packaging/default-corvel")"
case_ "empty" 1 ""
case_ "a made value commented out" 1 "$(made "$made_note" '#TZ=')"

[ $fail == 0 ] && echo "postinst migration: all passed"
exit $fail

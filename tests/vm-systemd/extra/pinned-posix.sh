# SPDX-License-Identifier: MIT
# pinned-posix: sourced by the guest's driver. Central Europe's rules in
# POSIX form pinned in place of <+04>-4.
echo 'TZ=CET-1CEST,M3.5.0,M10.5.0/3' > /etc/default/corvel
sleep 10
svc_wait
st cet
svc cet
dropin cet
r cet_first="$(get_first=$(grep '^OnCalendar=' /run/sdtest/dropin.cet | head -1 | cut -d= -f2-); echo "$get_first")"

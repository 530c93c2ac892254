# SPDX-License-Identifier: MIT
# explain: sourced by the guest's driver (its functions r, block, st, svc,
# svc_wait). The timer's status, then a zone name pinned in the defaults file.
systemctl status corvel.timer --no-pager 2>&1 | head -6 | block STATUS_TIMER
r status_timer_loaded="$(systemctl status corvel.timer --no-pager 2>&1 | grep -m1 'Loaded:' | sed 's/^ *//')"
echo 'TZ=Europe/Berlin' > /etc/default/corvel
# corvel-reschedule.path starts the service within seconds.
sleep 10
svc_wait
st pinned
svc pinned

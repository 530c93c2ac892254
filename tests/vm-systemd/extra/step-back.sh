# SPDX-License-Identifier: MIT
# step-back: sourced by the guest's driver (its functions r, block, st, svc,
# svc_wait). Booted just after New York's autumn change (EST); the clock is
# stepped back 15 s before it: the zone must be EDT again at once, and EST
# again at the instant itself. ARG is the instant.
date -u -s "@$((ARG - 15))" > /dev/null; r step_rc=$?
r step_rt="$(date +%s.%N)"
sleep 4
st back
while [ "$(date +%s)" -lt $((ARG + 5)) ]; do sleep 0.5; done
svc_wait
st after
svc after

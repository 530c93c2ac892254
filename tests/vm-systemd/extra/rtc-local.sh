# SPDX-License-Identifier: MIT
# rtc-local: sourced by the guest's driver. The RTC keeps local time
# (/etc/adjtime LOCAL). Clearing the kernel's unsynchronised flag, as an
# NTP client does, makes the kernel copy the clock into the RTC at once,
# then every 11 minutes, in local time by the kernel zone as it is at the
# copy. The first copy is made after the change, so that it shows at once
# what every later one writes.
r rtc_boot="$(rtcsync rtc-read)"
while [ "$(date +%s)" -lt "$ARG" ]; do sleep 1; done
svc_wait
st after
rtcsync clear > /dev/null; sleep 3
r rtc_after_rt="$(date +%s)"
r rtc_after="$(rtcsync rtc-read)"
r sync_status="$(rtcsync status | tr ' ' ',')"

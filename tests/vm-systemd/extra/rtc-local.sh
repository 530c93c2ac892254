# rtc-local: sourced by the guest's driver. The RTC keeps local time
# (/etc/adjtime LOCAL); clearing the kernel's unsynchronised flag, as an NTP
# client does, makes the kernel copy the clock into it, in local time by
# the kernel zone.
rtcsync clear > /dev/null; sleep 2
r rtc_boot="$(rtcsync rtc-read)"
while [ "$(date +%s)" -lt "$ARG" ]; do sleep 1; done
svc_wait
st after
# The kernel copies every 11 minutes; a new sync copies at once.
rtcsync unsync > /dev/null; rtcsync clear > /dev/null; sleep 2
r rtc_after_rt="$(date +%s)"
r rtc_after="$(rtcsync rtc-read)"
r sync_status="$(rtcsync status | tr ' ' ',')"

# SPDX-License-Identifier: MIT
# status: sourced by the guest's driver (its functions r, block, st, svc,
# svc_wait). corvel-tz --status with a FAT stick mounted and an iptables
# --kerneltz rule: before the package (its corvel-tz unpacked alone; the
# kernel zone is stock Debian's 0), and after dpkg -i on the running system,
# as root and as an ordinary user.
mkdir -p /media/fat
mount -o loop,rw,shortname=mixed,utf8=1,showexec,flush /fat.img /media/fat; r fat_mount_rc=$?
iptables -I OUTPUT -o lo -p icmp --icmp-type echo-request -m time --timestart 01:00 --timestop 01:59 --kerneltz; r ipt_rc=$?
/usr/local/lib/sdtest/corvel-tz --status > /run/sdtest/status-before.txt 2>&1; r status_before_rc=$?
block STATUS_BEFORE < /run/sdtest/status-before.txt
DEBIAN_FRONTEND=noninteractive dpkg -i /var/cache/sdtest/corvel.deb > /run/sdtest/dpkg.txt 2>&1; r dpkg_guest_rc=$?
block DPKG_GUEST < /run/sdtest/dpkg.txt
# The postinst starts corvel.timer, whose boot elapse has passed: the
# service runs at once.
for i in $(seq 1 40); do
  [ "$(systemctl show -p Result --value corvel.service)" = success ] &&
    [ "$(systemctl show -p ExecMainExitTimestampMonotonic --value corvel.service)" != 0 ] && break
  sleep 0.5
done
svc_wait
st installed
svc installed
/usr/bin/corvel-tz --status > /run/sdtest/status-after.txt 2>&1; r status_after_rc=$?
block STATUS_AFTER < /run/sdtest/status-after.txt
setpriv --reuid=65534 --regid=65534 --clear-groups /usr/bin/corvel-tz --status > /run/sdtest/status-user.txt 2>&1
r status_user_rc=$?
block STATUS_USER < /run/sdtest/status-user.txt

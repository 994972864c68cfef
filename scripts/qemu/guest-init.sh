#!/bin/sh
# The guest's /init: the kernel's modules, the shared folder, then the
# cases. Their lines go to the console and to the shared folder; the number
# of failures leaves through isa-debug-exit (QEMU then exits with
# (failures << 1) | 1), and a guest that cannot report powers off, which
# QEMU shows as a plain exit the host counts as a failure.
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
while read -r module args; do
  insmod "/modules/$module" $args || echo "guest: insmod $module failed"
done < /modules.list
mount -t configfs none /sys/kernel/config

report() {  # exit code
  printf "$(printf '\\%03o' "$1")" | dd of=/dev/port bs=1 seek=244 count=1 2>/dev/null
  poweroff -f
}

mkdir -p /share
if ! mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 share /share; then
  echo "FAIL qemu guest: the shared folder cannot be mounted"
  report 1
fi
sh /guest-cases.sh 2>&1 | tee /share/guest.log
code=$(cat /tmp/failures 2>/dev/null || echo 1)
sync
report "$code"

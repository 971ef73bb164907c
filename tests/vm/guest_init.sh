#!/bin/busybox sh
# The guest's /init: loads the SCSI modules in the order the builder worked
# out, waits for the sg devices, runs the test program and powers off. The
# host reads the outcome from the serial console.
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mkdir -p /tmp && mount -t tmpfs tmpfs /tmp
echo "vm: up $(cut -d' ' -f1 /proc/uptime)"
while read -r module args; do
  # shellcheck disable=SC2086
  insmod "/modules/$module" $args || echo "vm: insmod $module failed"
done < /modules/order
# Two CD-ROM drives and the virtio disk from QEMU, one scsi_debug disk.
want=$(cat /expect-sg)
for _ in $(seq 1 100); do
  [ "$(ls /dev | grep -c '^sg[0-9]')" -ge "$want" ] && break
  sleep 0.1
done
echo "vm: devices $(ls /dev | grep '^sg[0-9]' | tr '\n' ' ')at $(cut -d' ' -f1 /proc/uptime)"
for d in /sys/class/scsi_generic/*; do
  echo "vm: $(basename "$d") $(cat "$d/device/vendor") $(cat "$d/device/model") $(basename "$(readlink "$d/device")")"
done
cd /test
LD_LIBRARY_PATH=/test/lib ./guest_test --gtest_color=no
echo "vm: exit $? at $(cut -d' ' -f1 /proc/uptime)"
poweroff -f

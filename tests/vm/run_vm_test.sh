#!/usr/bin/env bash
# Boots a small Linux guest under QEMU (TCG) with real SCSI devices and runs
# the SG_IO contract test inside it:
#   run_vm_test.sh CACHE WORK PROGRAM LIBRARY...
# CACHE keeps the unpacked kernel package between runs, WORK is rebuilt each
# run. The guest has a virtio-scsi controller with a CD-ROM drive holding an
# ISO made here, an empty CD-ROM drive and a disk, plus a scsi_debug disk of
# the guest's own kernel for the fault paths. The outcome is read from the
# serial console.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cache=$1 work=$2 program=$3
shift 3
started=$(date +%s.%N)

kdir=$(bash "$here/vm_kernel.sh" "$cache")
kernel=$(ls "$kdir"/boot/vmlinuz-* | head -1)
release=$(basename "$(ls -d "$kdir"/lib/modules/*/ | head -1)")
moddir=$kdir/lib/modules/$release

rm -rf "$work"
root=$work/root
mkdir -p "$root"/{bin,modules,test/lib,lib64,proc,sys,dev,tmp}
cp /bin/busybox "$root/bin/busybox"
cp "$here/guest_init.sh" "$root/init"

# Modules in dependency order, each after what it depends on. The kernel's
# CRC-T10DIF library wants an algorithm module loaded before it.
declare -A placed=()
order=()
place() {
  local name=$1 file deps dep
  [ -n "${placed[$name]:-}" ] && return
  placed[$name]=1
  file=$(find "$moddir/kernel" -name "$name.ko" -o -name "${name//_/-}.ko" | head -1)
  [ -n "$file" ] || { echo "module $name is missing from the package" >&2; exit 1; }
  deps=$(modinfo -F depends "$file")
  [ "$name" = crc-t10dif ] && place crct10dif_generic
  for dep in ${deps//,/ }; do place "$dep"; done
  cp "$file" "$root/modules/"
  order+=("$(basename "$file")")
}
for m in virtio_pci virtio_scsi sr_mod sg scsi_debug; do place "$m"; done
for f in "${order[@]}"; do
  case $f in
    # One 8 MiB disk answering at once, fixed-format sense by default.
    scsi_debug.ko) echo "$f dev_size_mb=8 num_tgts=1 max_luns=1 delay=0 ndelay=0" ;;
    *) echo "$f" ;;
  esac
done > "$root/modules/order"

# The test program, the two libraries and everything the loader names.
cp "$program" "$root/test/guest_test"
for lib in "$@"; do cp "$lib" "$root/test/lib/"; done
for f in "$program" "$@"; do
  { ldd "$f" 2>/dev/null || true; } | awk '/=> \// { print $3 } /^\t\/lib64\// { print $1 }'
done | sort -u | while read -r dep; do
  case $dep in
    /lib64/*) cp -L "$dep" "$root/lib64/" ;;
    *) [ -e "$root/test/lib/$(basename "$dep")" ] || cp -L "$dep" "$root/test/lib/" ;;
  esac
done

# The ISO in the first drive; the guest compares every sector with its copy.
mkdir -p "$work/iso/DOCS"
head -c 300000 /dev/urandom > "$work/iso/DOCS/RANDOM.BIN"
seq 1 40000 > "$work/iso/NUMBERS.TXT"
genisoimage -quiet -V VMTEST -r -J -o "$work/data.iso" "$work/iso"
cp "$work/data.iso" "$root/test/data.iso"
truncate -s 4M "$work/disk.img"
echo 4 > "$root/expect-sg"

(cd "$root" && find . | cpio -o -H newc --quiet) > "$work/initrd"

log=$work/serial.log
set +e
timeout 170 qemu-system-x86_64 -accel tcg -nographic -no-reboot -m 768 -smp 2 \
  -monitor none -serial stdio -net none \
  -kernel "$kernel" -initrd "$work/initrd" \
  -append "console=ttyS0 panic=-1 loglevel=4 rdinit=/init" \
  -device virtio-scsi-pci,id=scsi0 \
  -drive if=none,id=iso,file="$work/data.iso",format=raw,media=cdrom,readonly=on \
  -device scsi-cd,bus=scsi0.0,drive=iso,scsi-id=1,lun=0,scsi_version=2 \
  -device scsi-cd,bus=scsi0.0,scsi-id=2,lun=0,scsi_version=2 \
  -drive if=none,id=hd,file="$work/disk.img",format=raw \
  -device scsi-hd,bus=scsi0.0,drive=hd,scsi-id=3,lun=0 \
  < /dev/null > "$log" 2>&1
qemu=$?
set -e
cat "$log"
ended=$(date +%s.%N)
echo "host: qemu exit $qemu, total $(awk "BEGIN { printf \"%.1f\", $ended - $started }") s"
grep -q '^vm: exit 0 ' "$log" && grep -q '^\[  PASSED  \]' "$log" && ! grep -q '^\[  FAILED  \]' "$log"

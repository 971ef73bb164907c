#!/usr/bin/env bash
# Fetches Debian's current 6.1 kernel package once and unpacks the kernel and
# the SCSI, CD-ROM and virtio modules the guest needs into a cache folder:
#   vm_kernel.sh CACHE
# Prints the unpacked folder (it holds boot/vmlinuz-* and lib/modules/*).
# Nothing is installed; a cache from an earlier run is used when the package
# list cannot be reached.
set -euo pipefail
cache=$1
mkdir -p "$cache"
cd "$cache"

pkg=$(apt-cache depends linux-image-amd64 2>/dev/null |
      awk '$1 == "Depends:" && $2 ~ /^linux-image-6\.1\.[0-9]+-[0-9]+-amd64$/ { print $2; exit }')
if [ -z "$pkg" ]; then
  pkg=$(apt-cache search --names-only '^linux-image-6\.1\.[0-9]+-[0-9]+-amd64$' 2>/dev/null |
        awk '{ print $1 }' | sort -V | tail -1)
fi
if [ -n "$pkg" ] && [ ! -d "$pkg/boot" ]; then
  rm -f "$pkg"_*.deb
  apt-get download -q "$pkg" >&2 2>/dev/null || apt-get download -q "$pkg" >&2
  rm -rf "$pkg.tmp" && mkdir "$pkg.tmp"
  dpkg-deb --fsys-tarfile "$pkg"_*.deb |
    tar -x -C "$pkg.tmp" --wildcards './boot/vmlinuz-*' './lib/modules/*/modules.*' \
      './lib/modules/*/kernel/drivers/scsi/*' './lib/modules/*/kernel/drivers/cdrom/*' \
      './lib/modules/*/kernel/drivers/virtio/*' './lib/modules/*/kernel/lib/crc*' \
      './lib/modules/*/kernel/crypto/crc*'
  rm -f "$pkg"_*.deb
  mv "$pkg.tmp" "$pkg"
fi
if [ -z "$pkg" ] || [ ! -d "$pkg/boot" ]; then
  pkg=$(ls -d linux-image-*/boot 2>/dev/null | sort -V | tail -1 | xargs -r dirname)
fi
[ -n "$pkg" ] && [ -d "$pkg/boot" ] || { echo "no kernel package could be had" >&2; exit 1; }
echo "$cache/$pkg"

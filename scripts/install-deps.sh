#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the tools need; skips what is there.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libwxgtk3.2-dev libgtk-3-dev libdbus-1-dev dbus-daemon xvfb xauth imagemagick
  xdotool xclip dbus at-spi2-core libatk-adaptor python3 python3-pyatspi gir1.2-atspi-2.0
  desktop-file-utils shared-mime-info libglib2.0-bin libxml2-utils
  genisoimage xorriso dumpet libcdio-utils bchunk vcdimager python3-pycdlib
  sox ffmpeg qemu-system-x86 nasm time
  libcdio-dev libsdl2-dev
  busybox-static kmod cpio
  libcairo2-dev fonts-liberation2 poppler-utils
  clang-14 libclang-rt-14-dev
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

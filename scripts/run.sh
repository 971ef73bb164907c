#!/usr/bin/env bash
# Installs what is missing, builds, and starts the most complete program the
# tree has: the main program on the embedded emulated SCSI bus once it
# exists, else kelpra listing the boot catalog of a sample bootable image.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build
if [ -x build/bin/orvpro ]; then
  # Without a display (a server, CI as root) the program runs on a virtual one.
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    exec xvfb-run -a build/bin/orvpro "$@"
  fi
  exec build/bin/orvpro "$@"
fi
if [ -x build/bin/kelpra ]; then
  work=$(mktemp -d)
  mkdir -p "$work/tree/boot"
  head -c 2048 /dev/zero > "$work/tree/boot/boot.img"
  printf 'hello\n' > "$work/tree/README.TXT"
  genisoimage -quiet -o "$work/sample.iso" -b boot/boot.img -c boot/boot.cat -no-emul-boot "$work/tree"
  echo "kelpra on $work/sample.iso:"
  exec build/bin/kelpra "$work/sample.iso" "$@"
fi
echo "nothing to run yet: build/bin holds no program" >&2
exit 1

#!/usr/bin/env bash
# Makes the seed corpora of the fuzz targets in fuzz/corpus/<target>/ from
# real images (genisoimage, xorriso), sox Wave files, the engine's own saved
# container and the tests' fixtures. Crash inputs already in the corpora
# stay. Usage: fuzz_corpus.sh [BUILD-DIR] (default build-fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
[ -x "$build/bin/image_seeds" ] || bash scripts/fuzz.sh --build-only "$build"
corpus=fuzz/corpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=detect_leaks=0
seed() {  # seed TARGET NAME FILE
  mkdir -p "$corpus/$1"
  cp "$3" "$corpus/$1/seed-$2"
}
prefixed() {  # prefixed TARGET NAME BYTE FILE: the file behind a selector byte
  mkdir -p "$corpus/$1"
  { printf "\\x$3"; cat "$4"; } > "$corpus/$1/seed-$2"
}

# A small tree with a boot image, as ISO 9660 and El Torito by two tools.
tree=$work/tree
mkdir -p "$tree/boot" "$tree/docs/deeper"
head -c 2048 /dev/zero > "$tree/boot/boot.img"
printf 'readme\n' > "$tree/README.TXT"
printf 'text\n' > "$tree/docs/deeper/a long name.txt"
genisoimage -quiet -no-pad -J -o "$work/plain.iso" "$tree"
genisoimage -quiet -no-pad -J -b boot/boot.img -c boot/boot.cat -no-emul-boot -o "$work/geniso-boot.iso" "$tree"
xorriso -as mkisofs -quiet -no-pad -J -b boot/boot.img -c boot/boot.cat -no-emul-boot -o "$work/xorriso-boot.iso" "$tree"
seed kelpra_image genisoimage "$work/geniso-boot.iso"
seed kelpra_image xorriso "$work/xorriso-boot.iso"
prefixed media iso 02 "$work/plain.iso"
"$build/bin/media_seeds" "$work/plain.iso" "$work/disc.orvmedium"
prefixed media orvmedium 01 "$work/disc.orvmedium"
printf 'FILE "track.bin" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n' > "$work/one.cue"
prefixed media cue 00 "$work/one.cue"
printf 'FILE "track.bin" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 00:01:00\n' > "$work/two.cue"
prefixed media cue-two-tracks 00 "$work/two.cue"

# The engine's saved container, and its record and index files.
"$build/bin/image_seeds" "$work/image.vcd" "$work/src"
seed container engine "$work/image.vcd"
python3 - "$work/image.vcd" "$corpus/records/seed-engine" <<'PY'
import struct, sys, os
c = open(sys.argv[1], 'rb').read()
sec = {}
for i in range(struct.unpack_from('<I', c, 16)[0]):
    tag, _, at, size = struct.unpack_from('<IIII', c, 20 + 16 * i)
    sec[tag] = c[at:at + size]
os.makedirs(os.path.dirname(sys.argv[2]), exist_ok=True)
open(sys.argv[2], 'wb').write(struct.pack('<I', len(sec[0])) + sec[0] + sec[1])
PY

# Wave files: PCM of the usual depths, ADPCM, a RIFF of another form.
for spec in "16 2 44100 signed-integer" "8 1 22050 unsigned-integer" "24 2 48000 signed-integer"; do
  set -- $spec
  sox -n -b "$1" -c "$2" -r "$3" -e "$4" "$work/w$1.wav" synth 0.05 sine 440
  seed wave "pcm$1" "$work/w$1.wav"
done
sox -n -c 2 -r 22050 -e ms-adpcm "$work/adpcm.wav" synth 0.1 sine 440
seed wave adpcm "$work/adpcm.wav"
seed wave adpcm-ffmpeg tests/app/workflow/data/adpcm_ffmpeg_stereo_22050.wav
sox -n -b 16 -c 2 -r 44100 "$work/info.wav" synth 0.02 sine 440
python3 - "$work/info.wav" "$work/info-list.wav" <<'PY'
import struct, sys
w = open(sys.argv[1], 'rb').read()
item = b'INAM' + struct.pack('<I', 6) + b'title\0' + b'IART' + struct.pack('<I', 3) + b'me\0\0'
lst = b'LIST' + struct.pack('<I', 4 + len(item)) + b'INFO' + item
body = w[12:] + lst
open(sys.argv[2], 'wb').write(b'RIFF' + struct.pack('<I', 4 + len(body)) + b'WAVE' + body)
PY
seed wave info-list "$work/info-list.wav"

# Sleeve background bitmaps: each header form ImageMagick writes.
for spec in "BMP3 a24 TrueColor" "BMP3 a8 Palette" "BMP3 a1 Bilevel" "BMP a32 TrueColorAlpha" "BMP2 core Palette"; do
  set -- $spec
  convert -size 9x5 gradient:red-blue -type "$3" "$1:$work/$2.bmp"
  seed dib "$2" "$work/$2.bmp"
done

# The project file, the El Torito parameter file and the bus file.
"$build/bin/project_seeds" "$work/project.orv"
seed project engine "$work/project.orv"
cat > "$work/params.elt" <<'INI'
[ElTorito]
Platform=0
ValidationString=SEED
SectionCount=1
EntryCount=1
[DefEntry]
BootIndicator=88
BootMediaType=0
LoadSegment=7C0
SystemType=0
SectorCount=4
ImageFileName=\BOOT\BOOT.IMG
[Section1]
Platform=EF
IDString=EFI
[Entry1]
SectionNumber=1
BootIndicator=88
BootMediaType=0
LoadSegment=0
SystemType=0
SectorCount=1
SelCriteriaType=0
SelCriteriaString=criteria
ImageFileName=\BOOT\EFI.IMG
INI
seed eltorito_params one-section "$work/params.elt"
"$build/bin/media_seeds" --bus "$work/default.bus"
seed bus_config default "$work/default.bus"

# Device answers: a standard INQUIRY, a capacity, a two-track TOC, a mode
# page, then a check condition.
python3 - "$work/answers" <<'PY'
import struct, sys
def ans(b):
    b = b + b'\0' * (-len(b) % 4)
    return bytes([len(b) // 4]) + b
inq = bytes([5, 0x80, 2, 2, 31, 0, 0, 0]) + b'SONY    ' + b'CD-ROM CDU-76S  ' + b'1.00'
cap = struct.pack('>II', 333000, 2048)
toc = struct.pack('>HBB', 2 + 8 * 3, 1, 2) + b''.join(
    struct.pack('>BBBBI', 0, 0x14, t, 0, lba) for t, lba in ((1, 0), (2, 20000), (0xAA, 40000)))
mode = bytes([0x13, 0, 0, 8]) + struct.pack('>II', 0, 2048) + bytes([0x0E, 6, 4, 0, 0, 0, 0, 0])
out = ans(inq) * 3 + ans(cap) + ans(toc) + ans(mode) + bytes([255, 2, 0x3A, 0]) + ans(inq) + ans(mode)
open(sys.argv[1], 'wb').write(out)
PY
seed device_answers scripted "$work/answers"
# The changer's answers in the order it asks (the SCSI medium-changer
# layouts): selection INQUIRY, two TEST UNIT READY, INQUIRY, the element
# address page, the scan's INQUIRY, element status of the slots and the
# units; then for a move TEST UNIT READY and a transport holding a disc.
python3 - "$work/changer" <<'PY'
import struct, sys
def ans(b):
    b = b + b'\0' * (-len(b) % 4)
    return bytes([len(b) // 4]) + b
def status(etype, elements):  # (address, full, source or None)
    d = b''.join(struct.pack('>HBBBBBBBBH', a, 0x09 if full else 0x08, 0, 0, 0, 0, 0, 0,
                             0x80 if src is not None else 0, src or 0) for a, full, src in elements)
    page = struct.pack('>BBHB', etype, 0, 12, 0) + len(d).to_bytes(3, 'big') + d
    return struct.pack('>HHB', elements[0][0], len(elements), 0) + len(page).to_bytes(3, 'big') + page
inq = bytes([8, 0x80, 2, 2, 39, 0, 0, 0]) + b'PIONEER ' + b'CHANGR DRM-5004X' + b'1.00' + b'\0' * 8
mode = bytes([23, 0, 0, 0, 0x1D, 18]) + struct.pack('>8H', 0, 1, 0x100, 60, 1, 1, 0x10, 2) + b'\0\0'
slots = status(2, [(0x100 + j, j % 3 != 0, None) for j in range(60)])
units = status(4, [(0x10, True, 0x100), (0x11, False, None)])
transport = status(1, [(0, True, 0x105)])
tur = ans(b'')
out = ans(inq) + tur + tur + ans(inq) + ans(mode) + ans(inq) + ans(slots) + ans(units) + tur + ans(transport) + \
    ans(slots) + ans(units)
open(sys.argv[1], 'wb').write(out)
PY
seed device_answers changer "$work/changer"
echo "seeds in $corpus:"; du -sh "$corpus"/* | sed 's/^/  /'

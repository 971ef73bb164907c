#!/usr/bin/env bash
# Builds an ISO 9660 image with Joliet names of the same folder tree with our
# engine (through its exports, bench/iso_build_bench.cpp), genisoimage and
# xorriso, and prints each one's wall time, CPU time (user and system) and
# peak memory (/usr/bin/time -v) with our figures as ratios of each peer's.
# CPU time varies less than wall time on a loaded machine. The trees: 100,000
# small files in 5,000 folders, 20,000 and 40,000 files in one folder (twice the files
# should take twice the time), and a few large files that fill a CD (beside
# `cat` of those files into one file, the bare cost of reading and writing them).
#
# Usage: bench/iso_build_vs_peers.sh [build folder] [work folder]
# ORV_BENCH_TREES and ORV_BENCH_PEERS choose some of the trees and peers
# (genisoimage takes minutes on the flat trees: it is quadratic there).
# The work folder (default: a new one under /tmp) keeps the trees between
# runs; the images are removed after each step. Every tool reads the trees
# once before it is timed, so all read from the page cache alike.
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
work=${2:-$(mktemp -d /tmp/orv-isobench.XXXXXX)}
mkdir -p "$work"
driver="$here/$build/bin/iso_build_bench"
cmake --build "$here/$build" --target iso_build_bench >/dev/null 2>&1 || true
if [[ ! -x $driver ]]; then
    echo "note: $driver is missing (the engine's image exports or Google Benchmark are not built):" \
         "the engine's step is skipped" >&2
    driver=
fi
for tool in genisoimage xorriso /usr/bin/time python3; do
    command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done

# Trees, made once. Small files are 200-3,000 bytes, their bytes varied.
make_tree() {
    local kind=$1 root=$2
    [[ -f $root.done ]] && return
    rm -rf "$root"
    python3 - "$kind" "$root" <<'EOF'
import os, sys
kind, root = sys.argv[1], sys.argv[2]
def small(path, n):
    size = 200 + (n * 7919) % 2800
    with open(path, "wb") as f:
        f.write((("%08d" % n).encode() * (size // 8 + 1))[:size])
if kind == "many":
    n = 0
    for top in range(50):
        for sub in range(100):
            d = os.path.join(root, "group%02d" % top, "folder%03d" % sub)
            os.makedirs(d)
            for i in range(20):
                small(os.path.join(d, "file%02d.txt" % i), n)
                n += 1
elif kind.startswith("flat"):
    os.makedirs(root)
    for n in range(int(kind[4:]) * 1000):
        small(os.path.join(root, "file%05d.dat" % n), n)
else:  # four files of 160 MiB: 327,680 sectors of a 333,000-sector CD
    os.makedirs(root)
    chunk = os.urandom(1 << 20)
    for n in range(4):
        with open(os.path.join(root, "large%d.bin" % n), "wb") as f:
            for i in range(160):
                f.write(chunk[i:] + chunk[:i])
EOF
    touch "$root.done"
}

# run LABEL COMMAND...: one timed run; sets $secs and $peak_mb.
run() {
    local label=$1
    shift
    local log="$work/time.log"
    local start end
    start=$(date +%s.%N)
    if ! /usr/bin/time -v -o "$log" "$@" >"$work/out.log" 2>&1; then
        echo "$label failed:" >&2
        tail -5 "$work/out.log" >&2
        secs=NaN
        peak_mb=NaN
        cpu=NaN
        return
    fi
    end=$(date +%s.%N)
    secs=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')
    peak_mb=$(awk -F': ' '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }' "$log")
    cpu=$(awk -F': ' '/User time|System time/ { s += $2 } END { printf "%.2f", s }' "$log")
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "NaN" || b == "NaN" || b == 0) print "-"; else printf "%.2f", a / b }'; }

printf '%-7s %-12s %9s %9s %10s %12s %12s %12s\n' tree tool "wall s" "cpu s" "peak MB" "ours/peer t" "ours/peer c" \
    "ours/peer m"
for kind in ${ORV_BENCH_TREES:-many flat20 flat40 large}; do
    tree="$work/$kind"
    make_tree "$kind" "$tree"
    declare -A t=() c=() m=()
    tools=()
    [[ -n $driver ]] && tools+=(ours)
    tools+=(${ORV_BENCH_PEERS:-genisoimage xorriso})
    [[ $kind == large ]] && tools+=(cat)
    for tool in "${tools[@]}"; do
        iso="$work/$kind-$tool.iso"
        cat_tree() { find "$tree" -type f -print0 | xargs -0 cat >/dev/null; }
        cat_tree
        case $tool in
            ours) run "$tool" "$driver" "$tree" "$iso" "$work/$kind-image.vcd" ;;
            genisoimage) run "$tool" genisoimage -quiet -J -joliet-long -o "$iso" "$tree" ;;
            xorriso) run "$tool" xorriso -as mkisofs -quiet -J -joliet-long -o "$iso" "$tree" ;;
            cat) run "$tool" sh -c 'find "$1" -type f -print0 | xargs -0 cat >"$2"' sh "$tree" "$iso" ;;
        esac
        t[$tool]=$secs
        c[$tool]=$cpu
        m[$tool]=$peak_mb
        rm -f "$iso" "$work"/~ORV~*
    done
    for tool in "${tools[@]}"; do
        rt=- rc=- rm=-
        if [[ -n $driver && $tool != ours ]]; then
            rt=$(ratio "${t[ours]}" "${t[$tool]}")
            rc=$(ratio "${c[ours]}" "${c[$tool]}")
            rm=$(ratio "${m[ours]}" "${m[$tool]}")
        fi
        printf '%-7s %-12s %9s %9s %10s %12s %12s %12s\n' "$kind" "$tool" "${t[$tool]}" "${c[$tool]}" "${m[$tool]}" \
            "$rt" "$rc" "$rm"
    done
    unset t c m
done
echo "trees kept in $work"

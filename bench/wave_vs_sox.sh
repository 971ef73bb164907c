#!/usr/bin/env bash
# Our Wave-to-CD-audio conversion beside sox's, 60-minute 22,050 Hz mono
# sources (ADPCM and 8-bit PCM). Usage: bench/wave_vs_sox.sh [build folder]
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
cmake --build "$here/$build" --target wave_convert_bench
"$here/$build/bin/wave_convert_bench" --benchmark_counters_tabular=true

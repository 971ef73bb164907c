#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer), replays every input of fuzz/corpus/<target>/
# and then fuzzes each target for SECONDS (default 5). New crash inputs are
# kept in fuzz/corpus/<target>/ as crash-*; the run fails on any crash.
# Usage: fuzz.sh [SECONDS] [TARGET...]   or   fuzz.sh --build-only [DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-fuzz
cxx=$(command -v clang++-14 || command -v clang++ || true)
cc=$(command -v clang-14 || command -v clang || true)
if [ "${1:-}" = "--build-only" ]; then
  build=${2:-build-fuzz}
  bash scripts/build.sh "$build" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DORV_FUZZ=ON \
    -DORV_BUILD_TESTS=OFF -DORV_BUILD_APP=OFF -DCMAKE_BUILD_TYPE=Debug
  exit 0
fi
seconds=${1:-5}
shift || true
if [ -z "$cxx" ] || [ -z "$cc" ]; then
  echo "fuzz: no clang, fuzz targets not built"
  exit 0
fi
if ! grep -qw avx2 /proc/cpuinfo; then
  echo "fuzz: no AVX2 on this machine, fuzz targets not built"
  exit 0
fi
bash scripts/fuzz.sh --build-only "$build"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for t in "$build"/bin/*_fuzz; do targets+=("$(basename "$t" _fuzz)"); done
fi
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for t in "${targets[@]}"; do
  bin=$build/bin/${t}_fuzz
  corpus=fuzz/corpus/$t
  scratch=$(mktemp -d)
  mkdir -p "$corpus"
  # Replay: every stored input, crash inputs included, must run clean.
  if ! "$bin" -runs=0 "$corpus" >"$scratch/replay.log" 2>&1; then
    echo "fuzz $t: replay of $corpus failed"; tail -30 "$scratch/replay.log"; status=1
  fi
  # Explore from the corpus into a scratch folder; crashes land in the corpus.
  if ! "$bin" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
      -artifact_prefix="$corpus/" "$scratch" "$corpus" >"$scratch/run.log" 2>&1; then
    echo "fuzz $t: found a crash"; grep -E "ERROR|SUMMARY|runtime error" "$scratch/run.log" | head -5; status=1
  else
    echo "fuzz $t: $(grep -Eo 'Done [0-9]+ runs.*' "$scratch/run.log" | tail -1)"
  fi
  rm -rf "$scratch"
done
exit $status

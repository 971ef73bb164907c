#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the normal
# build, then the virtual machine test of the SG_IO back end, then the
# engine's tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the threaded ones under ThreadSanitizer,
# then the fuzz targets over their corpora.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
status=0

bash scripts/build.sh build
(cd build && ctest --output-on-failure -j "$jobs" -LE vm) || status=1
# The SG_IO back end in a QEMU guest, alone so that its time-outs run on an
# idle machine.
(cd build && ctest --output-on-failure -L vm) || status=1

bash scripts/build.sh build-asan -DORV_SANITIZE=address,undefined -DCMAKE_BUILD_TYPE=Debug
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$jobs" -L "engine|app_sleeve|app_pages|app_wizard|app_tools" -LE gui) || status=1

bash scripts/build.sh build-tsan -DORV_SANITIZE=thread -DCMAKE_BUILD_TYPE=Debug
if (cd build-tsan && ctest -N -L tsan | grep -q 'Total Tests: [1-9]'); then
  (cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j "$jobs" -L tsan) || status=1
fi
# The fuzz targets (clang): every stored input replayed under ASan/UBSan,
# then a few seconds of fuzzing each.
bash scripts/fuzz.sh 5 || status=1
exit $status

#!/usr/bin/env bash
# Builds zelt and runs every test: the unit and export tests in a Release build, the same
# tests under AddressSanitizer and UndefinedBehaviorSanitizer. The Release ctest run includes the
# Python package's tests (ctest's `python`), run by Debian's /usr/bin/python3 with its numpy and pandas.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZELT_SANITIZE=ON -DZELT_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan -j "$jobs" --output-on-failure

# Every export from 16 threads under ThreadSanitizer, then a short fuzz run seeded from
# the committed corpus.
bash scripts/ci-hardening.sh

# zelt.dll for x86-64, under Wine, against the Linux build (the 32-bit run is CI's: .ci/run).
bash scripts/windows.sh


#!/usr/bin/env bash
# CI's hardening stage: the many-threads tests under ThreadSanitizer (build-tsan: every export
# from 16 threads, and engine batches on 16 threads and on all cores), then a short
# fuzz run of every export seeded from the committed corpus (build-fuzz). About two minutes
# on top of the builds. The longer fuzz run is `bash scripts/fuzz.sh 3600` (fuzz/README.md).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh clang-14 libclang-rt-14-dev
jobs=$(nproc)

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELT_TSAN=ON \
  -DZELT_BENCH=OFF >/dev/null
cmake --build build-tsan -j "$jobs" --target zelt_tests zelt_engine_tests
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
  ./build-tsan/tests/zelt_tests --gtest_filter='ConcurrentCalls.*'
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
  ./build-tsan/tests/engine/zelt_engine_tests --gtest_filter='EngineBatches.*:EngineChecks.*'

# Up to four fuzzing processes, for ninety seconds.
ZELT_FUZZ_JOBS=${ZELT_FUZZ_JOBS:-$((jobs < 4 ? jobs : 4))} bash scripts/fuzz.sh "${ZELT_CI_FUZZ_SECONDS:-90}"

#!/usr/bin/env bash
# The libFuzzer harness over every export (fuzz/README.md), in its own build (build-fuzz:
# clang 14, AddressSanitizer, UndefinedBehaviorSanitizer, LeakSanitizer, coverage feedback).
#
#   scripts/fuzz.sh [SECONDS]     fuzz for SECONDS (default 600) from the committed corpus;
#                                 new inputs go to build-fuzz/corpus, a finding to
#                                 build-fuzz/findings/ (the run stops there, status 1)
#   scripts/fuzz.sh seeds         rewrite the seed inputs and merge those that add coverage
#                                 into fuzz/corpus; then also merge build-fuzz/corpus, if any
#   scripts/fuzz.sh repro FILE... run saved inputs once each, writing each call out
#
# ZELT_FUZZ_JOBS=N fuzzes in N processes (libFuzzer's fork mode). ZELT_FUZZ_TIMEOUT sets the
# seconds one input may take (default 10: instrumented, a typical call takes well under 1 ms).
# ZELT_FUZZ_EXPORTS=ZQ_TreeCap,ZQ_TreeSwapOption fuzzes only the exports listed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh clang-14 libclang-rt-14-dev
build=build-fuzz
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZELT_FUZZ=ON -DZELT_SANITIZE=ON -DZELT_TESTS=OFF -DZELT_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target zelt_fuzz zelt_fuzz_seeds >/dev/null
fuzzer="$build/fuzz/zelt_fuzz"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
options=(-timeout="${ZELT_FUZZ_TIMEOUT:-10}" -rss_limit_mb=2048 -max_len=4096 -print_final_stats=1)

case "${1:-600}" in
  seeds)
    seeds=$(mktemp -d)
    trap 'rm -rf "$seeds"' EXIT
    "$build/fuzz/zelt_fuzz_seeds" "$seeds"
    mkdir -p fuzz/corpus
    "$fuzzer" "${options[@]}" -merge=1 fuzz/corpus "$seeds"
    if [ -d "$build/corpus" ]; then "$fuzzer" "${options[@]}" -merge=1 fuzz/corpus "$build/corpus"; fi
    echo "fuzz/corpus: $(ls fuzz/corpus | wc -l) inputs"
    ;;
  repro)
    shift
    ZELT_FUZZ_PRINT=1 "$fuzzer" "${options[@]}" -runs=1 "$@"
    ;;
  *[!0-9]*)
    sed -n '2,16p' "$0" >&2
    exit 2
    ;;
  *)
    mkdir -p "$build/corpus" "$build/findings"
    jobs=()
    if [ -n "${ZELT_FUZZ_JOBS:-}" ]; then jobs=(-fork="$ZELT_FUZZ_JOBS"); fi
    if ! "$fuzzer" "${options[@]}" "${jobs[@]}" -max_total_time="$1" \
         -artifact_prefix="$build/findings/" "$build/corpus" fuzz/corpus; then
      echo "fuzz: a finding is in $build/findings/; write its call out with:" >&2
      echo "  bash scripts/fuzz.sh repro $build/findings/<file>" >&2
      exit 1
    fi
    ;;
esac

#!/usr/bin/env bash
# The libFuzzer harness over every export (fuzz/README.md), with two builds of its own:
# build-fuzz (clang 14; AddressSanitizer, UndefinedBehaviorSanitizer, LeakSanitizer and
# coverage feedback) fuzzes, build-fuzz-release (Release, no instrumentation) replays.
#
#   scripts/fuzz.sh [SECONDS]     fuzz for SECONDS (default 600) from the committed corpus, then
#                                 the book reader and planner (fuzz/book_fuzz.cpp, from
#                                 fuzz/book_corpus) for a fifth of that; new
#                                 inputs go to build-fuzz/corpus. A crash, sanitizer report,
#                                 leak, allocation past 2 GB or breach of the contract stops the
#                                 run (status 1) with the input in build-fuzz/findings/. An
#                                 input past the per-input timeout is replayed in Release: a
#                                 finding when it takes more than ZELT_FUZZ_RELEASE_SECONDS
#                                 (default 10) there, else only slow under the instrumentation.
#   scripts/fuzz.sh seeds         rewrite the seed inputs and merge those that add coverage
#                                 into fuzz/corpus; then also merge build-fuzz/corpus, if any
#   scripts/fuzz.sh repro FILE... replay saved inputs in Release: each call, status and time
# A run also fuzzes the service's request handling (zelt_serve_fuzz: request heads, JSON
# bodies, books, Host and Origin) for a quarter of SECONDS, from fuzz/serve_corpus.
#
# ZELT_FUZZ_JOBS=N fuzzes in N processes (default 1). ZELT_FUZZ_TIMEOUT is the per-input
# timeout in seconds under the instrumentation (default 10, where a typical call takes well
# under a millisecond). ZELT_FUZZ_EXPORTS=ZQ_TreeCap,ZQ_TreeSwapOption fuzzes only those.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh clang-14 libclang-rt-14-dev
jobs=$(nproc)
build=build-fuzz
release=build-fuzz-release
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZELT_FUZZ=ON -DZELT_SANITIZE=ON -DZELT_TESTS=OFF -DZELT_BENCH=OFF >/dev/null
cmake -S . -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELT_FUZZ=ON -DZELT_TESTS=OFF \
  -DZELT_BENCH=OFF >/dev/null
# Quiet builds that show their output when they fail (ninja writes its errors to stdout).
quiet_build() {
  local log
  log=$(mktemp)
  if ! cmake --build "$@" >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    return 1
  fi
  rm -f "$log"
}
quiet_build "$build" -j "$jobs" --target zelt_fuzz zelt_fuzz_seeds zelt_book_fuzz zelt_serve_fuzz
quiet_build "$release" -j "$jobs" --target zelt_fuzz_replay
fuzzer="$build/fuzz/zelt_fuzz"
replay="$release/fuzz/zelt_fuzz_replay"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
options=(-timeout="${ZELT_FUZZ_TIMEOUT:-10}" -rss_limit_mb=2048 -max_len=4096)

case "${1:-600}" in
  seeds)
    seeds=$(mktemp -d)
    trap 'rm -rf "$seeds"' EXIT
    "$build/fuzz/zelt_fuzz_seeds" "$seeds"
    mkdir -p fuzz/corpus
    # An input slower than a second under the instrumentation stays out of the committed
    # corpus (the merge skips it), so that CI's short run spends its time fuzzing.
    merge=(-timeout=1 -rss_limit_mb=2048 -max_len=4096 -artifact_prefix="$seeds/" -merge=1
           fuzz/corpus)
    "$fuzzer" "${merge[@]}" "$seeds"
    if [ -d "$build/corpus" ]; then "$fuzzer" "${merge[@]}" "$build/corpus"; fi
    echo "fuzz/corpus: $(ls fuzz/corpus | wc -l) inputs"
    ;;
  repro)
    shift
    "$replay" --max-seconds "${ZELT_FUZZ_RELEASE_SECONDS:-10}" "$@"
    ;;
  *[!0-9]*)
    sed -n '2,20p' "$0" >&2
    exit 2
    ;;
  *)
    findings="$build/findings"
    mkdir -p "$build/corpus" "$findings/slow-under-instrumentation"
    stamp=$(mktemp)
    trap 'rm -f "$stamp"' EXIT
    # Fork mode: a timeout is saved and the run goes on; anything else stops it. The exit
    # status is the last job's, so a timeout there (70) is not a finding either.
    status=0
    "$fuzzer" "${options[@]}" -fork="${ZELT_FUZZ_JOBS:-1}" -ignore_timeouts=1 -timeout_exitcode=70 \
      -ignore_ooms=0 -ignore_crashes=0 -max_total_time="$1" -print_final_stats=1 \
      -artifact_prefix="$findings/" "$build/corpus" fuzz/corpus || status=$?
    if [ "$status" -ne 0 ] && [ "$status" -ne 70 ]; then
      echo "fuzz: a finding is in $findings/; the instrumented run of it:" >&2
      echo "  ZELT_FUZZ_PRINT=1 $fuzzer $findings/<file>" >&2
      exit 1
    fi
    # The book reader and planner: every record one row or one error, in order.
    mkdir -p "$build/book_corpus"
    if ! "$build/fuzz/zelt_book_fuzz" -timeout="${ZELT_FUZZ_TIMEOUT:-10}" -rss_limit_mb=2048 \
      -max_len=4096 -max_total_time=$(($1 / 5 + 1)) -print_final_stats=1 \
      -artifact_prefix="$findings/" "$build/book_corpus" fuzz/book_corpus; then
      echo "fuzz: a book finding is in $findings/; ZELT_FUZZ_PRINT=1 $build/fuzz/zelt_book_fuzz FILE" >&2
      exit 1
    fi
    slow=$(find "$findings" -maxdepth 1 -name 'timeout-*' -newer "$stamp")
    if [ -n "$slow" ]; then
      echo "fuzz: inputs past the ${ZELT_FUZZ_TIMEOUT:-10} s timeout, replayed in Release:" >&2
      # shellcheck disable=SC2086
      if ! "$replay" --max-seconds "${ZELT_FUZZ_RELEASE_SECONDS:-10}" $slow; then
        echo "fuzz: a call is over the bound in Release: a finding, in $findings/" >&2
        exit 1
      fi
      # shellcheck disable=SC2086
      mv $slow "$findings/slow-under-instrumentation/"
    fi
    # The service's request handling (fuzz/serve_fuzz.cpp), a quarter as long, from its seeds.
    mkdir -p "$build/serve-corpus"
    "$build/fuzz/zelt_serve_fuzz" "${options[@]}" -max_total_time=$(($1 / 4 + 1)) \
      -print_final_stats=1 -artifact_prefix="$findings/serve-" "$build/serve-corpus" \
      fuzz/serve_corpus || { echo "fuzz: a service finding is in $findings/serve-*" >&2; exit 1; }
    ;;
esac

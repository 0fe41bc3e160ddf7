#!/usr/bin/env bash
# Regenerates docs/performance.md: every product family's zelt benchmark against the QuantLib
# engine for the same contract, in the same zelt_bench binary (scripts/performance_table.py
# holds the pairs). Builds Release in build-bench, then runs ZELT_PERF_PROCESSES processes
# (default 5) one after another, each with ZELT_PERF_REPETITIONS repetitions (default 5) of
# every paired benchmark interleaved at random, QuantLib's trees on one thread, the process
# pinned to one core (ZELT_PERF_CPU, default 2) and the clock pinned to the valuation date
# QuantLib's benchmarks use (2024-03-15) through faketime; and once each the slowest single
# calls the exports accept (bench/worst_case_bench.cpp). The sections other benchmarks measure
# (the equity tree by instruction set, the short-rate tree at equal accuracy, the Python and
# book comparisons, implied volatility) are kept from the existing file word for word
# (scripts/performance_table.py, KEPT); each names the command that regenerates it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh libquantlib0-dev faketime time
processes=${ZELT_PERF_PROCESSES:-5}
repetitions=${ZELT_PERF_REPETITIONS:-5}
min_time=${ZELT_PERF_MIN_TIME:-0.2}
cpu=${ZELT_PERF_CPU:-2}
valuation_date='@2024-03-15 12:00:00'
# The exports read the clock; faketime gives them QuantLib's evaluation date (the monotonic
# clock, which the timings read, is left alone).
pinned() { FAKETIME_DONT_FAKE_MONOTONIC=1 faketime -f "$valuation_date" taskset -c "$cpu" "$@"; }
build=build-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELT_TESTS=OFF -DZELT_BENCH=ON >/dev/null
cmake --build "$build" -j "${ZELT_PERF_JOBS:-4}" --target zelt_bench zelt_tree_memory zelt_tree_exp_count \
  >/dev/null

# A filter matching exactly the benchmarks the table lists.
filter() {
  echo "^($(python3 scripts/performance_table.py "$1" | sed 's/[][\\.^$*+?(){}|]/\\&/g' | paste -sd'|'))\$"
}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for p in $(seq 1 "$processes"); do
  echo "process $p of $processes" >&2
  OMP_NUM_THREADS=1 pinned "$build/bench/zelt_bench" --benchmark_filter="$(filter --names)" \
    --benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true \
    --benchmark_min_time="$min_time" --benchmark_format=json --benchmark_out_format=json \
    --benchmark_out="$out/run$p.json" >/dev/null
  # The slowest single calls, once each (seconds apiece).
  pinned "$build/bench/zelt_bench" --benchmark_filter="$(filter --worst-case-names)" \
    --benchmark_format=json --benchmark_out_format=json --benchmark_out="$out/worst$p.json" >/dev/null
done

# Peak memory of one tree bond option call (the process's maximum resident set), by
# steps and model: "steps model status kilobytes" lines (the tool exits 1 on a refusal).
for steps in 100 1000 5000; do
  for model in 0 1; do
    run=$( { /usr/bin/time -f '%M' "$build/bench/zelt_tree_memory" "$steps" 0 "$model"; } 2>&1 ) || true
    echo "$steps $model $(echo "$run" | sed -n 's/^status \(-*[0-9]*\).*/\1/p') $(echo "$run" | tail -1)"
  done
done > "$out/memory.txt"

{
  echo "- CPU: $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) logical CPUs" \
       "(shared with other work; load average $(cut -d' ' -f1-3 /proc/loadavg) at the end)"
  echo "- OS: $(uname -sr); compiler: $(c++ --version | head -1); build: Release" \
       "(-O3, -ffp-contract=off, no -ffast-math, no -march=native)"
  echo "- QuantLib $(dpkg-query -W -f='${Version}' libquantlib0-dev 2>/dev/null || echo '?')" \
       "(Debian), Google Benchmark $(dpkg-query -W -f='${Version}' libbenchmark-dev 2>/dev/null || echo '?')"
  echo "- $processes processes x $repetitions repetitions, at least ${min_time} s each, pinned to" \
       "CPU $cpu, valuation date 2024-03-15 (faketime); $(date -u +%Y-%m-%d)"
} > "$out/machine.md"
mkdir -p docs
ZELT_PERF_MEMORY="$out/memory.txt" python3 scripts/performance_table.py docs/performance.md \
  "bash scripts/performance.sh" "$out/machine.md" "$out"/run*.json "$out"/worst*.json
echo "docs/performance.md written" >&2

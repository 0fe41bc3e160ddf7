#!/usr/bin/env bash
# 1,000,000 Black-Scholes rows with Greeks: the engine on one thread (checks on and off)
# against a C loop over ZQ_BlackScholes on the same columns, pinned to one core
# (ZELT_BENCH_CORE, default 2), then the engine on every core. Repetitions interleaved at
# random in one process; prints each benchmark's median and range and the ratios to the loop.
set -euo pipefail
cd "$(dirname "$0")/.."
core=${ZELT_BENCH_CORE:-2}
repetitions=${ZELT_BENCH_REPETITIONS:-15}
build=build-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELT_TESTS=OFF -DZELT_BENCH=ON >/dev/null
cmake --build "$build" -j 4 --target zelt_bench >/dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
common=(--benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true
        --benchmark_format=json --benchmark_out_format=json)
taskset -c "$core" "$build/bench/zelt_bench" "${common[@]}" \
  --benchmark_filter='OneMillion(LoopOverExport|Engine/threads:1/)' --benchmark_out="$out/one.json" >/dev/null
"$build/bench/zelt_bench" "${common[@]}" \
  --benchmark_filter='OneMillion(LoopOverExport|Engine/threads:0/)' --benchmark_out="$out/all.json" >/dev/null
python3 - "$out/one.json" "$out/all.json" "$core" <<'PY'
import json, statistics, sys
for path, title in ((sys.argv[1], f"pinned to core {sys.argv[3]}"), (sys.argv[2], "all cores")):
    runs = {}
    for b in json.load(open(path))["benchmarks"]:
        if b.get("run_type") == "iteration":
            runs.setdefault(b["run_name"], []).append(b["real_time"])
    loop = statistics.median(runs["BM_OneMillionLoopOverExport/real_time"])
    print(title)
    for name, times in runs.items():
        m = statistics.median(times)
        print(f"  {name:48s} median {m:7.1f} ms  range {min(times):6.1f}-{max(times):6.1f}"
              f"  {m / loop:5.2f}x the loop")
PY

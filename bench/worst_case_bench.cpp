// The slowest single calls the short-rate tree accepts, as the fuzzer and a sweep of long
// maturities, step counts and models found them: what one call can cost at the tree's work
// bounds (grid times, nodes, node maturities) before it is refused with -9. A 233-year
// monthly cap on the tree in the identity model (3), 1,000 steps over its life (bounded to
// 20 a year), off the six-point curve of bench_curves.h; 235 years and longer are refused.
// The equity tree's worst case is in equity_tree_bench.cpp (100,000 steps). One iteration
// each: these take seconds.
#include <benchmark/benchmark.h>

#include "bench_curves.h"
#include "host_array.hpp"
#include "zelt.h"

namespace {

void BM_WorstCase_TreeCapMonthly233Years(benchmark::State& state) {
  zelt_host::HostArray curve = zelt_host::HostArray::table(zelt_bench::kSixPointCurve);
  double price = 0;
  for (auto _ : state) {
    if (ZQ_TreeCap(0.25, 233.0, 0.05, 100.0, 12, 1, curve.ref(), 0.01, 0.1, 1000, 3, &price) !=
        ZQ_STATUS_OK) {
      state.SkipWithError("ZQ_TreeCap refused the call");
    }
    benchmark::DoNotOptimize(price);
  }
  state.counters["price"] = price;
}
BENCHMARK(BM_WorstCase_TreeCapMonthly233Years)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

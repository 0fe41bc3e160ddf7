// Reading a long zero curve in ascending, descending and shuffled row order, through
// ZQ_BondPrice as a host calls it. The reader sorts rows in batches, so every order costs
// O(n log n); the ascending order is the floor the others are read beside (target: the
// descending order within 2x of it). The host array is built once, outside the timing.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "host_array.hpp"
#include "zelt.h"

namespace {

enum Order { kAscending, kDescending, kShuffled };

// n points (t, r): t = 30 (k + 1) / n years, a rate rising with t; row i holds point k(i).
zelt_host::HostArray curve_in_order(int n, Order order) {
  zelt_host::HostArray a = zelt_host::HostArray::grid(static_cast<uint32_t>(n), 2);
  for (int i = 0; i < n; ++i) {
    int64_t k = i;
    if (order == kDescending) k = n - 1 - i;
    if (order == kShuffled) k = (int64_t{i} * 1000003) % n;  // 1000003 is prime: a permutation
    const double t = 30.0 * static_cast<double>(k + 1) / n;
    a.put(i, 0, t);
    a.put(i, 1, 0.03 + 0.0005 * t);
  }
  return a;
}

void BM_ReadCurve(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  zelt_host::HostArray curve = curve_in_order(n, static_cast<Order>(state.range(1)));
  for (auto _ : state) {
    double price = 0.0;
    const int32_t status = ZQ_BondPrice(5.0, 0.05, 100.0, 2, curve.ref(), &price);
    if (status != 0) state.SkipWithError("ZQ_BondPrice failed");
    benchmark::DoNotOptimize(price);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

}  // namespace

BENCHMARK(BM_ReadCurve)
    ->ArgNames({"rows", "order"})
    ->Args({1000000, kAscending})
    ->Args({1000000, kDescending})
    ->Args({1000000, kShuffled})
    ->Unit(benchmark::kMillisecond);

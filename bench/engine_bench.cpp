// 1,000,000 Black-Scholes rows with Greeks: the engine on one thread (checks on and off) and
// on all cores, against a C loop calling ZQ_BlackScholes on the same input columns (the floor
// a batch can reach through the export). Run pinned, e.g.
//   taskset -c 2 build/bench/zelt_bench --benchmark_filter=OneMillion --benchmark_repetitions=7
// and compare the medians in the one run: engine / loop is the engine's cost per row.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "zelt.h"
#include "zelt_engine.h"

namespace {

constexpr int64_t kRows = 1000000;

// Inputs that vary row by row, so that no value is the same for the whole batch.
struct Inputs {
  std::vector<double> spot, strike, rate, maturity, yield, volatility;
  std::vector<int32_t> is_call;
  std::vector<double> price, delta, gamma, vega, theta, rho;
  std::vector<int32_t> status;
  Inputs() {
    for (int64_t i = 0; i < kRows; ++i) {
      const double u = static_cast<double>(i % 1000) / 1000.0;
      spot.push_back(80.0 + 40.0 * u);
      strike.push_back(100.0);
      rate.push_back(0.01 + 0.04 * u);
      maturity.push_back(0.25 + static_cast<double>(i % 7) * 0.25);
      yield.push_back(0.01);
      volatility.push_back(0.1 + 0.3 * u);
      is_call.push_back(static_cast<int32_t>(i % 2));
    }
    for (auto* v : {&price, &delta, &gamma, &vega, &theta, &rho}) v->assign(kRows, 0.0);
    status.assign(kRows, 0);
  }
};

Inputs& inputs() {
  static Inputs in;
  return in;
}

void BM_OneMillionLoopOverExport(benchmark::State& state) {
  Inputs& in = inputs();
  for (auto _ : state) {
    for (int64_t i = 0; i < kRows; ++i) {
      in.status[i] =
          ZQ_BlackScholes(in.spot[i], in.strike[i], in.rate[i], in.maturity[i], in.yield[i],
                          nullptr, in.volatility[i], in.is_call[i], &in.price[i], &in.delta[i],
                          &in.gamma[i], &in.vega[i], &in.theta[i], &in.rho[i]);
    }
    benchmark::DoNotOptimize(in.price.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_OneMillionLoopOverExport)->Unit(benchmark::kMillisecond)->UseRealTime();

// args: threads (0 = all cores), checks.
void BM_OneMillionEngine(benchmark::State& state) {
  Inputs& in = inputs();
  const zelt_column columns[] = {{"spot", in.spot.data(), nullptr, kRows},
                                 {"strike", in.strike.data(), nullptr, kRows},
                                 {"rate", in.rate.data(), nullptr, kRows},
                                 {"maturity", in.maturity.data(), nullptr, kRows},
                                 {"dividend_yield", in.yield.data(), nullptr, kRows},
                                 {"volatility", in.volatility.data(), nullptr, kRows},
                                 {"is_call", nullptr, in.is_call.data(), kRows}};
  double* results[6] = {in.price.data(), in.delta.data(), in.gamma.data(),
                        in.vega.data(),  in.theta.data(), in.rho.data()};
  zelt_options o;
  zelt_engine_default_options(&o);
  o.threads = static_cast<int32_t>(state.range(0));
  o.checks = static_cast<int32_t>(state.range(1));
  for (auto _ : state) {
    if (zelt_engine_price("black_scholes", kRows, columns, 7, nullptr, 0, &o, results, 6,
                          in.status.data(), nullptr, 0) != 0) {
      state.SkipWithError("engine call failed");
      break;
    }
    benchmark::DoNotOptimize(in.price.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_OneMillionEngine)
    ->ArgNames({"threads", "checks"})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

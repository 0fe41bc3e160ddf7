// The closed-form exotics as a host calls them: one export call through libzelt per
// iteration, and, when QuantLib is installed, its analytic engine on the same contract
// (recalculated every iteration, so the figure is the engine's pricing, not a cached NPV).
// The spot is kept opaque to the compiler, as a host's input is.
#include <benchmark/benchmark.h>

#include "host_array.hpp"
#include "zelt.h"

#ifdef ZELT_HAVE_QUANTLIB
#include "ql_market.h"
#endif

namespace {

// Down-and-out call with the strike above the barrier (A - C), and an up-and-out put with the
// strike below it (A - C on the other side); S = 100, r = 0.08, q = 0.04, T = 0.5, sigma = 0.25.
void BM_ZeltBarrier(benchmark::State& state) {
  const int32_t type = static_cast<int32_t>(state.range(0));
  const double h = type == 8 ? 95 : 105;
  const int32_t is_call = type == 8 ? 1 : 0;
  double spot = 100, price = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(spot);
    ZQ_barrier_compute(spot, 100, 0.08, 0.5, 0.04, h, 0.25, type, is_call, &price);
    benchmark::DoNotOptimize(price);
  }
}
BENCHMARK(BM_ZeltBarrier)->Arg(8)->Arg(6);

// Call on call; the Newton search takes four passes here.
void BM_ZeltCompound(benchmark::State& state) {
  double spot = 100, price = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(spot);
    ZQ_compound_compute(spot, 5, 100, 0.05, 0, 0.2, 0.5, 1, 12, 1, &price);
    benchmark::DoNotOptimize(price);
  }
}
BENCHMARK(BM_ZeltCompound);

void BM_ZeltLookback(benchmark::State& state) {
  double spot = 100, price = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(spot);
    ZQ_lookback_compute(spot, 0.05, 0.02, 0.3, 1, 110, 90, 1, &price);
    benchmark::DoNotOptimize(price);
  }
}
BENCHMARK(BM_ZeltLookback);

// A running average-price call (0.2 years averaged at 95).
void BM_ZeltAverage(benchmark::State& state) {
  double spot = 100, price = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(spot);
    ZQ_avgopt_compute(spot, 100, 0.05, 0.02, 0.2, 1, 95, 0.2, 1, &price);
    benchmark::DoNotOptimize(price);
  }
}
BENCHMARK(BM_ZeltAverage);

void BM_ZeltChooser(benchmark::State& state) {
  double spot = 100, price = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(spot);
    ZQ_chooser_compute(spot, 100, 0.05, 0.02, 0.2, 1, 0.4, &price);
    benchmark::DoNotOptimize(price);
  }
}
BENCHMARK(BM_ZeltChooser);

// Cash-or-nothing call; with no array, and with a two-row dividend table that the export
// reads into its list on every call.
void BM_ZeltBinary(benchmark::State& state) {
  zelt_host::HostArray dividends;
  if (state.range(0) > 0) dividends = zelt_host::HostArray::table({{0.25, 1.0}, {0.75, 1.0}});
  double spot = 100, price = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(spot);
    ZQ_binary_compute(spot, 100, 0.05, 0.02, dividends.ref(), 0.2, 1, 10, 9, 1, &price);
    benchmark::DoNotOptimize(price);
  }
}
BENCHMARK(BM_ZeltBinary)->Arg(0)->Arg(2);

#ifdef ZELT_HAVE_QUANTLIB
namespace ql = QuantLib;

using zelt_bench::QlMarket;

template <typename Option>
void run(benchmark::State& state, Option& option) {
  for (auto _ : state) {
    option.recalculate();
    benchmark::DoNotOptimize(option.NPV());
  }
}

void BM_QuantLibBarrier(benchmark::State& state) {
  QlMarket m(100, 0.08, 0.04, 0.25);
  ql::BarrierOption option(ql::Barrier::DownOut, 95, 0.0,
                           ql::ext::make_shared<ql::PlainVanillaPayoff>(ql::Option::Call, 100),
                           m.expiry(182));
  option.setPricingEngine(ql::ext::make_shared<ql::AnalyticBarrierEngine>(m.process));
  run(state, option);
}
BENCHMARK(BM_QuantLibBarrier);

void BM_QuantLibCompound(benchmark::State& state) {
  QlMarket m(100, 0.05, 0.0, 0.2);
  ql::CompoundOption option(
      ql::ext::make_shared<ql::PlainVanillaPayoff>(ql::Option::Call, 5), m.expiry(182),
      ql::ext::make_shared<ql::PlainVanillaPayoff>(ql::Option::Call, 100), m.expiry(365));
  option.setPricingEngine(ql::ext::make_shared<ql::AnalyticCompoundOptionEngine>(m.process));
  run(state, option);
}
BENCHMARK(BM_QuantLibCompound);

void BM_QuantLibLookback(benchmark::State& state) {
  QlMarket m(100, 0.05, 0.02, 0.3);
  ql::ContinuousFloatingLookbackOption option(
      90, ql::ext::make_shared<ql::FloatingTypePayoff>(ql::Option::Call), m.expiry(365));
  option.setPricingEngine(
      ql::ext::make_shared<ql::AnalyticContinuousFloatingLookbackEngine>(m.process));
  run(state, option);
}
BENCHMARK(BM_QuantLibLookback);

void BM_QuantLibAverage(benchmark::State& state) {
  QlMarket m(100, 0.05, 0.02, 0.2);
  ql::ContinuousAveragingAsianOption option(
      ql::Average::Arithmetic, ql::ext::make_shared<ql::PlainVanillaPayoff>(ql::Option::Call, 100),
      m.expiry(365));
  option.setPricingEngine(ql::ext::make_shared<ql::ContinuousArithmeticAsianLevyEngine>(
      m.process, ql::Handle<ql::Quote>(ql::ext::make_shared<ql::SimpleQuote>(95.0)), m.today - 73));
  run(state, option);
}
BENCHMARK(BM_QuantLibAverage);

void BM_QuantLibChooser(benchmark::State& state) {
  QlMarket m(100, 0.05, 0.02, 0.2);
  ql::SimpleChooserOption option(m.today + 146, 100, m.expiry(365));
  option.setPricingEngine(ql::ext::make_shared<ql::AnalyticSimpleChooserEngine>(m.process));
  run(state, option);
}
BENCHMARK(BM_QuantLibChooser);

void BM_QuantLibBinary(benchmark::State& state) {
  QlMarket m(100, 0.05, 0.02, 0.2);
  ql::VanillaOption option(ql::ext::make_shared<ql::CashOrNothingPayoff>(ql::Option::Call, 100, 10),
                           m.expiry(365));
  option.setPricingEngine(ql::ext::make_shared<ql::AnalyticEuropeanEngine>(m.process));
  run(state, option);
}
BENCHMARK(BM_QuantLibBinary);
#endif

}  // namespace

// The equity binomial tree as a host calls it (ZQ_TreeEquityOpt, ZQ_EquityTreeDisplay),
// against a hand-written rolling-row binomial loop in the same run and, when Debian's
// QuantLib is installed, against QuantLib's binomial engine on the Cox-Ross-Rubinstein
// tree. The option: an American put, S = K = 100, r = 5 %, T = 1, sigma = 20 %, no
// dividends. Time grows as steps squared (the fitted complexity is printed).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host_array.hpp"
#include "zelt.h"

#ifdef ZELT_HAVE_QUANTLIB
#include <ql/quantlib.hpp>
#endif

namespace {

constexpr double kSpot = 100, kStrike = 100, kRate = 0.05, kMaturity = 1, kVolatility = 0.2;

void BM_TreeEquityOpt_AmericanPut(benchmark::State& state) {
  const int steps = static_cast<int>(state.range(0));
  zelt_host::HostArray dividends = zelt_host::HostArray::grid(0, 2);  // an empty schedule
  double price = 0, delta = 0, gamma = 0, theta = 0;
  for (auto _ : state) {
    const int32_t status =
        ZQ_TreeEquityOpt(kSpot, kStrike, kRate, 0.0, kMaturity, 0.0, dividends.ref(), kVolatility,
                         steps, 1, 0, 0, &price, &delta, &gamma, &theta);
    if (status != ZQ_STATUS_OK) state.SkipWithError("ZQ_TreeEquityOpt failed");
    benchmark::DoNotOptimize(price);
  }
  state.SetComplexityN(steps);
  state.counters["price"] = price;
}
BENCHMARK(BM_TreeEquityOpt_AmericanPut)
    ->Arg(100)
    ->Arg(250)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNSquared);
// The largest step count the export accepts: the worst case of one call.
BENCHMARK(BM_TreeEquityOpt_AmericanPut)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The floor: one row of values rolled back in place, the node prices taken from a table of
// S u^j built by repeated multiplication, max(continuation, exercise) at every node.
double hand_rolled_american_put(int steps) {
  const double dt = kMaturity / steps;
  const double u = std::exp(kVolatility * std::sqrt(dt));
  const double d = 1 / u;
  const double disc = std::exp(-kRate * dt);
  const double p = (std::exp(kRate * dt) - d) / (u - d);
  const double q = 1 - p;
  std::vector<double> prices(2 * static_cast<size_t>(steps) + 1);  // S u^j, j = -N..N
  prices[0] = kSpot * std::pow(d, steps);
  for (size_t j = 1; j < prices.size(); ++j) prices[j] = prices[j - 1] * u;
  std::vector<double> v(static_cast<size_t>(steps) + 1);
  for (int n = 0; n <= steps; ++n) v[n] = std::max(kStrike - prices[2 * n], 0.0);
  for (int k = steps - 1; k >= 0; --k) {
    const double* s = prices.data() + (steps - k);
    for (int n = 0; n <= k; ++n) {
      v[n] = std::max(disc * (p * v[n + 1] + q * v[n]), kStrike - s[2 * n]);
    }
  }
  return v[0];
}

void BM_HandRolledBinomial_AmericanPut(benchmark::State& state) {
  const int steps = static_cast<int>(state.range(0));
  double price = 0;
  for (auto _ : state) {
    price = hand_rolled_american_put(steps);
    benchmark::DoNotOptimize(price);
  }
  state.SetComplexityN(steps);
  state.counters["price"] = price;
}
BENCHMARK(BM_HandRolledBinomial_AmericanPut)
    ->Arg(250)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNSquared);

// The display at 10 steps into minimum grids (169, 13 and 7 rows).
void BM_EquityTreeDisplay_TenSteps(benchmark::State& state) {
  zelt_host::HostArray dividends = zelt_host::HostArray::grid(0, 2);
  zelt_host::HostArray nodes = zelt_host::HostArray::grid(169, 3);
  zelt_host::HostArray times = zelt_host::HostArray::grid(13, 1);
  zelt_host::HostArray parameters = zelt_host::HostArray::grid(7, 1);
  for (auto _ : state) {
    const int32_t status =
        ZQ_EquityTreeDisplay(kSpot, kStrike, kRate, 0.0, kMaturity, 0.0, dividends.ref(),
                             kVolatility, 10, 1, 0, 0, nodes.ref(), times.ref(), parameters.ref());
    if (status != ZQ_STATUS_OK) state.SkipWithError("ZQ_EquityTreeDisplay failed");
  }
}
BENCHMARK(BM_EquityTreeDisplay_TenSteps);

#ifdef ZELT_HAVE_QUANTLIB
void BM_QuantLib_CoxRossRubinstein_AmericanPut(benchmark::State& state) {
  using namespace QuantLib;
  const Size steps = static_cast<Size>(state.range(0));
  const Date today(15, May, 2024);
  Settings::instance().evaluationDate() = today;
  const DayCounter dc = Actual365Fixed();
  const auto spot = ext::make_shared<SimpleQuote>(kSpot);
  const Handle<YieldTermStructure> r(ext::make_shared<FlatForward>(today, kRate, dc));
  const Handle<YieldTermStructure> q(ext::make_shared<FlatForward>(today, 0.0, dc));
  const Handle<BlackVolTermStructure> vol(
      ext::make_shared<BlackConstantVol>(today, NullCalendar(), kVolatility, dc));
  const auto process = ext::make_shared<BlackScholesMertonProcess>(Handle<Quote>(spot), q, r, vol);
  VanillaOption option(ext::make_shared<PlainVanillaPayoff>(Option::Put, kStrike),
                       ext::make_shared<AmericanExercise>(today, today + 365));
  option.setPricingEngine(
      ext::make_shared<BinomialVanillaEngine<CoxRossRubinstein>>(process, steps));
  double price = 0;
  for (auto _ : state) {
    option.recalculate();
    price = option.NPV();
    benchmark::DoNotOptimize(price);
  }
  state.SetComplexityN(static_cast<int64_t>(steps));
  state.counters["price"] = price;
}
BENCHMARK(BM_QuantLib_CoxRossRubinstein_AmericanPut)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);
#endif

}  // namespace

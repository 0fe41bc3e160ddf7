// The equity binomial tree as a host calls it (ZQ_TreeEquityOpt, ZQ_EquityTreeDisplay),
// against a floor that does the same work with the payoff precomputed and the same Greeks
// (BM_CrrFloorWithGreeks), a first hand-written loop, in the same run and, when Debian's
// QuantLib is installed, against QuantLib's binomial engine on the Cox-Ross-Rubinstein
// tree. The option: an American put, S = K = 100, r = 5 %, T = 1, sigma = 20 %, no
// dividends. Time grows as steps squared (the fitted complexity is printed).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host_array.hpp"
#include "zelt.h"

#ifdef ZELT_HAVE_QUANTLIB
#include <ql/quantlib.hpp>
#endif

namespace {

constexpr double kSpot = 100, kStrike = 100, kRate = 0.05, kMaturity = 1, kVolatility = 0.2;

// The step counts every CRR benchmark here runs, and the fit of time to steps squared.
void step_counts(benchmark::internal::Benchmark* b) {
  for (const int steps : {100, 250, 500, 1000, 2000, 4000, 10000}) b->Arg(steps);
  b->Unit(benchmark::kMillisecond)->Complexity(benchmark::oNSquared);
}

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
BENCHMARK(BM_TreeEquityOpt_AmericanPut)->Apply(step_counts);
// The largest step count the export accepts: the worst case of one call.
BENCHMARK(BM_TreeEquityOpt_AmericanPut)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The first hand-written loop: one row rolled back in place, the exercise value formed again at
// every node, no Greeks. zelt is faster than it, so it is no floor; it is kept as the simple
// loop a reader would write first.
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
BENCHMARK(BM_HandRolledBinomial_AmericanPut)->Apply(step_counts);

// The floor (Cox, Ross and Rubinstein, 1979): the same tree, the same operations on each node
// and the same Greeks as ZQ_TreeEquityOpt, with everything a single fixed contract allows taken
// out of the loop. The exercise value max(K - S u^e, 0) of every exponent e = -N..N is formed
// once and split by the parity of e, so that each step reads it from one contiguous run; the
// row is rolled back in place; steps 2 and 1 are copied out for delta, gamma and theta. No host
// arrays, no checks, no dividends. The row loop is compiled for the same three instruction sets
// as the library's and chosen the same way (the widest the processor has, or ZELT_ISA), so
// that each side runs on the same path.
struct CrrResult {
  double price, delta, gamma, theta;
};

struct CrrTables {
  std::vector<double> stock;     // S u^e at e + N
  std::vector<double> even_odd;  // max(K - S u^e, 0): even e first, then odd e
  size_t odd_start;
};

#define ZELT_CRR_ROLL_BODY                                 \
  for (int n = 0; n <= k; ++n) {                           \
    const double c = disc * (p * row[n + 1] + q * row[n]); \
    const double e = exercise[n];                          \
    row[n] = e > c ? e : c;                                \
  }

// row[n] = max(disc (p row[n + 1] + q row[n]), exercise[n]), a tie keeping the continuation.
using CrrRoll = void (*)(double*, const double*, int, double, double, double);
void crr_roll_sse2(double* __restrict row, const double* __restrict exercise, int k, double disc,
                   double p, double q) {
  ZELT_CRR_ROLL_BODY
}
#if defined(__x86_64__) && !defined(_WIN32)
__attribute__((target("avx2"))) void crr_roll_avx2(double* __restrict row,
                                                   const double* __restrict exercise, int k,
                                                   double disc, double p, double q) {
  ZELT_CRR_ROLL_BODY
}
__attribute__((target("avx512f"))) void crr_roll_avx512(double* __restrict row,
                                                        const double* __restrict exercise, int k,
                                                        double disc, double p, double q) {
  ZELT_CRR_ROLL_BODY
}
#endif
#undef ZELT_CRR_ROLL_BODY

// The path the library takes: ZELT_ISA where the processor has it, else the widest.
CrrRoll crr_roll_path(const char** name) {
#if defined(__x86_64__) && !defined(_WIN32)
  const char* forced = std::getenv("ZELT_ISA");
  const std::string want = forced != nullptr ? forced : "";
  const bool avx512 = __builtin_cpu_supports("avx512f"), avx2 = __builtin_cpu_supports("avx2");
  if (avx512 && (want.empty() || want == "avx512")) {
    *name = "avx512";
    return crr_roll_avx512;
  }
  if (avx2 && (want.empty() || want == "avx2" || want == "avx512")) {
    *name = "avx2";
    return crr_roll_avx2;
  }
#endif
  *name = "sse2";
  return crr_roll_sse2;
}

CrrResult crr_floor_american_put(int steps, CrrRoll roll, CrrTables& t) {
  const double dt = kMaturity / steps;
  const double u = std::exp(kVolatility * std::sqrt(dt));
  const double disc = std::exp(-kRate * dt);
  const double p = (std::exp(kRate * dt) - 1 / u) / (u - 1 / u);
  const double q = 1 - p;
  const size_t width = 2 * static_cast<size_t>(steps) + 1;
  t.stock.resize(width);
  t.even_odd.resize(width);
  t.odd_start = (width + 1) / 2;
  for (int e = -steps; e <= steps; ++e) {
    const size_t i = static_cast<size_t>(e + steps);
    t.stock[i] = kSpot * std::pow(u, static_cast<double>(e));
    double x = kStrike - t.stock[i];
    if (x < 0) x = 0;
    t.even_odd[i % 2 == 0 ? i / 2 : t.odd_start + i / 2] = x;
  }
  // Node n of step k sits at e + N = (N - k) + 2n.
  const auto exercise_of_step = [&t, steps](int k) {
    const size_t first = static_cast<size_t>(steps - k);
    return t.even_odd.data() + (first % 2 == 0 ? first / 2 : t.odd_start + first / 2);
  };
  std::vector<double> row(exercise_of_step(steps), exercise_of_step(steps) + steps + 1);
  double v2[3] = {0, 0, 0}, v1[2] = {0, 0};
  for (int k = steps - 1; k >= 0; --k) {
    roll(row.data(), exercise_of_step(k), k, disc, p, q);
    if (k == 2) std::copy(row.begin(), row.begin() + 3, v2);
    if (k == 1) std::copy(row.begin(), row.begin() + 2, v1);
  }
  const auto s = [&t, steps](int k, int n) {
    return t.stock[static_cast<size_t>(steps - k + 2 * n)];
  };
  CrrResult r{};
  r.price = row[0];
  r.delta = (v1[1] - v1[0]) / (s(1, 1) - s(1, 0));
  const double delta_up = (v2[2] - v2[1]) / (s(2, 2) - s(2, 1));
  const double delta_down = (v2[1] - v2[0]) / (s(2, 1) - s(2, 0));
  r.gamma = 2 * (delta_up - delta_down) / (s(2, 2) - s(2, 0));
  r.theta = (v2[1] - r.price) / (2 * dt) * (1.0 / 365.0);
  return r;
}

void BM_CrrFloorWithGreeks_AmericanPut(benchmark::State& state) {
  const int steps = static_cast<int>(state.range(0));
  const char* isa = "";
  const CrrRoll roll = crr_roll_path(&isa);
  CrrTables tables;
  CrrResult r{};
  for (auto _ : state) {
    r = crr_floor_american_put(steps, roll, tables);
    benchmark::DoNotOptimize(r);
  }
  // The floor does the same work: its price and Greeks agree with the export's bit for bit.
  zelt_host::HostArray dividends = zelt_host::HostArray::grid(0, 2);
  double price = 0, delta = 0, gamma = 0, theta = 0;
  ZQ_TreeEquityOpt(kSpot, kStrike, kRate, 0.0, kMaturity, 0.0, dividends.ref(), kVolatility, steps,
                   1, 0, 0, &price, &delta, &gamma, &theta);
  const bool same = price == r.price && delta == r.delta && gamma == r.gamma && theta == r.theta;
  if (!same) state.SkipWithError("the floor's price or Greeks differ from ZQ_TreeEquityOpt's");
  state.SetComplexityN(steps);
  state.SetLabel(isa);
  state.counters["price"] = r.price;
  state.counters["theta"] = r.theta;
}
BENCHMARK(BM_CrrFloorWithGreeks_AmericanPut)->Apply(step_counts);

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

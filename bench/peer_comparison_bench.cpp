// The pairs of the peer table (docs/performance.md, scripts/performance.sh) that the family
// benchmarks do not cover: each zelt export as a host calls it and, when Debian's QuantLib is
// installed, QuantLib pricing the same contract in the same run. Prices are shown as counters.
//   - The equity tree at 100 steps (equity_tree_bench.cpp runs 250 to 10,000): the same
//     American put, S = K = 100, r = 5 %, T = 1, sigma = 20 %, no dividends, against
//     QuantLib's binomial engine on the Cox-Ross-Rubinstein tree.
//   - The Vorlex option on a zero-coupon bond: a 1-year call on a 5-year zero bond of 100 at
//     80, sigma = 1 %, a = 0.1, off vorlex_bench.cpp's curve, against the Hull-White model's
//     closed form (Jamshidian 1989) on the same curve.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "host_array.hpp"
#include "zelt.h"

#ifdef ZELT_HAVE_QUANTLIB
#include <ql/quantlib.hpp>
#endif

namespace {

constexpr double kSpot = 100, kStrike = 100, kRate = 0.05, kMaturity = 1, kVolatility = 0.2;

void BM_Peer_TreeEquityOpt_AmericanPut(benchmark::State& state) {
  const int32_t steps = static_cast<int32_t>(state.range(0));
  zelt_host::HostArray dividends = zelt_host::HostArray::grid(0, 2);  // an empty schedule
  double price = 0, delta = 0, gamma = 0, theta = 0;
  for (auto _ : state) {
    if (ZQ_TreeEquityOpt(kSpot, kStrike, kRate, 0.0, kMaturity, 0.0, dividends.ref(),
                         kVolatility, steps, 1, 0, 0, &price, &delta, &gamma,
                         &theta) != ZQ_STATUS_OK) {
      state.SkipWithError("ZQ_TreeEquityOpt failed");
    }
    benchmark::DoNotOptimize(price);
  }
  state.counters["price"] = price;
}
BENCHMARK(BM_Peer_TreeEquityOpt_AmericanPut)->Arg(100)->Unit(benchmark::kMicrosecond);

const std::vector<std::pair<double, double>> kCurve = {{0.25, 0.030}, {1.0, 0.035},
                                                       {2.0, 0.038},  {5.0, 0.042},
                                                       {10.0, 0.045}, {30.0, 0.048}};
constexpr double kSigma = 0.01, kReversion = 0.1;
constexpr double kZeroStrike = 80, kExpiry = 1, kBondMaturity = 5;

void BM_Peer_VorlexZeroBondOption(benchmark::State& state) {
  zelt_host::HostArray curve = zelt_host::HostArray::table(kCurve);
  double strike = kZeroStrike, price = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(strike);
    ZQ_VorlexBondOption(kBondMaturity, 0.0, 100.0, 1, kExpiry, strike, kSigma, kReversion, 1, 0,
                        curve.ref(), &price);
    benchmark::DoNotOptimize(price);
  }
  state.counters["price"] = price;
}
BENCHMARK(BM_Peer_VorlexZeroBondOption);

#ifdef ZELT_HAVE_QUANTLIB
namespace ql = QuantLib;

void BM_Peer_QuantLib_CoxRossRubinstein_AmericanPut(benchmark::State& state) {
  const ql::Size steps = static_cast<ql::Size>(state.range(0));
  const ql::Date today(15, ql::May, 2024);
  ql::Settings::instance().evaluationDate() = today;
  const ql::DayCounter dc = ql::Actual365Fixed();
  const auto spot = ql::ext::make_shared<ql::SimpleQuote>(kSpot);
  const ql::Handle<ql::YieldTermStructure> r(ql::ext::make_shared<ql::FlatForward>(today, kRate, dc));
  const ql::Handle<ql::YieldTermStructure> q(ql::ext::make_shared<ql::FlatForward>(today, 0.0, dc));
  const ql::Handle<ql::BlackVolTermStructure> vol(
      ql::ext::make_shared<ql::BlackConstantVol>(today, ql::NullCalendar(), kVolatility, dc));
  const auto process =
      ql::ext::make_shared<ql::BlackScholesMertonProcess>(ql::Handle<ql::Quote>(spot), q, r, vol);
  ql::VanillaOption option(ql::ext::make_shared<ql::PlainVanillaPayoff>(ql::Option::Put, kStrike),
                           ql::ext::make_shared<ql::AmericanExercise>(today, today + 365));
  option.setPricingEngine(
      ql::ext::make_shared<ql::BinomialVanillaEngine<ql::CoxRossRubinstein>>(process, steps));
  double price = 0;
  for (auto _ : state) {
    option.recalculate();
    price = option.NPV();
    benchmark::DoNotOptimize(price);
  }
  state.counters["price"] = price;
}
BENCHMARK(BM_Peer_QuantLib_CoxRossRubinstein_AmericanPut)->Arg(100)->Unit(benchmark::kMicrosecond);

// The closed form on a model already built: the peer's best case, with no instrument, no
// schedule and no curve to read, where zelt's figure includes all three.
void BM_Peer_QuantLib_HullWhiteDiscountBondOption(benchmark::State& state) {
  const ql::Date today(15, ql::March, 2024);
  ql::Settings::instance().evaluationDate() = today;
  std::vector<ql::Date> dates{today};
  std::vector<ql::Rate> rates{kCurve.front().second};
  for (const auto& p : kCurve) {
    dates.push_back(today + static_cast<ql::Integer>(365 * p.first + 0.5));
    rates.push_back(p.second);
  }
  const ql::Handle<ql::YieldTermStructure> curve(ql::ext::make_shared<ql::ZeroCurve>(
      dates, rates, ql::Actual365Fixed(), ql::NullCalendar(), ql::Linear(), ql::Continuous,
      ql::Annual));
  const ql::HullWhite model(curve, kReversion, kSigma);
  double strike = kZeroStrike / 100, price = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(strike);
    price = 100 * model.discountBondOption(ql::Option::Call, strike, kExpiry, kBondMaturity);
    benchmark::DoNotOptimize(price);
  }
  state.counters["price"] = price;
}
BENCHMARK(BM_Peer_QuantLib_HullWhiteDiscountBondOption);
#endif

}  // namespace

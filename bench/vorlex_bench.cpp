// The Vorlex closed-form exports as a host calls them: a 1-year option on a 10-year
// semi-annual bond, a 1-year receiver option into a swap ending in 6 years (semi-annual
// fixed leg) and a 5-year quarterly cap, all on 100 off a six-point zero curve; each price
// is shown as a counter. With QuantLib, the same swaption by its Jamshidian engine and the
// same cap by its analytic engine on a Hull-White model over a linearly interpolated zero
// curve, in the same run (its calendars and day counts differ, so prices agree only roughly).
#include <benchmark/benchmark.h>

#include "bench_curves.h"
#include "host_array.hpp"
#include "zelt.h"

#ifdef ZELT_HAVE_QUANTLIB
#include <ql/exercise.hpp>
#include <ql/indexes/ibor/euribor.hpp>
#include <ql/instruments/makecapfloor.hpp>
#include <ql/instruments/makevanillaswap.hpp>
#include <ql/instruments/swaption.hpp>
#include <ql/models/shortrate/onefactormodels/hullwhite.hpp>
#include <ql/pricingengines/capfloor/analyticcapfloorengine.hpp>
#include <ql/pricingengines/swaption/jamshidianswaptionengine.hpp>
#include <ql/settings.hpp>
#include <ql/termstructures/yield/zerocurve.hpp>
#include <ql/time/calendars/nullcalendar.hpp>
#include <ql/time/daycounters/actual365fixed.hpp>
#endif

namespace {

using zelt_host::HostArray;

const zelt_bench::CurvePoints& kCurve = zelt_bench::kSixPointCurve;
constexpr double kSigma = 0.01;     // short-rate volatility per year
constexpr double kReversion = 0.1;  // per year

void BM_ZeltVorlexBondOption(benchmark::State& state) {
  HostArray curve = HostArray::table(kCurve);
  double price = 0;
  for (auto _ : state) {
    ZQ_VorlexBondOption(10.0, 0.05, 100.0, 2, 1.0, 100.0, kSigma, kReversion, 1, 1, curve.ref(),
                        &price);
    benchmark::DoNotOptimize(price);
  }
  state.counters["price"] = price;
}
BENCHMARK(BM_ZeltVorlexBondOption);

void BM_ZeltVorlexSwapOption(benchmark::State& state) {
  HostArray curve = HostArray::table(kCurve);
  double price = 0;
  for (auto _ : state) {
    ZQ_VorlexSwapOption(1.0, 6.0, 0.042, 100.0, 2, kSigma, kReversion, 1, curve.ref(), &price);
    benchmark::DoNotOptimize(price);
  }
  state.counters["price"] = price;
}
BENCHMARK(BM_ZeltVorlexSwapOption);

void BM_ZeltVorlexCap(benchmark::State& state) {
  HostArray curve = HostArray::table(kCurve);
  double price = 0;
  for (auto _ : state) {
    ZQ_VorlexCap(0.0, 5.0, 0.04, 100.0, 4, kSigma, kReversion, 1, curve.ref(), &price);
    benchmark::DoNotOptimize(price);
  }
  state.counters["price"] = price;
}
BENCHMARK(BM_ZeltVorlexCap);

#ifdef ZELT_HAVE_QUANTLIB

namespace ql = QuantLib;

// The same zero curve for QuantLib.
ql::Handle<ql::YieldTermStructure> quantlib_curve(const ql::Date& today) {
  return ql::Handle<ql::YieldTermStructure>(zelt_bench::quantlib_zero_curve(today, kCurve));
}

void BM_QuantLibJamshidianSwaption(benchmark::State& state) {
  const ql::Date today(15, ql::March, 2024);
  ql::Settings::instance().evaluationDate() = today;
  const ql::Handle<ql::YieldTermStructure> curve = quantlib_curve(today);
  const auto model = ql::ext::make_shared<ql::HullWhite>(curve, kReversion, kSigma);
  const auto index = ql::ext::make_shared<ql::Euribor6M>(curve);
  const ql::ext::shared_ptr<ql::VanillaSwap> swap =
      ql::MakeVanillaSwap(5 * ql::Years, index, 0.042, 1 * ql::Years)
          .withType(ql::Swap::Receiver)
          .withNominal(100.0)
          .withFixedLegTenor(6 * ql::Months)
          .withFixedLegDayCount(ql::Actual365Fixed());
  const auto swaption = ql::ext::make_shared<ql::Swaption>(
      swap, ql::ext::make_shared<ql::EuropeanExercise>(swap->startDate()));
  swaption->setPricingEngine(ql::ext::make_shared<ql::JamshidianSwaptionEngine>(model));
  for (auto _ : state) {
    swaption->recalculate();
    benchmark::DoNotOptimize(swaption->NPV());
  }
  state.counters["price"] = swaption->NPV();
}
BENCHMARK(BM_QuantLibJamshidianSwaption);

void BM_QuantLibAnalyticCap(benchmark::State& state) {
  const ql::Date today(15, ql::March, 2024);
  ql::Settings::instance().evaluationDate() = today;
  const ql::Handle<ql::YieldTermStructure> curve = quantlib_curve(today);
  const auto model = ql::ext::make_shared<ql::HullWhite>(curve, kReversion, kSigma);
  const auto index = ql::ext::make_shared<ql::Euribor3M>(curve);
  ql::ext::shared_ptr<ql::CapFloor> cap =
      ql::MakeCapFloor(ql::CapFloor::Cap, 5 * ql::Years, index, 0.04, 0 * ql::Days)
          .withNominal(100.0)
          .withPricingEngine(ql::ext::make_shared<ql::AnalyticCapFloorEngine>(model, curve));
  for (auto _ : state) {
    cap->recalculate();
    benchmark::DoNotOptimize(cap->NPV());
  }
  state.counters["price"] = cap->NPV();
}
BENCHMARK(BM_QuantLibAnalyticCap);

#endif  // ZELT_HAVE_QUANTLIB

}  // namespace

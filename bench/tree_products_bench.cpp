// ZQ_TreeSwapOption and ZQ_TreeCap as a host calls them, off a six-point zero curve with
// short-rate volatility 0.01 and reversion 0.1 a year in the normal model (0):
//   - a 1-year option to receive fixed at 4.5 % on a 5-year semiannual swap (swap maturity 6
//     years from today), at 12 and 50 steps a year up to the expiry; past the expiry the
//     tree steps at most 45.625 days to the swap's end, about 52 and 90 steps in all;
//   - a 5-year quarterly cap at 4.5 % starting today, 100 steps over its life (20 a year),
//     about 98 steps in all.
// zelt runs on one thread; every call builds, fits and values its tree from the arrays.
//
// With QuantLib, the same contracts on its Hull-White trinomial tree fitted to the same
// curve (TreeSwaptionEngine, TreeCapFloorEngine): the swap option with zelt's step length
// before the expiry (see comparable_swap_option_steps), the cap with the same number of time
// steps over the same span as zelt's tree, rebuilt at each iteration as zelt's is; and each
// again with its set-up (curve, model, schedule, instrument, engine) inside the loop, as a
// stateless call has it. QuantLib values the
// swap by rolling it back through its tree to the expiry; zelt values it at the expiry
// nodes from the closed-form node curves. Debian's QuantLib steps its lattice back on all
// cores through OpenMP: run with OMP_NUM_THREADS=1 for a per-core comparison.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_curves.h"
#include "host_array.hpp"
#include "zelt.h"

#ifdef ZELT_HAVE_QUANTLIB
#include <ql/cashflows/iborcoupon.hpp>
#include <ql/currencies/europe.hpp>
#include <ql/exercise.hpp>
#include <ql/indexes/iborindex.hpp>
#include <ql/instruments/capfloor.hpp>
#include <ql/instruments/swaption.hpp>
#include <ql/instruments/vanillaswap.hpp>
#include <ql/models/shortrate/onefactormodels/hullwhite.hpp>
#include <ql/pricingengines/capfloor/treecapfloorengine.hpp>
#include <ql/pricingengines/swaption/treeswaptionengine.hpp>
#include <ql/settings.hpp>
#include <ql/termstructures/yield/zerocurve.hpp>
#include <ql/time/calendars/nullcalendar.hpp>
#include <ql/time/daycounters/actual365fixed.hpp>
#include <ql/time/schedule.hpp>
#endif

namespace {

using zelt_host::HostArray;

const zelt_bench::CurvePoints& kCurve = zelt_bench::kSixPointCurve;
constexpr double kSigma = 0.01;     // short-rate volatility per year (normal model)
constexpr double kReversion = 0.1;  // per year
constexpr double kStrike = 0.045;   // fixed rate of the swap, cap rate of the cap

void BM_TreeSwapOption(benchmark::State& state) {
  HostArray curve = HostArray::table(kCurve);
  const int steps_per_year = static_cast<int>(state.range(0));
  double price = 0;
  for (auto _ : state) {
    ZQ_TreeSwapOption(1.0, 6.0, kStrike, 100.0, 2, 1, curve.ref(), kSigma, kReversion,
                      steps_per_year, 0, &price);
    benchmark::DoNotOptimize(price);
  }
  state.counters["price"] = price;
}
BENCHMARK(BM_TreeSwapOption)->Arg(12)->Arg(50)->Unit(benchmark::kMillisecond);

void BM_TreeCap(benchmark::State& state) {
  HostArray curve = HostArray::table(kCurve);
  double price = 0;
  for (auto _ : state) {
    ZQ_TreeCap(0.0, 5.0, kStrike, 100.0, 4, 1, curve.ref(), kSigma, kReversion, 100, 0, &price);
    benchmark::DoNotOptimize(price);
  }
  state.counters["price"] = price;
}
BENCHMARK(BM_TreeCap)->Unit(benchmark::kMillisecond);

#ifdef ZELT_HAVE_QUANTLIB

namespace ql = QuantLib;

// The same zero curve for QuantLib.
ql::Handle<ql::YieldTermStructure> quantlib_curve(const ql::Date& today) {
  return ql::Handle<ql::YieldTermStructure>(zelt_bench::quantlib_zero_curve(today, kCurve));
}

ql::ext::shared_ptr<ql::IborIndex> quantlib_index(const ql::Period& tenor,
                                                  const ql::Handle<ql::YieldTermStructure>& curve) {
  return ql::ext::make_shared<ql::IborIndex>("zero curve", tenor, 0, ql::EURCurrency(),
                                             ql::NullCalendar(), ql::Unadjusted, false,
                                             ql::Actual365Fixed(), curve);
}

ql::Schedule quantlib_schedule(const ql::Date& from, const ql::Date& to, ql::Frequency f) {
  return ql::Schedule(from, to, ql::Period(f), ql::NullCalendar(), ql::Unadjusted, ql::Unadjusted,
                      ql::DateGeneration::Backward, false);
}

// QuantLib lays its time steps evenly over the whole span, today to the swap's end (six
// years): steps_per_year * 6 gives it zelt's step length before the expiry (12 or 50 steps
// there). After the expiry it keeps that length (60 or 250 more steps), where zelt's tree
// takes 40 steps of at most 45.625 days and values the swap at the expiry nodes.
ql::Size comparable_swap_option_steps(int steps_per_year) {
  return static_cast<ql::Size>(steps_per_year * 6);
}

// The swap option and its engine, built from the curve up.
struct QuantLibTreeSwaption {
  ql::Handle<ql::YieldTermStructure> curve;
  ql::Swaption swaption;
  QuantLibTreeSwaption(const ql::Date& today, int steps_per_year)
      : curve(quantlib_curve(today)), swaption(swap(today, curve), exercise(today)) {
    const auto model = ql::ext::make_shared<ql::HullWhite>(curve, kReversion, kSigma);
    swaption.setPricingEngine(ql::ext::make_shared<ql::TreeSwaptionEngine>(
        model, comparable_swap_option_steps(steps_per_year), curve));
  }
  static ql::ext::shared_ptr<ql::VanillaSwap> swap(const ql::Date& today,
                                                    const ql::Handle<ql::YieldTermStructure>& c) {
    const ql::Schedule schedule = quantlib_schedule(today + 365, today + 6 * 365, ql::Semiannual);
    return ql::ext::make_shared<ql::VanillaSwap>(
        ql::VanillaSwap::Receiver, 100.0, schedule, kStrike, ql::Actual365Fixed(), schedule,
        quantlib_index(ql::Period(6, ql::Months), c), 0.0, ql::Actual365Fixed());
  }
  static ql::ext::shared_ptr<ql::Exercise> exercise(const ql::Date& today) {
    return ql::ext::make_shared<ql::EuropeanExercise>(today + 365);
  }
};

void BM_QuantLibTreeSwaption(benchmark::State& state) {
  const ql::Date today = ql::Date::todaysDate();
  ql::Settings::instance().evaluationDate() = today;
  QuantLibTreeSwaption q(today, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    q.swaption.recalculate();
    benchmark::DoNotOptimize(q.swaption.NPV());
  }
  state.counters["price"] = q.swaption.NPV();
}
BENCHMARK(BM_QuantLibTreeSwaption)->Arg(12)->Arg(50)->Unit(benchmark::kMillisecond);

void BM_QuantLibTreeSwaptionWithSetUp(benchmark::State& state) {
  const ql::Date today = ql::Date::todaysDate();
  ql::Settings::instance().evaluationDate() = today;
  double price = 0;
  for (auto _ : state) {
    QuantLibTreeSwaption q(today, static_cast<int>(state.range(0)));
    price = q.swaption.NPV();
    benchmark::DoNotOptimize(price);
  }
  state.counters["price"] = price;
}
BENCHMARK(BM_QuantLibTreeSwaptionWithSetUp)->Arg(12)->Arg(50)->Unit(benchmark::kMillisecond);

// The cap and its engine, built from the curve up.
struct QuantLibTreeCap {
  ql::Handle<ql::YieldTermStructure> curve;
  ql::Cap cap;
  explicit QuantLibTreeCap(const ql::Date& today)
      : curve(quantlib_curve(today)), cap(leg(today, curve), std::vector<ql::Rate>{kStrike}) {
    const auto model = ql::ext::make_shared<ql::HullWhite>(curve, kReversion, kSigma);
    cap.setPricingEngine(ql::ext::make_shared<ql::TreeCapFloorEngine>(model, 98, curve));
  }
  static ql::Leg leg(const ql::Date& today, const ql::Handle<ql::YieldTermStructure>& c) {
    return ql::IborLeg(quantlib_schedule(today, today + 5 * 365, ql::Quarterly),
                       quantlib_index(ql::Period(3, ql::Months), c))
        .withNotionals(100.0)
        .withPaymentDayCounter(ql::Actual365Fixed());
  }
};

void BM_QuantLibTreeCap(benchmark::State& state) {
  const ql::Date today = ql::Date::todaysDate();
  ql::Settings::instance().evaluationDate() = today;
  QuantLibTreeCap q(today);
  for (auto _ : state) {
    q.cap.recalculate();
    benchmark::DoNotOptimize(q.cap.NPV());
  }
  state.counters["price"] = q.cap.NPV();
}
BENCHMARK(BM_QuantLibTreeCap)->Unit(benchmark::kMillisecond);

void BM_QuantLibTreeCapWithSetUp(benchmark::State& state) {
  const ql::Date today = ql::Date::todaysDate();
  ql::Settings::instance().evaluationDate() = today;
  double price = 0;
  for (auto _ : state) {
    QuantLibTreeCap q(today);
    price = q.cap.NPV();
    benchmark::DoNotOptimize(price);
  }
  state.counters["price"] = price;
}
BENCHMARK(BM_QuantLibTreeCapWithSetUp)->Unit(benchmark::kMillisecond);

#endif  // ZELT_HAVE_QUANTLIB

}  // namespace

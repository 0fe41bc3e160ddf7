// ZQ_TreeBondOption as a host calls it: a 1-year option (strike 100, dirty) on a 10-year 5 %
// semi-annual bond off a six-point zero curve, short-rate volatility 0.01 and reversion 0.1
// a year, 100 and 1,000 equal steps to the expiry. European and American calls in the normal
// model (0), and the European call in the lognormal model (1), which also runs the tree's
// zero-bond price sweep. zelt runs on one thread.
//
// With QuantLib, a bond callable once at the same expiry (a bond less a European call on
// it) on its Hull-White tree fitted to the same curve, with the same number of time steps;
// its tree covers the bond's life. Debian's QuantLib steps its lattice back on all cores
// through OpenMP: run with OMP_NUM_THREADS=1 for a per-core comparison.
#include <benchmark/benchmark.h>

#include "bench_curves.h"
#include "host_array.hpp"
#include "zelt.h"

#ifdef ZELT_HAVE_QUANTLIB
#include <ql/experimental/callablebonds/callablebond.hpp>
#include <ql/experimental/callablebonds/treecallablebondengine.hpp>
#include <ql/models/shortrate/onefactormodels/hullwhite.hpp>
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
constexpr double kLogSigma = 0.2;   // proportional volatility (lognormal model)
constexpr double kReversion = 0.1;  // per year

void tree_bond_option(benchmark::State& state, int american, int model, double sigma) {
  HostArray curve = HostArray::table(kCurve);
  const int steps = static_cast<int>(state.range(0));
  double price = 0;
  for (auto _ : state) {
    ZQ_TreeBondOption(10.0, 0.05, 100.0, 2, 1.0, 100.0, 1, american, 0, curve.ref(), sigma,
                      kReversion, steps, model, &price);
    benchmark::DoNotOptimize(price);
  }
  state.counters["price"] = price;
}

void BM_TreeBondOptionEuropean(benchmark::State& state) { tree_bond_option(state, 0, 0, kSigma); }
BENCHMARK(BM_TreeBondOptionEuropean)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_TreeBondOptionAmerican(benchmark::State& state) { tree_bond_option(state, 1, 0, kSigma); }
BENCHMARK(BM_TreeBondOptionAmerican)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_TreeBondOptionLognormal(benchmark::State& state) {
  tree_bond_option(state, 0, 1, kLogSigma);
}
BENCHMARK(BM_TreeBondOptionLognormal)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

#ifdef ZELT_HAVE_QUANTLIB

namespace ql = QuantLib;

// The same zero curve for QuantLib.
ql::Handle<ql::YieldTermStructure> quantlib_curve(const ql::Date& today) {
  return ql::Handle<ql::YieldTermStructure>(zelt_bench::quantlib_zero_curve(today, kCurve));
}

// The callable bond and its engine, built from the curve up.
struct QuantLibCallableBond {
  ql::Handle<ql::YieldTermStructure> curve;
  ql::CallableFixedRateBond bond;
  QuantLibCallableBond(const ql::Date& today, ql::Size steps)
      : curve(quantlib_curve(today)),
        bond(0, 100.0,
             ql::Schedule(today, today + 10 * ql::Years, ql::Period(ql::Semiannual),
                          ql::NullCalendar(), ql::Unadjusted, ql::Unadjusted,
                          ql::DateGeneration::Backward, false),
             {0.05}, ql::Actual365Fixed(), ql::Unadjusted, 100.0, today, calls(today)) {
    const auto model = ql::ext::make_shared<ql::HullWhite>(curve, kReversion, kSigma);
    bond.setPricingEngine(
        ql::ext::make_shared<ql::TreeCallableFixedRateBondEngine>(model, steps, curve));
  }
  static ql::CallabilitySchedule calls(const ql::Date& today) {
    ql::CallabilitySchedule c;
    c.push_back(ql::ext::make_shared<ql::Callability>(
        ql::Bond::Price(100.0, ql::Bond::Price::Dirty), ql::Callability::Call,
        today + 1 * ql::Years));
    return c;
  }
};

void BM_QuantLibTreeCallableBond(benchmark::State& state) {
  const ql::Date today(15, ql::March, 2024);
  ql::Settings::instance().evaluationDate() = today;
  QuantLibCallableBond q(today, static_cast<ql::Size>(state.range(0)));
  for (auto _ : state) {
    q.bond.recalculate();
    benchmark::DoNotOptimize(q.bond.NPV());
  }
}
BENCHMARK(BM_QuantLibTreeCallableBond)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_QuantLibTreeCallableBondWithSetUp(benchmark::State& state) {
  const ql::Date today(15, ql::March, 2024);
  ql::Settings::instance().evaluationDate() = today;
  for (auto _ : state) {
    QuantLibCallableBond q(today, static_cast<ql::Size>(state.range(0)));
    benchmark::DoNotOptimize(q.bond.NPV());
  }
}
BENCHMARK(BM_QuantLibTreeCallableBondWithSetUp)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

#endif  // ZELT_HAVE_QUANTLIB

}  // namespace

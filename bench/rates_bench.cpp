// The six interest-rate exports as a host calls them (each reads a 7-point zero curve from a
// host array, reads the clock, lays out its schedule and prices), and, when QuantLib is
// installed, its Black cap/floor and swaption engines re-pricing comparable instruments.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_curves.h"
#include "host_array.hpp"
#include "zelt.h"

#ifdef ZELT_HAVE_QUANTLIB
#include <ql/quantlib.hpp>
#endif

namespace {

const zelt_bench::CurvePoints kCurve = {
    {0.25, 0.030}, {0.5, 0.032}, {1.0, 0.035}, {2.0, 0.039},
    {5.0, 0.045},  {10.0, 0.050}, {30.0, 0.055}};

void BM_ZeltBondPrice(benchmark::State& state) {
  zelt_host::HostArray curve = zelt_host::HostArray::table(kCurve);
  double maturity = 10.25;
  double price = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(maturity);
    ZQ_BondPrice(maturity, 0.06, 100.0, 2, curve.ref(), &price);
    benchmark::DoNotOptimize(price);
  }
}
BENCHMARK(BM_ZeltBondPrice);

void BM_ZeltBondPrice2Dirty(benchmark::State& state) {
  zelt_host::HostArray curve = zelt_host::HostArray::table(kCurve);
  double maturity = 10.25;
  double price = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(maturity);
    ZQ_BondPrice2(maturity, 0.06, 100.0, 2, 1, curve.ref(), &price);
    benchmark::DoNotOptimize(price);
  }
}
BENCHMARK(BM_ZeltBondPrice2Dirty);

void BM_ZeltSwap(benchmark::State& state) {
  zelt_host::HostArray curve = zelt_host::HostArray::table(kCurve);
  double maturity = 5.0;
  double value = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(maturity);
    ZQ_Swap(0.0, maturity, 0.045, 1e6, 4, curve.ref(), &value);
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_ZeltSwap);

void BM_ZeltBlackBondOption(benchmark::State& state) {
  zelt_host::HostArray curve = zelt_host::HostArray::table(kCurve);
  double strike = 98.0;
  double price = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(strike);
    ZQ_BlackBondOption(10.25, 0.06, 100.0, 2, 1.0, strike, 0.15, 1, 1, curve.ref(), &price);
    benchmark::DoNotOptimize(price);
  }
}
BENCHMARK(BM_ZeltBlackBondOption);

// A 1-year option on a 5-year swap with annual fixed payments: 5 of them, as in the
// QuantLib swaption below (its EuriborSwapIsdaFixA pays fixed annually).
void BM_ZeltBlackSwapOption(benchmark::State& state) {
  zelt_host::HostArray curve = zelt_host::HostArray::table(kCurve);
  double rate = 0.045;
  double price = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(rate);
    ZQ_BlackSwapOption(1.0, 6.0, rate, 1e6, 1, 0.2, 0, curve.ref(), &price);
    benchmark::DoNotOptimize(price);
  }
}
BENCHMARK(BM_ZeltBlackSwapOption);

// A 5-year quarterly cap at 4 % (20 caplets, the first resetting today and left out).
void BM_ZeltBlackCap(benchmark::State& state) {
  zelt_host::HostArray curve = zelt_host::HostArray::table(kCurve);
  double rate = 0.04;
  double price = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(rate);
    ZQ_BlackCap(0.0, 5.0, rate, 1e6, 4, 0.2, 1, curve.ref(), &price);
    benchmark::DoNotOptimize(price);
  }
}
BENCHMARK(BM_ZeltBlackCap);

// A 30-year monthly cap: 360 caplets, the schedule layout and the curve dominate.
void BM_ZeltBlackCapMonthly30y(benchmark::State& state) {
  zelt_host::HostArray curve = zelt_host::HostArray::table(kCurve);
  double rate = 0.04;
  double price = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(rate);
    ZQ_BlackCap(0.0, 30.0, rate, 1e6, 12, 0.2, 1, curve.ref(), &price);
    benchmark::DoNotOptimize(price);
  }
}
BENCHMARK(BM_ZeltBlackCapMonthly30y);

#ifdef ZELT_HAVE_QUANTLIB
namespace ql = QuantLib;

// The same zero curve (continuous, Actual/365 Fixed, linear in the rates), a 3-month index
// on it, and a flat 20 % Black volatility.
struct QuantLibMarket {
  ql::Date today{15, ql::March, 2024};
  ql::DayCounter dc = ql::Actual365Fixed();
  ql::RelinkableHandle<ql::YieldTermStructure> curve;
  ql::ext::shared_ptr<ql::SimpleQuote> vol = ql::ext::make_shared<ql::SimpleQuote>(0.2);

  QuantLibMarket() {
    ql::Settings::instance().evaluationDate() = today;
    curve.linkTo(zelt_bench::quantlib_zero_curve(today, kCurve));
  }
};

void BM_QuantLibBlackCapReprice(benchmark::State& state) {
  QuantLibMarket m;
  auto index = ql::ext::make_shared<ql::Euribor3M>(m.curve);
  ql::ext::shared_ptr<ql::CapFloor> cap = ql::MakeCapFloor(ql::CapFloor::Cap, 5 * ql::Years, index, 0.04)
                                               .withNominal(1e6);
  cap->setPricingEngine(ql::ext::make_shared<ql::BlackCapFloorEngine>(
      m.curve, ql::Handle<ql::Quote>(m.vol)));
  double bump = 0;
  for (auto _ : state) {
    bump = bump == 0 ? 1e-9 : 0;
    m.vol->setValue(0.2 + bump);  // forces a re-price, as a new call would
    benchmark::DoNotOptimize(cap->NPV());
  }
}
BENCHMARK(BM_QuantLibBlackCapReprice);

void BM_QuantLibBlackSwaptionReprice(benchmark::State& state) {
  QuantLibMarket m;
  auto index = ql::ext::make_shared<ql::Euribor3M>(m.curve);
  ql::ext::shared_ptr<ql::Swaption> swaption =
      ql::MakeSwaption(ql::ext::make_shared<ql::EuriborSwapIsdaFixA>(5 * ql::Years, m.curve),
                       1 * ql::Years, 0.045);
  swaption->setPricingEngine(ql::ext::make_shared<ql::BlackSwaptionEngine>(
      m.curve, ql::Handle<ql::Quote>(m.vol)));
  double bump = 0;
  for (auto _ : state) {
    bump = bump == 0 ? 1e-9 : 0;
    m.vol->setValue(0.2 + bump);
    benchmark::DoNotOptimize(swaption->NPV());
  }
}
BENCHMARK(BM_QuantLibBlackSwaptionReprice);

// The same cap built from scratch each time, as a stateless call must.
void BM_QuantLibBlackCapWithSetUp(benchmark::State& state) {
  for (auto _ : state) {
    QuantLibMarket m;
    auto index = ql::ext::make_shared<ql::Euribor3M>(m.curve);
    ql::ext::shared_ptr<ql::CapFloor> cap =
        ql::MakeCapFloor(ql::CapFloor::Cap, 5 * ql::Years, index, 0.04).withNominal(1e6);
    cap->setPricingEngine(ql::ext::make_shared<ql::BlackCapFloorEngine>(
        m.curve, ql::Handle<ql::Quote>(m.vol)));
    benchmark::DoNotOptimize(cap->NPV());
  }
}
BENCHMARK(BM_QuantLibBlackCapWithSetUp);
#endif

}  // namespace

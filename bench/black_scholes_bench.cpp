// ZQ_BlackScholes as a host calls it, against a hand-written price + five Greeks (the floor)
// and, when QuantLib is installed, its analytic European engine re-pricing the same option.
#include <benchmark/benchmark.h>

#include <cmath>

#include "host_array.hpp"
#include "zelt.h"

#ifdef ZELT_HAVE_QUANTLIB
#include <ql/quantlib.hpp>
#endif

namespace {

// Prices a one-year at-the-money call (volatility 0.2, yield 0.01) with a null dividend argument.
// These are the floor's inputs too, so the two timings and the two price counters can be set side
// by side.
void BM_ZeltBlackScholes(benchmark::State& state) {
  double spot = 100, price, delta, gamma, vega, theta, rho;
  for (auto _ : state) {
    // Makes the compiler treat spot as possibly changed, so the call's input cannot be assumed
    // constant across iterations.
    benchmark::DoNotOptimize(spot);
    ZQ_BlackScholes(spot, 100, 0.05, 1, 0.01, nullptr, 0.2, 1, &price, &delta, &gamma, &vega,
                    &theta, &rho);
    benchmark::DoNotOptimize(price);
    benchmark::DoNotOptimize(rho);
  }
  state.counters["price"] = price;
}
BENCHMARK(BM_ZeltBlackScholes);

void BM_ZeltBlackScholesFourDividends(benchmark::State& state) {
  // Built once outside the loop, so the timing holds the export's work on the table but not the
  // table's construction. It must outlive the loop, since each iteration passes its ref().
  zelt_host::HostArray divs =
      zelt_host::HostArray::table({{0.25, 0.5}, {0.5, 0.5}, {0.75, 0.5}, {1.0, 0.5}});
  double spot = 100, price, delta, gamma, vega, theta, rho;
  for (auto _ : state) {
    benchmark::DoNotOptimize(spot);
    ZQ_BlackScholes(spot, 100, 0.05, 1, 0.01, divs.ref(), 0.2, 1, &price, &delta, &gamma, &vega,
                    &theta, &rho);
    benchmark::DoNotOptimize(price);
    benchmark::DoNotOptimize(rho);
  }
}
BENCHMARK(BM_ZeltBlackScholesFourDividends);

// The floor: the same price and five Greeks written inline, with the same polynomial N(x)
// (Abramowitz and Stegun 26.2.17, stored constants) and the same operations, so that it
// gives zelt's doubles; one tail polynomial per d, no dividend list, no host arrays.
void BM_FloorHandWritten(benchmark::State& state) {
  // Every input read from volatile storage at each call, as the export's are: nothing is
  // folded at compile time.
  volatile double inputs[6] = {100, 100, 0.05, 1, 0.01, 0.2};
  double price = 0;
  // Even in x, so the sign is restored at n1 and n2. At x = 0, kk is 1 and the polynomial sums to
  // about 1.253314, which times 0.3989423 gives 0.5.
  auto tail = [](double x) {  // Q(|x|)
    const double a = x < 0 ? -x : x;
    const double kk = 1 / (1 + 0.2316419 * a);
    const double z = 0.3989423 * std::exp(-a * a / 2);
    return z * kk *
           (0.31938153 - kk * (0.356563782 + kk * (-1.781477937 + kk * (1.821255978 - 1.330274429 * kk))));
  };
  for (auto _ : state) {
    const double spot = inputs[0], k = inputs[1], r = inputs[2], t = inputs[3], q = inputs[4],
                 sigma = inputs[5];
    const double v = std::exp(-q * t);
    // Spot is discounted by the yield and strike by the rate, so log(s / b) already holds (r - q)
    // * t and d1 needs only w / 2 more. Here s = 99.005 and b = 95.123, the log is 0.04, w is 0.2,
    // and so d1 = 0.3 and d2 = 0.1.
    const double s = spot * v;
    const double b = k * std::exp(-r * t);
    const double sqrt_t = std::sqrt(t);
    // Divides in both d1 and gamma, so sigma and t must stay above zero if the inputs are changed.
    const double w = sigma * sqrt_t;
    const double d1 = std::log(s / b) / w + w / 2;
    const double d2 = d1 - w;
    const double t1 = tail(d1);
    const double t2 = tail(d2);
    // For d >= 0 the tail is the part above d, so N(d) is its complement; for negative d the tail
    // is N(d) itself.
    const double n1 = d1 >= 0 ? 1 - t1 : t1;
    const double n2 = d2 >= 0 ? 1 - t2 : t2;
    const double pdf = std::exp(-0.5 * d1 * d1) / std::sqrt(6.283185307);  // 2 pi as stored
    // About 99.005 * 0.6179 - 95.123 * 0.5398 = 9.826.
    price = s * n1 - b * n2;
    const double delta = v * n1;
    // The last factor equals 1/365, turning the yearly figure into one per day.
    const double theta = (q * s * n1 - s * pdf * w / (2 * t) - r * b * n2) * 0.0027397260273972603;
    // The 0.01 here and in vega gives the change for one percentage point of rate or volatility.
    const double rho = t * b * n2 * 0.01;
    // s / v is the undiscounted spot again, so the divisor is spot * w, here 20.
    const double gamma = v * pdf / (w * s / v);
    const double vega = s * pdf * sqrt_t * 0.01;
    // Every result is consumed; otherwise the compiler could drop the Greeks nobody reads and the
    // floor would be too low.
    benchmark::DoNotOptimize(price);
    benchmark::DoNotOptimize(delta);
    benchmark::DoNotOptimize(gamma);
    benchmark::DoNotOptimize(vega);
    benchmark::DoNotOptimize(theta);
    benchmark::DoNotOptimize(rho);
  }
  state.counters["price"] = price;
}
BENCHMARK(BM_FloorHandWritten);

#ifdef ZELT_HAVE_QUANTLIB
namespace ql = QuantLib;

// The same call as a QuantLib instrument. The spot quote is kept as a member so that a benchmark
// can move it after construction and have the option notified through the process.
struct QuantLibEuropean {
  ql::Date today{22, ql::December, 2026};
  ql::DayCounter dc = ql::Actual365Fixed();
  ql::ext::shared_ptr<ql::SimpleQuote> spot = ql::ext::make_shared<ql::SimpleQuote>(100.0);
  ql::ext::shared_ptr<ql::VanillaOption> option;

  QuantLibEuropean() {
    // A process-wide setting, made before the instrument is built and priced.
    ql::Settings::instance().evaluationDate() = today;
    auto rate = ql::Handle<ql::YieldTermStructure>(
        ql::ext::make_shared<ql::FlatForward>(today, 0.05, dc));
    auto div = ql::Handle<ql::YieldTermStructure>(
        ql::ext::make_shared<ql::FlatForward>(today, 0.01, dc));
    auto vol = ql::Handle<ql::BlackVolTermStructure>(
        ql::ext::make_shared<ql::BlackConstantVol>(today, ql::NullCalendar(), 0.2, dc));
    // The dividend curve comes before the risk-free one; both handles have the same type, so a
    // swap would compile and misprice.
    auto process = ql::ext::make_shared<ql::BlackScholesMertonProcess>(
        ql::Handle<ql::Quote>(spot), div, rate, vol);
    option = ql::ext::make_shared<ql::VanillaOption>(
        ql::ext::make_shared<ql::PlainVanillaPayoff>(ql::Option::Call, 100.0),
        ql::ext::make_shared<ql::EuropeanExercise>(today + 365));
    option->setPricingEngine(ql::ext::make_shared<ql::AnalyticEuropeanEngine>(process));
  }
};

void BM_QuantLibAnalyticEuropeanReprice(benchmark::State& state) {
  QuantLibEuropean q;
  double bump = 0;
  for (auto _ : state) {
    // Alternates 1e-9 and 0, because setting a quote to the value it already has notifies nobody
    // and NPV() would return the cached result.
    bump = bump == 0 ? 1e-9 : 0;
    q.spot->setValue(100.0 + bump);  // forces a re-price, as a new call would
    // NPV() runs the engine; the Greeks below are read from that same calculation.
    benchmark::DoNotOptimize(q.option->NPV());
    benchmark::DoNotOptimize(q.option->delta());
    benchmark::DoNotOptimize(q.option->gamma());
    benchmark::DoNotOptimize(q.option->vega());
    benchmark::DoNotOptimize(q.option->theta());
    benchmark::DoNotOptimize(q.option->rho());
  }
}
BENCHMARK(BM_QuantLibAnalyticEuropeanReprice);

// Builds and destroys the whole market and option in each iteration. A new option has no cached
// result, so no bump is needed.
void BM_QuantLibAnalyticEuropeanWithSetUp(benchmark::State& state) {
  for (auto _ : state) {
    QuantLibEuropean q;
    benchmark::DoNotOptimize(q.option->NPV());
    benchmark::DoNotOptimize(q.option->delta());
    benchmark::DoNotOptimize(q.option->gamma());
    benchmark::DoNotOptimize(q.option->vega());
    benchmark::DoNotOptimize(q.option->theta());
    benchmark::DoNotOptimize(q.option->rho());
  }
}
BENCHMARK(BM_QuantLibAnalyticEuropeanWithSetUp);
#endif

}  // namespace

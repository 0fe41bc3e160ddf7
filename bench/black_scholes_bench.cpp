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

void BM_ZeltBlackScholes(benchmark::State& state) {
  double spot = 100, price, delta, gamma, vega, theta, rho;
  for (auto _ : state) {
    benchmark::DoNotOptimize(spot);
    ZQ_BlackScholes(spot, 100, 0.05, 1, 0.01, nullptr, 0.2, 1, &price, &delta, &gamma, &vega,
                    &theta, &rho);
    benchmark::DoNotOptimize(price);
    benchmark::DoNotOptimize(rho);
  }
}
BENCHMARK(BM_ZeltBlackScholes);

void BM_ZeltBlackScholesFourDividends(benchmark::State& state) {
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

// The floor: the textbook Black-Scholes-Merton price and Greeks with the exact normal
// distribution, written inline with the fewest transcendental calls.
void BM_FloorHandWritten(benchmark::State& state) {
  double spot = 100, k = 100, r = 0.05, t = 1, q = 0.01, sigma = 0.2;
  for (auto _ : state) {
    // Every input opaque, as the export's are: nothing is folded at compile time.
    benchmark::DoNotOptimize(spot);
    benchmark::DoNotOptimize(k);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(t);
    benchmark::DoNotOptimize(q);
    benchmark::DoNotOptimize(sigma);
    const double sqrt_t = std::sqrt(t);
    const double w = sigma * sqrt_t;
    const double dq = std::exp(-q * t);
    const double dr = std::exp(-r * t);
    const double d1 = (std::log(spot / k) + (r - q) * t) / w + 0.5 * w;
    const double d2 = d1 - w;
    const double pdf = std::exp(-0.5 * d1 * d1) * 0.3989422804014327;
    const double n1 = 0.5 * std::erfc(-d1 * M_SQRT1_2);
    const double n2 = 0.5 * std::erfc(-d2 * M_SQRT1_2);
    const double price = spot * dq * n1 - k * dr * n2;
    const double delta = dq * n1;
    const double gamma = dq * pdf / (spot * w);
    const double vega = spot * dq * pdf * sqrt_t * 0.01;
    const double theta = (q * spot * dq * n1 - spot * dq * pdf * sigma / (2 * sqrt_t) -
                          r * k * dr * n2) / 365;
    const double rho = k * t * dr * n2 * 0.01;
    benchmark::DoNotOptimize(price);
    benchmark::DoNotOptimize(delta);
    benchmark::DoNotOptimize(gamma);
    benchmark::DoNotOptimize(vega);
    benchmark::DoNotOptimize(theta);
    benchmark::DoNotOptimize(rho);
  }
}
BENCHMARK(BM_FloorHandWritten);

#ifdef ZELT_HAVE_QUANTLIB
namespace ql = QuantLib;

struct QuantLibEuropean {
  ql::Date today{22, ql::December, 2026};
  ql::DayCounter dc = ql::Actual365Fixed();
  ql::ext::shared_ptr<ql::SimpleQuote> spot = ql::ext::make_shared<ql::SimpleQuote>(100.0);
  ql::ext::shared_ptr<ql::VanillaOption> option;

  QuantLibEuropean() {
    ql::Settings::instance().evaluationDate() = today;
    auto rate = ql::Handle<ql::YieldTermStructure>(
        ql::ext::make_shared<ql::FlatForward>(today, 0.05, dc));
    auto div = ql::Handle<ql::YieldTermStructure>(
        ql::ext::make_shared<ql::FlatForward>(today, 0.01, dc));
    auto vol = ql::Handle<ql::BlackVolTermStructure>(
        ql::ext::make_shared<ql::BlackConstantVol>(today, ql::NullCalendar(), 0.2, dc));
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
    bump = bump == 0 ? 1e-9 : 0;
    q.spot->setValue(100.0 + bump);  // forces a re-price, as a new call would
    benchmark::DoNotOptimize(q.option->NPV());
    benchmark::DoNotOptimize(q.option->delta());
    benchmark::DoNotOptimize(q.option->gamma());
    benchmark::DoNotOptimize(q.option->vega());
    benchmark::DoNotOptimize(q.option->theta());
    benchmark::DoNotOptimize(q.option->rho());
  }
}
BENCHMARK(BM_QuantLibAnalyticEuropeanReprice);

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

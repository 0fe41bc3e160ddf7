// The quotes of a file bootstrapped as of the machine's date (the valuation date left to the
// clock, which the test pins), then every quote repriced through the exports themselves,
// ZQ_Swap, ZQ_BondPrice and ZQ_BondPrice2, reading the same clock. Prints each row's error and
// exits 1 when one is above 1e-12 (a swap's value relative to its principal; a bond's price
// per 100; the rate a deposit or fra reprices at less its quote).
//   usage: zelt_curves_export_reprice QUOTES.csv
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "curves_test_support.h"
#include "host_array.hpp"
#include "zelt.h"
#include "zelt_curves.h"

namespace {

constexpr double kTolerance = 1e-12;
constexpr double kSwapPrincipal = 1e6;

double days(double t) { return std::floor(365.0 * t + 0.5); }

// The discount factor to t: a zero-coupon bond of principal 1, dirty.
double discount(double t, SAFEARRAY** curve) {
  double df = NAN;
  if (ZQ_BondPrice2(t, 0.0, 1.0, 1, 1, curve, &df) != 0) return NAN;
  return df;
}

double repricing_error(const zelt_curves_quote& q, SAFEARRAY** curve) {
  double v = NAN;
  switch (q.instrument) {
    case ZELT_CURVES_SWAP:
      if (ZQ_Swap(q.start, q.maturity, q.quote, kSwapPrincipal, q.frequency, curve, &v) != 0)
        return NAN;
      return v / kSwapPrincipal;
    case ZELT_CURVES_BOND:
      if ((q.dirty == 1 ? ZQ_BondPrice2(q.maturity, q.coupon, 100.0, q.frequency, 1, curve, &v)
                        : ZQ_BondPrice(q.maturity, q.coupon, 100.0, q.frequency, curve, &v)) != 0)
        return NAN;
      return v - q.quote;
    case ZELT_CURVES_DEPOSIT:
      return (1 / discount(q.maturity, curve) - 1) / (days(q.maturity) / 365.0) - q.quote;
    case ZELT_CURVES_FRA:
      return (discount(q.start, curve) / discount(q.maturity, curve) - 1) /
                 ((days(q.maturity) - days(q.start)) / 365.0) -
             q.quote;
    case ZELT_CURVES_ZERO:
      return -std::log(discount(q.maturity, curve)) / (days(q.maturity) / 365.0) - q.quote;
    default: return NAN;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zelt_curves_export_reprice QUOTES.csv\n");
    return 2;
  }
  std::string header;
  const std::vector<zelt_curves_quote> q = curves_test::read_quotes_file(argv[1], header);
  const size_t n = q.size();
  std::vector<double> t(n), r(n);
  char error[512];
  // No options: the valuation date is the machine's local date, as the exports read it.
  const int32_t s = zelt_curves_bootstrap(q.data(), static_cast<int64_t>(n), nullptr, t.data(),
                                          r.data(), nullptr, nullptr, nullptr, error, sizeof error);
  if (n == 0 || s != ZELT_CURVES_OK) {
    std::fprintf(stderr, "bootstrap failed (%d): %s\n", s, error);
    return 1;
  }
  std::vector<std::pair<double, double>> points;
  for (size_t k = 0; k < n; ++k) points.emplace_back(t[k], r[k]);
  zelt_host::HostArray curve = zelt_host::HostArray::table(points);
  SAFEARRAY* array = curve.get();
  int bad = 0;
  for (size_t i = 0; i < n; ++i) {
    const double e = repricing_error(q[i], &array);
    const bool ok = std::fabs(e) <= kTolerance;
    bad += !ok;
    std::printf("row %2zu %-7s maturity %8.4f quote %10.6f  knot %.10f  export error %+.2e%s\n", i,
                zelt_curves_instrument_name(q[i].instrument), q[i].maturity, q[i].quote, r[i], e,
                ok ? "" : "  ABOVE 1e-12");
  }
  return bad == 0 ? 0 : 1;
}

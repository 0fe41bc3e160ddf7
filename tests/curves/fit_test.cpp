// The least-squares curve: at the quotes' own knots it is the bootstrap's curve; with fewer
// knots than quotes it recovers the curve the quotes were made from; bad knots are named.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "curves_test_support.h"
#include "zelt_curves.h"

using namespace curves_test;

namespace {

constexpr int32_t kToday = 20270131;

struct Fitted {
  int32_t status;
  std::string error;
  std::vector<double> rates, residuals;
  zelt_curves_result result;
};

Fitted fit(const std::vector<zelt_curves_quote>& q, const std::vector<double>& knots) {
  Fitted f{0, "", std::vector<double>(knots.size()), std::vector<double>(q.size()), {}};
  zelt_options o;
  zelt_engine_default_options(&o);
  o.today = kToday;
  char error[512];
  f.status = zelt_curves_fit(q.data(), static_cast<int64_t>(q.size()), nullptr, knots.data(),
                             static_cast<int64_t>(knots.size()), &o, f.rates.data(),
                             f.residuals.data(), &f.result, error, sizeof error);
  f.error = error;
  return f;
}

// Quotes that reprice exactly on a curve: each quote of `q` moved by its repricing error off
// (times, rates); a swap's par rate from its value, affine in the fixed rate.
std::vector<zelt_curves_quote> quotes_on(std::vector<zelt_curves_quote> q,
                                         const std::vector<double>& times,
                                         const std::vector<double>& rates) {
  const std::vector<double> e = engine_repricing_errors(q, times, rates, kToday);
  std::vector<zelt_curves_quote> shifted = q;
  for (zelt_curves_quote& x : shifted) x.quote += 1e-4;
  const std::vector<double> es = engine_repricing_errors(shifted, times, rates, kToday);
  for (size_t i = 0; i < q.size(); ++i)
    q[i].quote = q[i].instrument == ZELT_CURVES_SWAP ? q[i].quote - e[i] / ((es[i] - e[i]) / 1e-4)
                                                     : q[i].quote + e[i];
  return q;
}

}  // namespace

// Identity: n quotes, n knots at their last payments: the fit has the bootstrap's solution.
TEST(Fit, AtTheQuotesOwnKnotsGivesTheBootstrapCurve) {
  const std::vector<zelt_curves_quote> q = deposits_and_swaps(0.030, 0.001, 0.036, 0.0007);
  const Bootstrapped b = bootstrap(q, kToday);
  ASSERT_EQ(b.status, ZELT_CURVES_OK) << b.error;
  const Fitted f = fit(q, b.times);
  ASSERT_EQ(f.status, ZELT_CURVES_OK) << f.error;
  for (size_t k = 0; k < q.size(); ++k) {
    EXPECT_NEAR(f.rates[k], b.rates[k], 1e-10) << "knot " << k;
    EXPECT_LE(std::fabs(f.residuals[k]), 1e-11) << "quote " << k;
  }
}

// Round trip with fewer knots than quotes: 21 quotes made to reprice on a 5-knot curve give
// that curve back, each quote's residual near 0.
TEST(Fit, FewerKnotsThanQuotesRecoverTheCurveTheQuotesCameFrom) {
  const std::vector<double> times = {0.25, 1.0, 5.0, 15.0, 40.0};
  const std::vector<double> rates = {0.031, 0.034, 0.039, 0.044, 0.046};
  const std::vector<zelt_curves_quote> q =
      quotes_on(deposits_and_swaps(0.03, 0.0, 0.04, 0.0), times, rates);
  const Fitted f = fit(q, times);
  ASSERT_EQ(f.status, ZELT_CURVES_OK) << f.error;
  for (size_t k = 0; k < times.size(); ++k) EXPECT_NEAR(f.rates[k], rates[k], 1e-9) << "knot " << k;
  for (size_t i = 0; i < q.size(); ++i)
    EXPECT_LE(std::fabs(f.residuals[i]), 1e-11) << "quote " << i;
  EXPECT_GT(f.result.iterations, 0);
}

TEST(Fit, BadKnotsAreNamed) {
  const std::vector<zelt_curves_quote> q = deposits_and_swaps(0.03, 0.0, 0.04, 0.0);
  struct Case {
    const char* what;
    std::vector<double> knots;
    std::string says;
  };
  const Case cases[] = {
      {"out of order", {1, 5, 3}, "knot 2 (3 years) is not after knot 1"},
      {"a negative time", {-1, 5}, "knot 0 (-1 years) is not a time after the valuation date"},
      {"past every payment", {1, 10, 40, 50}, "knot 3 (50 years): no quote depends on its rate"},
      {"more knots than quotes", std::vector<double>(22, 1.0), "22 knots for 21 quotes"},
  };
  for (const Case& c : cases) {
    const Fitted f = fit(q, c.knots);
    EXPECT_EQ(f.status, ZELT_CURVES_BAD_REQUEST) << c.what << ": " << f.error;
    EXPECT_NE(f.error.find(c.says), std::string::npos) << c.what << ": " << f.error;
  }
}

// The Vorlex fit through the C header: recovering the parameters that made the prices, and a
// fit to a realistic strip of Black cap volatilities, priced again on the short-rate tree.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "risk/risk_test_support.h"

namespace {

using risk_test::Call;

const std::vector<double> kCapEnds = {1, 2, 3, 5, 7, 10};
const std::vector<double> kCapRates = {0.032, 0.034, 0.036,
                                       0.038, 0.039, 0.040};  // about at the money

Call cap_strip(const char* function, const char* start, const char* end) {
  Call c(function, static_cast<int64_t>(kCapEnds.size()));
  c.num(start, 0.25)
      .num(end, kCapEnds)
      .num("cap_rate", kCapRates)
      .num("principal", 1e6)
      .i32("frequency", 4)
      .i32("cap_flag", 1)
      .curve(risk_test::market_curve());
  return c;
}

struct Fit {
  zelt_risk_fit fit{};
  std::vector<double> market, model, tree;
  std::vector<int32_t> status;
  int32_t rc = 0;
  std::string error;
};

Fit calibrate(const Call& c, const std::vector<double>& quotes, int32_t kind, int32_t fit_reversion,
              double reversion = 0.3) {
  Fit f;
  f.market.assign(c.n, 0);
  f.model = f.tree = f.market;
  f.status.assign(c.n, 0);
  char err[256] = {0};
  f.rc = zelt_risk_calibrate(c.function.c_str(), c.n, c.cols(), c.ncols(), c.tabs(), c.ntabs(),
                             &c.options, quotes.data(), kind, 0.02, reversion, fit_reversion, 200,
                             &f.fit, f.market.data(), f.model.data(), f.tree.data(),
                             f.status.data(), err, sizeof err);
  f.error = err;
  return f;
}

// Prices made by the model itself at (0.012, 0.08) give those parameters back to 1e-8, from a
// start of (0.02, 0.3); swap options with the reversion held fixed give the volatility back.
TEST(Calibrate, RecoversTheParametersThatMadeThePrices) {
  Call made = cap_strip("vorlex_cap", "start_years", "end_years");
  made.num("volatility", 0.012).num("reversion", 0.08);
  const std::vector<double> prices = made.price();
  const Fit f = calibrate(cap_strip("vorlex_cap", "start_years", "end_years"), prices, 0, 1);
  ASSERT_EQ(f.rc, 0) << f.error;
  EXPECT_NEAR(f.fit.volatility, 0.012, 1e-8) << "iterations " << f.fit.iterations;
  EXPECT_NEAR(f.fit.reversion, 0.08, 1e-8) << "iterations " << f.fit.iterations;
  EXPECT_LT(f.fit.rms_relative_error, 1e-9);
  EXPECT_GT(f.fit.iterations, 0);

  const std::vector<double> expiries = {1, 2, 3, 5};
  auto strip = [&expiries] {
    Call c("vorlex_swap_option", 4);
    c.num("option_maturity", expiries)
        .num("swap_maturity", 10)
        .num("fixed_rate", 0.04)
        .num("principal", 1e6)
        .i32("frequency", 2)
        .i32("receive_fixed_flag", 0)
        .curve(risk_test::market_curve());
    return c;
  };
  Call swo_made = strip();
  swo_made.num("volatility", 0.009).num("reversion", 0.05);
  const Fit g = calibrate(strip(), swo_made.price(), 0, 0, 0.05);
  ASSERT_EQ(g.rc, 0) << g.error;
  EXPECT_NEAR(g.fit.volatility, 0.009, 1e-8);
  EXPECT_EQ(g.fit.reversion, 0.05);
}

// A humped strip of Black cap volatilities as a desk sees them. The one-factor model cannot
// match a hump exactly; the fit must converge to plausible parameters with every residual
// within a few percent, and the tree (200 steps, normal model) must price the fitted caps
// within 1% of the closed form.
TEST(Calibrate, FitsARealisticCapStripAndPricesItOnTheTree) {
  const std::vector<double> black_vols = {0.22, 0.24, 0.235, 0.215, 0.20, 0.185};
  const Fit f = calibrate(cap_strip("vorlex_cap", "start_years", "end_years"), black_vols, 1, 1);
  ASSERT_EQ(f.rc, 0) << f.error;
  EXPECT_GT(f.fit.volatility, 0.002);
  EXPECT_LT(f.fit.volatility, 0.03);
  EXPECT_GT(f.fit.reversion, 0.0);
  EXPECT_LT(f.fit.reversion, 1.0);
  EXPECT_LT(f.fit.rms_relative_error, 0.05);
  for (size_t i = 0; i < kCapEnds.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << kCapEnds[i] << "y cap: market " << f.market[i] << " model "
                                      << f.model[i] << " tree " << f.tree[i]);
    EXPECT_EQ(f.status[i], 0);
    EXPECT_NEAR(f.model[i] / f.market[i], 1.0, 0.1);
    EXPECT_NEAR(f.tree[i] / f.model[i], 1.0, 0.01);
  }
}

// Swap options quoted as Black volatilities (a 1..5 x 5 column): the quotes become Black's
// prices on the same rows, and the fit reaches them within a few percent; the tree agrees.
TEST(Calibrate, FitsSwapOptionBlackVolatilities) {
  const std::vector<double> expiries = {1, 2, 3, 4, 5};
  const std::vector<double> black_vols = {0.21, 0.205, 0.20, 0.195, 0.19};
  Call c("vorlex_swap_option", 5);
  c.num("option_maturity", expiries)
      .num("swap_maturity", {6, 7, 8, 9, 10})
      .num("fixed_rate", 0.042)
      .num("principal", 1e6)
      .i32("frequency", 2)
      .i32("receive_fixed_flag", 0)
      .curve(risk_test::market_curve());
  const Fit f = calibrate(c, black_vols, 1, 1);
  ASSERT_EQ(f.rc, 0) << f.error;
  EXPECT_LT(f.fit.rms_relative_error, 0.05);
  for (size_t i = 0; i < expiries.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << expiries[i] << "y expiry: market " << f.market[i]
                                      << " model " << f.model[i] << " tree " << f.tree[i]);
    EXPECT_GT(f.market[i], 0.0);
    EXPECT_NEAR(f.model[i] / f.market[i], 1.0, 0.1);
    EXPECT_NEAR(f.tree[i] / f.model[i], 1.0, 0.02);
  }
}

TEST(Calibrate, BadRequestsAreCallErrors) {
  const std::vector<double> q(kCapEnds.size(), 1000.0);
  Call c = cap_strip("black_cap", "start_years", "end_years");
  EXPECT_EQ(calibrate(c, q, 0, 1).rc, ZELT_RISK_NOT_APPLICABLE);
  Call v = cap_strip("vorlex_cap", "start_years", "end_years");
  EXPECT_EQ(calibrate(v, q, 2, 1).rc, ZELT_RISK_BAD_REQUEST);
  v.num("volatility", 0.01);
  EXPECT_EQ(calibrate(v, q, 0, 1).rc, ZELT_RISK_BAD_REQUEST);
}

// Quotes no volatility reaches are refused before the fit, row by row: a cap's Vorlex price
// lies between its intrinsic value against the forward (volatility -> 0) and the strike
// bonds' value (volatility -> infinity). Negative prices, 0 for caps in the money and 1e300
// were once fitted with status 0 (an rms relative error of 1 to 8.5, or 7.7e9).
TEST(Calibrate, QuotesOutOfTheModelsReachAreRefusedRowByRow) {
  Call made = cap_strip("vorlex_cap", "start_years", "end_years");
  made.num("volatility", 0.012).num("reversion", 0.08);
  const std::vector<double> prices = made.price();
  const auto with = [&prices](size_t row, double quote) {
    std::vector<double> q = prices;
    q[row] = quote;
    return q;
  };
  struct Case {
    const char* name;
    std::vector<double> quotes;
    size_t row;  // the row refused
    int32_t status;
  };
  const Case cases[] = {
      {"1e300", with(2, 1e300), 2, ZELT_RISK_ABOVE_RANGE},
      {"1e9, above a 3-year cap on 1e6", with(2, 1e9), 2, ZELT_RISK_ABOVE_RANGE},
      {"a negative price", with(4, -1000), 4, ZELT_RISK_BELOW_RANGE},
      {"0, under the intrinsic value", with(5, 0), 5, ZELT_RISK_BELOW_RANGE},
  };
  for (const Case& c : cases) {
    for (int32_t fit_reversion : {0, 1}) {
      SCOPED_TRACE(::testing::Message() << c.name << ", fit_reversion " << fit_reversion);
      const Fit f = calibrate(cap_strip("vorlex_cap", "start_years", "end_years"), c.quotes, 0,
                              fit_reversion);
      EXPECT_EQ(f.rc, ZELT_RISK_BAD_REQUEST) << f.error;
      EXPECT_NE(f.error.find("outside the prices the model gives"), std::string::npos) << f.error;
      for (size_t i = 0; i < c.quotes.size(); ++i) {
        EXPECT_EQ(f.status[i], i == c.row ? c.status : 0) << "row " << i;
      }
    }
  }
  // Every quote at once above reach: every row says so.
  const Fit all = calibrate(cap_strip("vorlex_cap", "start_years", "end_years"),
                            std::vector<double>(kCapEnds.size(), 1e300), 0, 1);
  EXPECT_EQ(all.rc, ZELT_RISK_BAD_REQUEST);
  for (int32_t st : all.status) EXPECT_EQ(st, ZELT_RISK_ABOVE_RANGE);
}

}  // namespace

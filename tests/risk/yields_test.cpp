// Yields and par rates through the C header: yield -> price -> yield round trips on flat curves,
// bonds at their par coupon priced at their principal, swaps at their par rate worth nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "risk/risk_test_support.h"

namespace {

using risk_test::Call;

struct BondRow {
  const char* function;
  double maturity, coupon, yield;
  int32_t frequency, dirty;
};

// Round trip: the price of the bond off the flat curve y, then its yield back, to 1e-10.
TEST(BondYield, YieldPriceYieldRoundTrips) {
  const std::vector<BondRow> rows = {
      // function      maturity coupon  yield  freq dirty
      {"bond_price", 0.4, 0.05, 0.03, 2, 0},   // inside its last coupon period
      {"bond_price", 5.25, 0.05, 0.04, 2, 0},  // a stub and accrued interest
      {"bond_price", 10.0, 0.0, 0.045, 1, 0},  // a zero-coupon bond
      {"bond_price2", 30.0, 0.08, 0.12, 12, 1},
      {"bond_price2", 7.6, 0.03, -0.005, 4, 0},  // a negative yield
      {"bond_price2", 2.0, 0.10, 0.50, 2, 1},    // a distressed yield
  };
  const int64_t n = static_cast<int64_t>(rows.size());
  for (const char* f : {"bond_price", "bond_price2"}) {
    std::vector<double> mat, cpn, y, price;
    std::vector<int32_t> freq, dirty;
    for (const BondRow& r : rows) {
      if (std::string(r.function) != f) continue;
      Call p(f);
      p.num("bond_maturity", r.maturity).num("coupon_rate", r.coupon).num("principal", 100)
          .i32("frequency", r.frequency).curve({0.0, r.yield});
      if (std::string(f) == "bond_price2") p.i32("dirty_price_flag", r.dirty);
      price.push_back(p.price()[0]);
      mat.push_back(r.maturity);
      cpn.push_back(r.coupon);
      y.push_back(r.yield);
      freq.push_back(r.frequency);
      dirty.push_back(r.dirty);
    }
    const int64_t m = static_cast<int64_t>(price.size());
    Call c(f, m);
    c.num("bond_maturity", mat).num("coupon_rate", cpn).num("principal", 100).i32("frequency", freq);
    if (std::string(f) == "bond_price2") c.i32("dirty_price_flag", dirty);
    std::vector<double> got(m);
    std::vector<int32_t> st(m);
    char err[256] = {0};
    ASSERT_EQ(zelt_risk_bond_yield(f, m, c.cols(), c.ncols(), &c.options, price.data(), got.data(), st.data(),
                                   err, sizeof err),
              0)
        << err;
    for (int64_t i = 0; i < m; ++i) {
      EXPECT_EQ(st[i], 0) << f << " row " << i;
      EXPECT_NEAR(got[i], y[i], 1e-10) << f << " maturity " << mat[i] << " coupon " << cpn[i] << " price "
                                       << price[i];
    }
  }
  (void)n;
}

TEST(BondYield, PriceNoYieldReachesIsAnError) {
  Call c("bond_price");
  c.num("bond_maturity", 5).num("coupon_rate", 0.05).num("principal", 100).i32("frequency", 2);
  // The undiscounted cash flows are worth at most 125 at a yield of -0.5 ... far more; at a
  // yield of 2 a five-year bond is worth almost nothing: a price of 1e6 and of -1 are out.
  const double p[2] = {1e6, -1.0};
  double y[2];
  int32_t st[2];
  ASSERT_EQ(zelt_risk_bond_yield("bond_price", 2, c.cols(), c.ncols(), &c.options, p, y, st, nullptr, 0), 0);
  EXPECT_EQ(st[0], ZELT_RISK_ABOVE_RANGE);
  EXPECT_EQ(st[1], ZELT_RISK_BELOW_RANGE);
  EXPECT_TRUE(std::isnan(y[0]) && std::isnan(y[1]));
}

// A bond at its par coupon is priced at its principal; a swap at its par rate is worth 0.
TEST(ParRate, BondsAtParAndSwapsWorthNothing) {
  const std::vector<double> maturities = {0.75, 2.0, 5.25, 10.0, 30.0};
  const int64_t n = static_cast<int64_t>(maturities.size());
  {
    Call c("bond_price", n);
    c.num("bond_maturity", maturities).num("principal", 1000).i32("frequency", 2).curve(risk_test::market_curve());
    std::vector<double> rate(n);
    std::vector<int32_t> st(n);
    char err[256] = {0};
    ASSERT_EQ(zelt_risk_par_rate("bond_price", n, c.cols(), c.ncols(), c.tabs(), c.ntabs(), &c.options, rate.data(),
                                 st.data(), err, sizeof err),
              0)
        << err;
    Call back("bond_price", n);
    back.num("bond_maturity", maturities).num("principal", 1000).i32("frequency", 2).num("coupon_rate", rate)
        .curve(risk_test::market_curve());
    const std::vector<double> p = back.price();
    for (int64_t i = 0; i < n; ++i) {
      EXPECT_EQ(st[i], 0);
      EXPECT_NEAR(p[i], 1000.0, 1e-9) << "maturity " << maturities[i] << " par coupon " << rate[i];
      EXPECT_GT(rate[i], 0.02) << "the curve runs from 3% to 4.25%";
      EXPECT_LT(rate[i], 0.05);
    }
  }
  {
    Call c("swap", n);
    c.num("swap_start", 0.0).num("swap_maturity", maturities).num("principal", 1e6).i32("frequency", 4)
        .curve(risk_test::market_curve());
    std::vector<double> rate(n);
    std::vector<int32_t> st(n);
    ASSERT_EQ(zelt_risk_par_rate("swap", n, c.cols(), c.ncols(), c.tabs(), c.ntabs(), &c.options, rate.data(),
                                 st.data(), nullptr, 0),
              0);
    Call back("swap", n);
    back.num("swap_start", 0.0).num("swap_maturity", maturities).num("principal", 1e6).i32("frequency", 4)
        .num("fixed_rate", rate).curve(risk_test::market_curve());
    const std::vector<double> v = back.price();
    for (int64_t i = 0; i < n; ++i) {
      EXPECT_EQ(st[i], 0);
      EXPECT_NEAR(v[i], 0.0, 1e-6) << "maturity " << maturities[i] << " par rate " << rate[i];
    }
  }
}

}  // namespace

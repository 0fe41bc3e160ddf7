// Sensitivities by bump and reprice through the C header: Black-Scholes bumps against the
// export's analytic Greeks, a bond's DV01 against its duration, theta as carry, and key-rate
// deltas adding up to the DV01 across the rate functions.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "risk/risk_test_support.h"

namespace {

using risk_test::Call;

struct Greeks {
  std::vector<std::vector<double>> m;
  std::vector<int32_t> status;
  int32_t rc = 0;
  std::string error;
};

Greeks greeks(const Call& c, std::vector<int32_t> wanted) {
  Greeks g;
  g.m.assign(ZELT_RISK_MEASURES, std::vector<double>());
  std::vector<double*> out(ZELT_RISK_MEASURES, nullptr);
  for (int32_t w : wanted) {
    g.m[w].assign(c.n, 0.0);
    out[w] = g.m[w].data();
  }
  g.status.assign(c.n, 0);
  char err[256] = {0};
  g.rc = zelt_risk_greeks(c.function.c_str(), c.n, c.cols(), c.ncols(), c.tabs(), c.ntabs(), &c.options,
                          out.data(), g.status.data(), err, sizeof err);
  g.error = err;
  return g;
}

// The analytic Greeks of ZQ_BlackScholes (through the engine: price, delta, gamma, vega per
// point, theta per calendar day, rho per point) against the bumped ones. Tolerances: the
// central differences are exact to O(h^2) (h = 0.1% of spot, 0.01 vol points, 1bp); what is
// left is the stored N(x), whose error (below 7.5e-8) moves with the spot and so enters the
// bumped delta and gamma but not the analytic ones. Theta: a one-day difference against the
// instantaneous rate, apart by half a day's change of theta.
TEST(Greeks, BlackScholesBumpsMatchAnalyticGreeks) {
  struct Row {
    double k, t, vol;
    int32_t call;
  };
  const std::vector<Row> rows = {{100, 1, 0.25, 1}, {80, 0.25, 0.3, 1}, {130, 2, 0.2, 1},
                                 {100, 5, 0.4, 0},  {70, 0.5, 0.35, 0}, {120, 0.1, 0.15, 0}};
  const int64_t n = static_cast<int64_t>(rows.size());
  std::vector<double> k, t, v;
  std::vector<int32_t> call;
  for (const Row& r : rows) {
    k.push_back(r.k);
    t.push_back(r.t);
    v.push_back(r.vol);
    call.push_back(r.call);
  }
  Call c("black_scholes", n);
  c.num("spot", 100).num("strike", k).num("rate", 0.04).num("maturity", t).num("dividend_yield", 0.01)
      .num("volatility", v).i32("is_call", call);

  // The export's analytic Greeks, all six results.
  std::vector<std::vector<double>> a(6, std::vector<double>(n));
  std::vector<double*> ap;
  for (auto& x : a) ap.push_back(x.data());
  std::vector<int32_t> st(n);
  ASSERT_EQ(zelt_engine_price("black_scholes", n, c.cols(), c.ncols(), nullptr, 0, &c.options, ap.data(), 6,
                              st.data(), nullptr, 0),
            0);
  const auto& [price, delta, gamma, vega, theta, rho] = std::tie(a[0], a[1], a[2], a[3], a[4], a[5]);

  const Greeks g = greeks(c, {ZELT_RISK_PRICE, ZELT_RISK_DELTA, ZELT_RISK_GAMMA, ZELT_RISK_VEGA,
                              ZELT_RISK_RHO, ZELT_RISK_THETA});
  ASSERT_EQ(g.rc, 0) << g.error;
  for (int64_t i = 0; i < n; ++i) {
    SCOPED_TRACE(::testing::Message() << "strike " << k[i] << " maturity " << t[i] << " vol " << v[i]
                                      << (call[i] ? " call" : " put"));
    EXPECT_EQ(g.status[i], 0);
    EXPECT_EQ(g.m[ZELT_RISK_PRICE][i], price[i]);
    EXPECT_NEAR(g.m[ZELT_RISK_DELTA][i], delta[i], 2e-5);
    EXPECT_NEAR(g.m[ZELT_RISK_GAMMA][i], gamma[i], 2e-5);
    EXPECT_NEAR(g.m[ZELT_RISK_VEGA][i], vega[i], 1e-5);
    EXPECT_NEAR(g.m[ZELT_RISK_RHO][i], rho[i] / 100, 1e-6) << "rho per basis point vs per point / 100";
    EXPECT_NEAR(g.m[ZELT_RISK_THETA][i], theta[i], 0.01 * std::fabs(theta[i]) + 1e-4);
  }
}

// Days from 1970-01-01 (Hinnant's algorithm), to lay out the bond's payment days here.
int64_t days(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400, yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
}

// A ten-year annual 6% bond on a flat 5% continuously compounded curve, as of 2026-12-25: its
// maturity day is today + 3650 = 2036-12-22 and it pays on 22 December of 2027 .. 2036. With
// continuous compounding the modified duration is the Macaulay duration D = sum t_i PV_i / P,
// and DV01 = D P 1bp, up to the h^3 P''' / 6 ~ 2e-8 of the central difference.
TEST(Greeks, BondDv01MatchesModifiedDuration) {
  const double y = 0.05, coupon = 6.0, principal = 100.0;
  const int64_t today = days(2026, 12, 25);
  double pv = 0, tpv = 0;
  for (int year = 2027; year <= 2036; ++year) {
    const double ti = (days(year, 12, 22) - today) / 365.0;
    const double cf = coupon + (year == 2036 ? principal : 0.0);
    pv += cf * std::exp(-y * ti);
    tpv += ti * cf * std::exp(-y * ti);
  }
  Call c("bond_price2");
  c.num("bond_maturity", 10).num("coupon_rate", 0.06).num("principal", principal).i32("frequency", 1)
      .i32("dirty_price_flag", 1).curve({0.0, y});
  const Greeks g = greeks(c, {ZELT_RISK_PRICE, ZELT_RISK_DV01});
  ASSERT_EQ(g.rc, 0) << g.error;
  EXPECT_NEAR(g.m[ZELT_RISK_PRICE][0], pv, 1e-10);
  EXPECT_NEAR(g.m[ZELT_RISK_DV01][0], tpv * 1e-4, 1e-7) << "duration " << tpv / pv;
}

// A zero-coupon bond one day on, on an unchanged flat curve, earns a day's interest:
// P (e^{y/365} - 1), since its 3650 days to maturity become 3649.
TEST(Greeks, ThetaOfAZeroCouponBondIsItsCarry) {
  const double y = 0.04;
  Call c("bond_price2");
  c.num("bond_maturity", 10).num("coupon_rate", 0.0).num("principal", 100).i32("frequency", 2)
      .i32("dirty_price_flag", 1).curve({0.0, y});
  const Greeks g = greeks(c, {ZELT_RISK_PRICE, ZELT_RISK_THETA});
  ASSERT_EQ(g.rc, 0) << g.error;
  const double p = g.m[ZELT_RISK_PRICE][0];
  EXPECT_NEAR(p, 100 * std::exp(-y * 3650 / 365.0), 1e-10);
  EXPECT_NEAR(g.m[ZELT_RISK_THETA][0], p * (std::exp(y / 365) - 1), 1e-10);
}

// Key-rate deltas on a ten-point curve add up to the DV01 (to rounding) for every kind of rate
// function.
TEST(Greeks, KeyRateDeltasSumToDv01) {
  std::deque<Call> calls;
  calls.emplace_back("bond_price");
  calls.back().num("bond_maturity", 7.3).num("coupon_rate", 0.045).num("principal", 100).i32("frequency", 2);
  calls.emplace_back("swap");
  calls.back().num("swap_start", 0.5).num("swap_maturity", 12).num("fixed_rate", 0.04).num("principal", 1e6)
      .i32("frequency", 4);
  calls.emplace_back("black_cap");
  calls.back().num("start_years", 0.25).num("end_years", 5).num("cap_rate", 0.04).num("principal", 1e6)
      .i32("frequency", 4).num("volatility", 0.2).i32("cap_flag", 1);
  calls.emplace_back("vorlex_swap_option");
  calls.back().num("option_maturity", 2).num("swap_maturity", 7).num("fixed_rate", 0.04).num("principal", 1e6)
      .i32("frequency", 2).num("volatility", 0.01).num("reversion", 0.05).i32("receive_fixed_flag", 1);
  calls.emplace_back("tree_bond_option");
  calls.back().num("bond_maturity", 10).num("coupon_rate", 0.05).num("principal", 100).i32("frequency", 2)
      .num("option_maturity", 2).num("strike", 100).i32("call_flag", 1).i32("american_flag", 1)
      .i32("clean_strike_flag", 1).num("volatility", 0.01).num("reversion", 0.1).i32("steps", 40).i32("model", 0);
  for (Call& c : calls) {
    c.curve(risk_test::market_curve());
    const int64_t points = static_cast<int64_t>(c.curve_xy.size() / 2);
    std::vector<double> krd(points);
    int32_t st = 0;
    char err[256] = {0};
    ASSERT_EQ(zelt_risk_key_rate_deltas(c.function.c_str(), 1, c.cols(), c.ncols(), c.tabs(), c.ntabs(),
                                        &c.options, krd.data(), &st, err, sizeof err),
              0)
        << c.function << ": " << err;
    const Greeks g = greeks(c, {ZELT_RISK_PRICE, ZELT_RISK_DV01});
    ASSERT_EQ(g.rc, 0) << g.error;
    double sum = 0;
    for (double d : krd) sum += d;
    const double dv01 = g.m[ZELT_RISK_DV01][0];
    EXPECT_EQ(st, 0);
    EXPECT_NE(dv01, 0.0) << c.function;
    EXPECT_NEAR(sum, dv01, 1e-12 * std::fabs(g.m[ZELT_RISK_PRICE][0]) + 1e-12)
        << c.function << ": sum of key-rate deltas " << sum << " DV01 " << dv01;
    if (c.function == "bond_price") {
      // A 7.3-year bond reads no rate beyond the 10-year point.
      EXPECT_EQ(krd[8], 0.0);
      EXPECT_EQ(krd[9], 0.0);
    }
  }
}

TEST(Greeks, MeasuresAFunctionHasNoArgumentForAreCallErrors) {
  Call c("bond_price");
  c.num("bond_maturity", 5).num("coupon_rate", 0.05).num("principal", 100).i32("frequency", 2)
      .curve(risk_test::market_curve());
  const Greeks g = greeks(c, {ZELT_RISK_DELTA});
  EXPECT_EQ(g.rc, ZELT_RISK_NOT_APPLICABLE);
  EXPECT_NE(g.error.find("spot"), std::string::npos) << g.error;
  EXPECT_EQ(zelt_risk_measure_applies("black_scholes", ZELT_RISK_DV01), 0);
  EXPECT_EQ(zelt_risk_measure_applies("swap", ZELT_RISK_DV01), 1);
  EXPECT_EQ(zelt_risk_measure_applies("nothing", ZELT_RISK_DV01), -1);
  // Key-rate deltas need one shared curve with points.
  Call empty("bond_price");
  empty.num("bond_maturity", 5).num("coupon_rate", 0.05).num("principal", 100).i32("frequency", 2).curve({});
  double d = 0;
  int32_t s = 0;
  EXPECT_EQ(zelt_risk_key_rate_deltas("bond_price", 1, empty.cols(), empty.ncols(), empty.tabs(), empty.ntabs(),
                                      &empty.options, &d, &s, nullptr, 0),
            ZELT_RISK_BAD_REQUEST);
}

}  // namespace

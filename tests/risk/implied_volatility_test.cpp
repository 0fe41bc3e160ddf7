// Implied volatility through the C header on the real engine: price -> volatility -> price
// round trips for every function that takes a volatility, the unreachable prices, and the
// evaluation count of the search.
#include <gtest/gtest.h>

#include <boost/math/tools/toms748_solve.hpp>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "risk/risk_test_support.h"

namespace {

using risk_test::Call;

struct Implied {
  std::vector<double> vol, low, high, blow, bhigh;
  std::vector<int32_t> status, evals;
  std::vector<std::string> messages;
  int32_t rc = 0;
  std::string error;
};

void collect(void* ctx, int64_t row, int32_t, const char* text) {
  static_cast<std::vector<std::string>*>(ctx)->push_back(std::to_string(row) + ": " + text);
}

Implied implied(Call& c, const std::vector<double>& prices, double lo = 0, double hi = 0) {
  Implied r;
  const size_t n = prices.size();
  r.vol.assign(n, 0);
  r.low = r.high = r.blow = r.bhigh = r.vol;
  r.status.assign(n, 0);
  r.evals.assign(n, 0);
  c.options.on_message = collect;
  c.options.message_context = &r.messages;
  char err[512] = {0};
  r.rc = zelt_risk_implied_volatility(
      c.function.c_str(), static_cast<int64_t>(n), c.cols(), c.ncols(), c.tabs(), c.ntabs(),
      &c.options, prices.data(), lo, hi, 0, 0, r.vol.data(), r.status.data(), r.low.data(),
      r.high.data(), r.blow.data(), r.bhigh.data(), r.evals.data(), err, sizeof err);
  r.error = err;
  c.options.on_message = nullptr;
  return r;
}

struct RoundTrip {
  const char* label;
  std::function<Call()> make;  // the instrument without its volatility
  const char* vol_name;
  double vol;
  bool unique;  // the price is monotone in the volatility here, so the volatility itself returns
};

Call bs(double k, double t, int32_t call) {
  Call c("black_scholes");
  c.num("spot", 100)
      .num("strike", k)
      .num("rate", 0.05)
      .num("maturity", t)
      .num("dividend_yield", 0.02)
      .i32("is_call", call);
  return c;
}

Call bond_option(const char* f) {
  Call c(f);
  c.num("bond_maturity", 10)
      .num("coupon_rate", 0.05)
      .num("principal", 100)
      .i32("frequency", 2)
      .num("option_maturity", 1)
      .num("strike", 100)
      .i32("call_flag", 1)
      .i32("clean_strike_flag", 1)
      .curve(risk_test::market_curve());
  return c;
}
Call swap_option(const char* f) {
  Call c(f);
  c.num("option_maturity", 1)
      .num("swap_maturity", 5)
      .num("fixed_rate", 0.04)
      .num("principal", 100)
      .i32("frequency", 2)
      .i32("receive_fixed_flag", 0)
      .curve(risk_test::market_curve());
  return c;
}
Call cap(const char* f, const char* start, const char* end) {
  Call c(f);
  c.num(start, 0.25)
      .num(end, 5)
      .num("cap_rate", 0.04)
      .num("principal", 100)
      .i32("frequency", 4)
      .i32("cap_flag", 1)
      .curve(risk_test::market_curve());
  return c;
}

const std::vector<RoundTrip>& round_trips() {
  static const std::vector<RoundTrip> t = {
      // Black-Scholes: deep in and out of the money, a week to ten years.
      {"bs atm 1y call", [] { return bs(100, 1, 1); }, "volatility", 0.25, true},
      {"bs deep itm call 1y", [] { return bs(50, 1, 1); }, "volatility", 0.25, true},
      {"bs deep otm call 1y", [] { return bs(200, 1, 1); }, "volatility", 0.25, true},
      {"bs deep itm put 10y", [] { return bs(250, 10, 0); }, "volatility", 0.4, true},
      {"bs otm put 1 week", [] { return bs(95, 7.0 / 365, 0); }, "volatility", 0.3, true},
      {"bs atm 10y call high vol", [] { return bs(100, 10, 1); }, "volatility", 1.5, true},
      // The closed-form exotics and the equity tree.
      {"barrier down-out call",
       [] {
         Call c("barrier");
         c.num("spot", 100)
             .num("strike", 100)
             .num("rate", 0.05)
             .num("maturity", 1)
             .num("dividend_yield", 0)
             .num("barrier", 80)
             .i32("barrier_type", 8)
             .i32("is_call", 1);
         return c;
       },
       "volatility", 0.25, false},
      {"compound call on call",
       [] {
         Call c("compound");
         c.num("spot", 100)
             .num("compound_strike", 5)
             .num("underlying_strike", 100)
             .num("rate", 0.05)
             .num("dividend_yield", 0)
             .num("compound_maturity", 0.5)
             .num("underlying_maturity", 1)
             .i32("underlying_kind", 12)
             .i32("is_call", 1);
         return c;
       },
       "volatility", 0.25, false},
      {"lookback call",
       [] {
         Call c("lookback");
         c.num("spot", 100)
             .num("rate", 0.05)
             .num("dividend_yield", 0)
             .num("maturity", 1)
             .num("maximum_so_far", 100)
             .num("minimum_so_far", 100)
             .i32("is_call", 1);
         return c;
       },
       "volatility", 0.3, true},
      {"average price call",
       [] {
         Call c("average_price");
         c.num("spot", 100)
             .num("strike", 100)
             .num("rate", 0.05)
             .num("dividend_yield", 0)
             .num("maturity", 1)
             .num("average_so_far", 100)
             .num("elapsed_time", 0)
             .i32("is_call", 1);
         return c;
       },
       "volatility", 0.3, true},
      {"chooser",
       [] {
         Call c("chooser");
         c.num("spot", 100)
             .num("strike", 100)
             .num("rate", 0.05)
             .num("dividend_yield", 0)
             .num("maturity", 1)
             .num("choice_time", 0.5);
         return c;
       },
       "volatility", 0.3, true},
      {"binary cash otm call",
       [] {
         Call c("binary");
         c.num("spot", 100)
             .num("strike", 120)
             .num("rate", 0.05)
             .num("dividend_yield", 0)
             .num("maturity", 1)
             .num("cash_amount", 10)
             .i32("binary_kind", 9)
             .i32("is_call", 1);
         return c;
       },
       "volatility", 0.2, false},
      {"equity tree american put",
       [] {
         Call c("equity_tree");
         c.num("spot", 100)
             .num("strike", 110)
             .num("rate", 0.05)
             .num("maturity", 1)
             .num("dividend_yield", 0)
             .i32("steps", 200)
             .i32("american_flag", 1)
             .i32("is_call", 0);
         return c;
       },
       "volatility", 0.3, true},
      // Black's model (proportional volatilities), the Vorlex model and the trees (short rate).
      {"black bond option", [] { return bond_option("black_bond_option"); }, "yield_volatility",
       0.15, true},
      {"black swap option", [] { return swap_option("black_swap_option"); }, "volatility", 0.2,
       true},
      {"black cap", [] { return cap("black_cap", "start_years", "end_years"); }, "volatility", 0.2,
       true},
      {"vorlex bond option",
       [] {
         Call c = bond_option("vorlex_bond_option");
         c.num("reversion", 0.1);
         return c;
       },
       "volatility", 0.01, true},
      {"vorlex swap option",
       [] {
         Call c = swap_option("vorlex_swap_option");
         c.num("reversion", 0.1);
         return c;
       },
       "volatility", 0.01, true},
      {"vorlex cap",
       [] {
         Call c = cap("vorlex_cap", "start_years", "end_years");
         c.num("reversion", 0.1);
         return c;
       },
       "volatility", 0.01, true},
      {"tree bond option",
       [] {
         Call c = bond_option("tree_bond_option");
         c.num("reversion", 0.1).i32("american_flag", 0).i32("steps", 50).i32("model", 0);
         return c;
       },
       "volatility", 0.01, false},
      {"tree swap option",
       [] {
         Call c = swap_option("tree_swap_option");
         c.num("reversion", 0.1).i32("steps", 25).i32("model", 0);
         return c;
       },
       "volatility", 0.01, false},
      {"tree cap",
       [] {
         Call c = cap("tree_cap", "cap_start", "cap_maturity");
         c.num("reversion", 0.1).i32("steps", 50).i32("model", 0);
         return c;
       },
       "volatility", 0.01, false},
  };
  return t;
}

// Reference: the engine's own price at the volatility; the search must reprice it to 1e-9
// of the price (the volatility tolerance 1e-10 times a vega well below 10 per unit), and,
// where the price is monotone, return the volatility itself to 1e-7.
TEST(ImpliedVolatility, RoundTripsEveryFunction) {
  for (const RoundTrip& rt : round_trips()) {
    Call priced = rt.make();
    priced.num(rt.vol_name, rt.vol);
    const double p = priced.price()[0];
    Call c = rt.make();
    const Implied r = implied(c, {p});
    ASSERT_EQ(r.rc, 0) << rt.label << ": " << r.error;
    ASSERT_EQ(r.status[0], 0) << rt.label << " price " << p << " "
                              << (r.messages.empty() ? "" : r.messages[0]);
    Call back = rt.make();
    back.num(rt.vol_name, r.vol[0]);
    const double p2 = back.price()[0];
    EXPECT_NEAR(p2, p, 1e-9 * std::fmax(1.0, std::fabs(p)))
        << rt.label << ": vol " << rt.vol << " price " << p << " implied " << r.vol[0]
        << " reprices " << p2;
    EXPECT_LE(r.blow[0], r.vol[0]) << rt.label;
    EXPECT_GE(r.bhigh[0], r.vol[0]) << rt.label;
    if (rt.unique) {
      EXPECT_NEAR(r.vol[0], rt.vol, 1e-7) << rt.label << ": price " << p;
    }
  }
}

// An up-and-out call whose price rises and then falls with volatility: two volatilities give
// the same price, and the search returns the lower one, inside the sub-bracket it states.
TEST(ImpliedVolatility, NonMonotoneBarrierGivesTheLowerRoot) {
  auto make = [] {
    Call c("barrier");
    c.num("spot", 100)
        .num("strike", 110)
        .num("rate", 0.05)
        .num("maturity", 1)
        .num("dividend_yield", 0)
        .num("barrier", 140)
        .i32("barrier_type", 6)
        .i32("is_call", 1);
    return c;
  };
  std::vector<double> vols, prices;
  for (double v = 0.02; v < 1.0; v += 0.02) {
    Call c = make();
    c.num("volatility", v);
    vols.push_back(v);
    prices.push_back(c.price()[0]);
  }
  // The peak of the price over volatility, and a price reached on both sides of it.
  size_t peak = 0;
  for (size_t k = 0; k < prices.size(); ++k)
    if (prices[k] > prices[peak]) peak = k;
  ASSERT_GT(peak, 0u);
  ASSERT_LT(peak, prices.size() - 1) << "the fixture's price must fall again after its peak";
  const double target = 0.5 * (prices[peak] + std::fmax(prices.front(), prices.back()));
  Call c = make();
  const Implied r = implied(c, {target});
  ASSERT_EQ(r.status[0], 0) << r.messages[0];
  EXPECT_LT(r.vol[0], vols[peak]) << "target " << target << " implied " << r.vol[0];
  EXPECT_LT(r.blow[0], r.vol[0]);
  EXPECT_GT(r.bhigh[0], r.vol[0]);
}

// Below the value at the lowest volatility (for a call: about the discounted intrinsic value)
// and above the value at the highest, the error gives the attainable range and no volatility.
TEST(ImpliedVolatility, UnreachablePricesGiveTheAttainableRange) {
  Call c = bs(50, 1, 1);
  // S e^{-qT} - K e^{-rT} = 100 e^{-0.02} - 50 e^{-0.05}: the value as volatility goes to 0.
  const double floor_value = 100 * std::exp(-0.02) - 50 * std::exp(-0.05);
  const Implied r = implied(c, {40.0, 150.0, floor_value + 1.0});
  ASSERT_EQ(r.rc, 0) << r.error;
  EXPECT_EQ(r.status[0], ZELT_RISK_BELOW_RANGE);
  EXPECT_EQ(r.status[1], ZELT_RISK_ABOVE_RANGE);
  EXPECT_EQ(r.status[2], 0);
  EXPECT_TRUE(std::isnan(r.vol[0]));
  EXPECT_TRUE(std::isnan(r.vol[1]));
  EXPECT_NEAR(r.low[0], floor_value, 1e-9) << "lowest attainable price";
  EXPECT_LT(r.high[1], 100 * std::exp(-0.02)) << "no call is worth more than the spot";
  ASSERT_EQ(r.messages.size(), 2u);
  EXPECT_NE(r.messages[0].find("below"), std::string::npos) << r.messages[0];
  EXPECT_NE(r.messages[1].find("above"), std::string::npos) << r.messages[1];
}

TEST(ImpliedVolatility, BadRequestsAreCallErrors) {
  Call c = bs(100, 1, 1);
  const double p[1] = {10.0};
  double v[1];
  int32_t s[1];
  char err[256];
  // The volatility given as a column, an inverted bracket, a function without a volatility.
  Call with_vol = bs(100, 1, 1);
  with_vol.num("volatility", 0.2);
  EXPECT_EQ(
      zelt_risk_implied_volatility("black_scholes", 1, with_vol.cols(), with_vol.ncols(), nullptr,
                                   0, &with_vol.options, p, 0, 0, 0, 0, v, s, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, err, sizeof err),
      ZELT_RISK_BAD_REQUEST);
  EXPECT_NE(std::string(err).find("volatility"), std::string::npos) << err;
  EXPECT_EQ(zelt_risk_implied_volatility("black_scholes", 1, c.cols(), c.ncols(), nullptr, 0,
                                         &c.options, p, 2.0, 1.0, 0, 0, v, s, nullptr, nullptr,
                                         nullptr, nullptr, nullptr, err, sizeof err),
            ZELT_RISK_BAD_REQUEST);
  Call bond("bond_price");
  bond.num("bond_maturity", 5)
      .num("coupon_rate", 0.05)
      .num("principal", 100)
      .i32("frequency", 2)
      .curve(risk_test::market_curve());
  EXPECT_EQ(zelt_risk_implied_volatility("bond_price", 1, bond.cols(), bond.ncols(), bond.tabs(),
                                         bond.ntabs(), &bond.options, p, 0, 0, 0, 0, v, s, nullptr,
                                         nullptr, nullptr, nullptr, nullptr, err, sizeof err),
            ZELT_RISK_NOT_APPLICABLE);
  EXPECT_EQ(zelt_risk_implied_volatility("no_such_function", 1, c.cols(), c.ncols(), nullptr, 0,
                                         &c.options, p, 0, 0, 0, 0, v, s, nullptr, nullptr, nullptr,
                                         nullptr, nullptr, err, sizeof err),
            ZELT_ENGINE_UNKNOWN_FUNCTION);
}

// Over a grid of 1,000 options a desk quotes (strikes 70..150 on a spot of 100, three weeks to
// five years, volatilities 8%..80%) the search needs at most 12 prices per option on average,
// the two ends of the bracket included, and every row is answered or flagged.
TEST(ImpliedVolatility, AtMostTwelvePricesPerOptionOnAverage) {
  std::vector<double> k, t, v;
  for (int a = 0; a < 10; ++a)
    for (int b = 0; b < 10; ++b)
      for (int d = 0; d < 10; ++d) {
        k.push_back(70 + 80 * a / 9.0);
        t.push_back(0.05 * std::pow(100.0, b / 9.0));
        v.push_back(0.08 + 0.72 * d / 9.0);
      }
  const int64_t n = static_cast<int64_t>(k.size());
  Call priced("black_scholes", n);
  priced.num("spot", 100)
      .num("strike", k)
      .num("rate", 0.03)
      .num("maturity", t)
      .num("dividend_yield", 0)
      .num("volatility", v)
      .i32("is_call", 1);
  const std::vector<double> p = priced.price();
  Call c("black_scholes", n);
  c.num("spot", 100)
      .num("strike", k)
      .num("rate", 0.03)
      .num("maturity", t)
      .num("dividend_yield", 0)
      .i32("is_call", 1);
  const Implied r = implied(c, p);
  double evals = 0;
  int solved = 0;
  for (int64_t i = 0; i < n; ++i) {
    if (r.status[i] == 0) ++solved;
    // Deep in the money at short maturities the time value is below the price's rounding:
    // those rows are flagged with an interval that holds the volatility that made the price.
    if (r.status[i] == ZELT_RISK_UNDETERMINED) {
      ++solved;
      EXPECT_LE(r.blow[i], v[i]) << "row " << i << " strike " << k[i] << " maturity " << t[i];
      EXPECT_GE(r.bhigh[i], v[i]) << "row " << i << " strike " << k[i] << " maturity " << t[i];
    }
    evals += r.evals[i];
  }
  EXPECT_EQ(solved, n);
  EXPECT_LE(evals / n, 12.0) << "mean prices per option " << evals / n;
}

}  // namespace

namespace {

// Rows with curves of their own (row_offsets): the search prices ever smaller subsets of the
// rows, and each trial must still price a row on its own curve. Three caps on three flat
// curves at three volatilities, in one call.
TEST(ImpliedVolatility, RowsKeepTheirOwnCurvesThroughTheSearch) {
  const std::vector<double> vols = {0.15, 0.25, 0.35};
  std::vector<double> xy = {1, 0.02, 1, 0.04, 5, 0.045, 1, 0.06};  // 1 point, 2 points, 1 point
  const std::vector<int64_t> offsets = {0, 1, 3, 4};
  auto make = [&](bool with_vol) {
    Call c("black_cap", 3);
    c.num("start_years", 0.25)
        .num("end_years", 5)
        .num("cap_rate", 0.04)
        .num("principal", 100)
        .i32("frequency", 4)
        .i32("cap_flag", 1);
    if (with_vol) c.num("volatility", vols);
    c.tables.push_back({"zero_curve", xy.data(), 4, offsets.data()});
    return c;
  };
  const std::vector<double> prices = make(true).price();
  Call c = make(false);
  const Implied r = implied(c, prices);
  ASSERT_EQ(r.rc, 0) << r.error;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(r.status[i], 0);
    EXPECT_NEAR(r.vol[i], vols[i], 1e-8) << "row " << i << " price " << prices[i];
  }
}

}  // namespace

namespace {

// The Black-Scholes rows of the fast-path tests: moneyness in standard deviations z, so that
// the strike is S e^((r - q)T + z sigma sqrt T), over maturities, volatilities, calls and puts.
struct BsGrid {
  std::vector<double> k, t, v;
  std::vector<int32_t> call;
  Call make(bool with_vol, int32_t threads = 0) const {
    Call c("black_scholes", static_cast<int64_t>(k.size()));
    c.num("spot", 100).num("strike", k).num("rate", 0.03).num("maturity", t);
    c.num("dividend_yield", 0.01).i32("is_call", call);
    if (with_vol) c.num("volatility", v);
    c.options.threads = threads;
    return c;
  }
};

BsGrid bs_grid() {
  BsGrid g;
  // No z of +-w/2 (w = sigma sqrt T): there d1 or d2 is 0, where the stored N(x) steps by
  // 4.8e-8 (N(0) = 1 - Q(0) on both sides), so that two volatilities give the same price.
  for (double z : {-6.0, -3.0, -1.1, -0.2, 0.0, 0.2, 1.1, 3.0, 6.0})
    for (double t : {1.0 / 52, 0.25, 1.0, 4.0, 10.0})
      for (double v : {0.02, 0.1, 0.3, 1.0, 2.5})
        for (int32_t call : {1, 0}) {
          g.k.push_back(100 * std::exp(0.02 * t + z * v * std::sqrt(t)));
          g.t.push_back(t);
          g.v.push_back(v);
          g.call.push_back(call);
        }
  return g;
}

// The exact vega per unit of volatility, and the rounding of zelt's price in volatility: 8 ulps
// of the larger of spot and strike (the formula's terms are at most these) over the vega.
double bs_vega(double k, double t, double v) {
  const double f = 100 * std::exp(-0.01 * t), b = k * std::exp(-0.03 * t);
  const double d1 = std::log(f / b) / (v * std::sqrt(t)) + v * std::sqrt(t) / 2;
  return f * std::exp(-d1 * d1 / 2) / std::sqrt(2 * M_PI) * std::sqrt(t);
}
double price_rounding_in_vol(double k, double t, double v) {
  const double m = std::fmax(100.0, k);
  return 8 * (std::nextafter(m, INFINITY) - m) / bs_vega(k, t, v);
}

// Reference: zelt's own price at a known volatility, over 900 rows from six standard
// deviations in to six out of the money. An answered row returns the volatility to 64 ulps or
// the price's rounding seen in volatility; a flagged row's interval holds the volatility and is
// flagged only where that rounding exceeds the tolerance 1e-10; no row fails; the mean count
// of zelt prices per row stays at most 4 (against 9.6 for the bracketed search).
TEST(ImpliedVolatilityFastPath, BlackScholesRoundTripsOverTheGrid) {
  const BsGrid g = bs_grid();
  const std::vector<double> p = g.make(true).price();
  Call c = g.make(false);
  const Implied r = implied(c, p);
  ASSERT_EQ(r.rc, 0) << r.error;
  double evals = 0;
  int flagged = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const double v = g.v[i], rounding = price_rounding_in_vol(g.k[i], g.t[i], v);
    evals += r.evals[i];
    const std::string row = "row " + std::to_string(i) + " strike " + std::to_string(g.k[i]) +
                            " maturity " + std::to_string(g.t[i]) + " vol " + std::to_string(v) +
                            " call " + std::to_string(g.call[i]);
    if (r.status[i] == ZELT_RISK_UNDETERMINED) {
      ++flagged;
      EXPECT_LE(r.blow[i], v) << row;
      EXPECT_GE(r.bhigh[i], v) << row;
      EXPECT_GT(rounding, 1e-11) << row << ": flagged though the price fixes the volatility";
      EXPECT_TRUE(std::isnan(r.vol[i])) << row;
      continue;
    }
    ASSERT_EQ(r.status[i], 0) << row << " price " << p[i];
    EXPECT_NEAR(r.vol[i], v, 64 * (std::nextafter(v, 10.0) - v) + rounding)
        << row << " price " << p[i];
  }
  EXPECT_GT(flagged, 0) << "the grid's deep in-the-money short rows are flagged";
  EXPECT_LE(evals / p.size(), 4.0) << "mean zelt prices per row";
}

// The fast path and Boost's Algorithm 748 on the same zelt prices (one engine call per
// evaluation, bracket [1e-4, 5], tolerance at the last bits) agree to the price's rounding.
TEST(ImpliedVolatilityFastPath, AgreesWithTheBracketingSolver) {
  const BsGrid g = bs_grid();
  const std::vector<double> p = g.make(true).price();
  Call c = g.make(false);
  const Implied r = implied(c, p);
  int compared = 0;
  for (size_t i = 0; i < p.size(); i += 4) {
    if (r.status[i] != 0) continue;
    auto f = [&](double sigma) {
      Call one("black_scholes");
      one.num("spot", 100).num("strike", g.k[i]).num("rate", 0.03).num("maturity", g.t[i]);
      one.num("dividend_yield", 0.01).i32("is_call", g.call[i]).num("volatility", sigma);
      return one.price()[0] - p[i];
    };
    boost::uintmax_t iterations = 200;
    const auto bracket = boost::math::tools::toms748_solve(
        f, 1e-4, 5.0, boost::math::tools::eps_tolerance<double>(50), iterations);
    const double toms = 0.5 * (bracket.first + bracket.second);
    ++compared;
    EXPECT_NEAR(
        r.vol[i], toms,
        1e-14 + bracket.second - bracket.first + price_rounding_in_vol(g.k[i], g.t[i], g.v[i]))
        << "row " << i << " strike " << g.k[i] << " maturity " << g.t[i] << " vol " << g.v[i];
  }
  EXPECT_GT(compared, 80);
}

// A deep in-the-money call a week from expiry: its time value is below the price's rounding
// over a wide span of volatilities, so the row is flagged with that span, not answered.
TEST(ImpliedVolatilityFastPath, FlatVegaIsFlaggedWithTheInterval) {
  auto make = [](bool with_vol) {
    Call c("black_scholes");
    c.num("spot", 100).num("strike", 60).num("rate", 0.03).num("maturity", 1.0 / 52);
    c.num("dividend_yield", 0).i32("is_call", 1);
    if (with_vol) c.num("volatility", 0.2);
    return c;
  };
  const double p = make(true).price()[0];
  Call c = make(false);
  const Implied r = implied(c, {p});
  ASSERT_EQ(r.status[0], ZELT_RISK_UNDETERMINED)
      << "price " << p << " volatility " << r.vol[0] << " in [" << r.blow[0] << ", " << r.bhigh[0]
      << "] after " << r.evals[0] << " prices";
  EXPECT_TRUE(std::isnan(r.vol[0]));
  EXPECT_LE(r.blow[0], 0.2);
  EXPECT_GE(r.bhigh[0], 0.2);
  EXPECT_GT(r.bhigh[0] - r.blow[0], 1e-10);
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_NE(r.messages[0].find("only to"), std::string::npos) << r.messages[0];
}

// The batch on eight threads gives the one-thread results bit for bit (the steps of a row
// never depend on which rows share its batch or thread).
TEST(ImpliedVolatilityFastPath, ManyThreadsEqualOneBitForBit) {
  BsGrid g;
  for (int64_t i = 0; i < 30000; ++i) {
    const double u = (i * 7919 % 30000) / 30000.0, w = (i * 104729 % 30000) / 30000.0;
    g.t.push_back(0.02 + 5 * w);
    g.v.push_back(0.05 + 0.9 * u);
    g.k.push_back(100 * std::exp((w - 0.5) * 2));
    g.call.push_back(static_cast<int32_t>(i % 2));
  }
  const std::vector<double> p = g.make(true).price();
  Call one = g.make(false, 1), many = g.make(false, 8);
  const Implied a = implied(one, p), b = implied(many, p);
  ASSERT_EQ(a.vol.size(), b.vol.size());
  EXPECT_EQ(0, std::memcmp(a.vol.data(), b.vol.data(), a.vol.size() * sizeof(double)));
  EXPECT_EQ(a.status, b.status);
  EXPECT_EQ(a.evals, b.evals);
  EXPECT_EQ(0, std::memcmp(a.blow.data(), b.blow.data(), a.blow.size() * sizeof(double)));
}

// The tolerance is the caller's within (0, 1e-3], 0 meaning the default 1e-10; outside it the
// call is refused with a message naming it (1e300 once returned a volatility repricing to 4.88
// against 10.45 as an answer).
TEST(ImpliedVolatility, ToleranceOutsideItsRangeIsRefused) {
  struct Case {
    double tolerance;
    int32_t rc;
  };
  const std::vector<Case> cases = {{1e300, ZELT_RISK_BAD_REQUEST},
                                   {2e-3, ZELT_RISK_BAD_REQUEST},
                                   {-1e-10, ZELT_RISK_BAD_REQUEST},
                                   {std::nan(""), ZELT_RISK_BAD_REQUEST},
                                   {INFINITY, ZELT_RISK_BAD_REQUEST},
                                   {1e-3, 0},
                                   {1e-14, 0},
                                   {0, 0}};
  for (const Case& k : cases) {
    Call c = bs(100, 1, 1);
    const double p[1] = {10.45};
    double v[1];
    int32_t s[1];
    char err[256] = {0};
    const int32_t rc = zelt_risk_implied_volatility(
        "black_scholes", 1, c.cols(), c.ncols(), nullptr, 0, &c.options, p, 0, 0, k.tolerance, 0, v,
        s, nullptr, nullptr, nullptr, nullptr, nullptr, err, sizeof err);
    EXPECT_EQ(rc, k.rc) << "tolerance " << k.tolerance << ": " << err;
    if (k.rc != 0) {
      EXPECT_NE(std::string(err).find("tolerance"), std::string::npos) << err;
    }
  }
}

}  // namespace

namespace {

// Cash dividends reach the fast path through their present value (the forward the formula sees
// is S less it): rows on a shared dividend table and on tables of their own round-trip in at
// most 5 prices each, as the rows without dividends do; a wrong forward would leave the guess
// too far off for that.
TEST(ImpliedVolatilityFastPath, CashDividendsRoundTrip) {
  const std::vector<double> vols = {0.15, 0.3, 0.6};
  const std::vector<double> strikes = {90, 100, 115};
  const std::vector<double> shared = {0.25, 2.0, 0.75, 2.0};
  const std::vector<double> own = {0.5, 1.0, 0.1, 3.0, 0.6, 3.0, 0.9, 0.5};  // 1, 2, 1 points
  const std::vector<int64_t> offsets = {0, 1, 3, 4};
  for (bool per_row : {false, true}) {
    auto make = [&](bool with_vol) {
      Call c("black_scholes", 3);
      c.num("spot", 100).num("strike", strikes).num("rate", 0.04).num("maturity", 1);
      c.num("dividend_yield", 0).i32("is_call", std::vector<int32_t>{1, 0, 1});
      if (with_vol) c.num("volatility", vols);
      if (per_row)
        c.tables.push_back({"dividends", own.data(), 4, offsets.data()});
      else
        c.tables.push_back({"dividends", shared.data(), 2, nullptr});
      return c;
    };
    const std::vector<double> p = make(true).price();
    Call c = make(false);
    const Implied r = implied(c, p);
    ASSERT_EQ(r.rc, 0) << r.error;
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(r.status[i], 0) << "row " << i << " per-row tables " << per_row;
      EXPECT_NEAR(r.vol[i], vols[i], 1e-12) << "row " << i << " per-row tables " << per_row;
      EXPECT_LE(r.evals[i], 5) << "row " << i << " per-row tables " << per_row;
    }
  }
}

}  // namespace

namespace {

// The local steps before the first engine price run on the engine's own normal distribution
// (the stored one, or the exact one in the exact mode): over the grid, in both modes, the first
// engine price then confirms nearly every row. Stepping on the other mode's distribution would
// leave the 1e-7 between the two, and three or more prices a row.
TEST(ImpliedVolatilityFastPath, FirstEnginePriceConfirmsInBothModes) {
  const BsGrid g = bs_grid();
  for (int32_t exact : {0, 1}) {
    Call priced = g.make(true);
    priced.options.exact = exact;
    const std::vector<double> p = priced.price();
    Call c = g.make(false);
    c.options.exact = exact;
    const Implied r = implied(c, p);
    ASSERT_EQ(r.rc, 0) << r.error;
    double evals = 0;
    for (size_t i = 0; i < p.size(); ++i) {
      evals += r.evals[i];
      if (r.status[i] != 0) continue;
      const double v = g.v[i];
      EXPECT_NEAR(r.vol[i], v,
                  64 * (std::nextafter(v, 10.0) - v) + price_rounding_in_vol(g.k[i], g.t[i], v))
          << "exact " << exact << " row " << i << " strike " << g.k[i] << " maturity " << g.t[i]
          << " call " << g.call[i];
    }
    std::printf("exact %d: %.3f engine prices per row\n", exact, evals / p.size());
    EXPECT_LE(evals / p.size(), 1.5) << "exact " << exact << ": mean engine prices per row";
  }
}

}  // namespace

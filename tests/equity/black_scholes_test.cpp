// Black-Scholes price and Greeks: reference values, parity identities, the dividend rules,
// and the export's statuses on malformed dividend arrays.
#include "equity/black_scholes.h"

#include <gtest/gtest.h>

#include <cmath>

#include "host_array.hpp"
#include "zelt.h"

namespace zelt {
namespace {

using zelt_host::HostArray;

// In each point x is the payment time in years and y the amount paid.
PointList points(std::initializer_list<Point> ps) {
  PointList l;
  for (const Point& p : ps) l.insert(p.x, p.y);
  return l;
}

// Reference: S = 100, K = 100, r = 5 %, T = 1, sigma = 20 %, no dividends, to the digits
// quoted with the stored N(x) (Hull, Options, Futures and Other Derivatives, example 15.6
// gives 10.45 and 5.57 for the same inputs).
TEST(BlackScholes, ReferenceCallAndPut) {
  const PointList none;
  const BlackScholesResult c = black_scholes(100, 100, 0.05, 1, 0, none, 0.2, 1);
  // Each tolerance is half a unit of the last digit quoted, 5e-7 for six decimals, so a change
  // that alters a printed digit fails.
  EXPECT_NEAR(c.price, 10.450576, 5e-7);
  EXPECT_NEAR(c.delta, 0.636831, 5e-7);
  EXPECT_NEAR(c.gamma, 0.0187620, 5e-8);
  // Vega and rho are per percentage point and theta is per calendar day: here d1 = 0.35, so the
  // raw vega is 100 * 0.37524 = 37.524, divided by 100, and the yearly theta of about -6.414 is
  // divided by 365.
  EXPECT_NEAR(c.vega, 0.375240, 5e-7);
  EXPECT_NEAR(c.theta, -0.0175727, 5e-8);
  EXPECT_NEAR(c.rho, 0.532325, 5e-7);
  const BlackScholesResult p = black_scholes(100, 100, 0.05, 1, 0, none, 0.2, 0);
  EXPECT_NEAR(p.price, 5.573518, 5e-7);
  EXPECT_NEAR(p.delta, -0.363169, 5e-7);
  EXPECT_NEAR(p.theta, -0.00454214, 5e-9);
  EXPECT_NEAR(p.rho, -0.418905, 5e-7);
  // Neither Greek depends on the option side, and the comparison is exact, so call and put must
  // get them from the same arithmetic.
  EXPECT_EQ(p.gamma, c.gamma);
  EXPECT_EQ(p.vega, c.vega);
}

TEST(BlackScholes, OneDividendReplacesTheYield) {
  const PointList divs = points({{0.5, 2.0}});
  const BlackScholesResult a = black_scholes(100, 100, 0.05, 1, 0.03, divs, 0.2, 1);
  // The spot is reduced by 2 e^(-0.025) = 1.9506 to 98.0494, and the yield of 0.03 is dropped.
  EXPECT_NEAR(a.price, 9.244672, 5e-7);
  const BlackScholesResult b = black_scholes(100, 100, 0.05, 1, 0.0, divs, 0.2, 1);
  EXPECT_EQ(a.price, b.price);  // q ignored everywhere, theta included
  EXPECT_EQ(a.theta, b.theta);
  EXPECT_EQ(a.delta, b.delta);
}

TEST(BlackScholes, DividendsOutsideTheLifeUseTheYield) {
  const PointList none;
  const BlackScholesResult with_q = black_scholes(100, 95, 0.04, 0.75, 0.02, none, 0.3, 1);
  // At or before time 0, after maturity, or netting to a non-positive present value.
  for (const PointList& divs : {points({{0.0, 3.0}, {-1.0, 2.0}}), points({{0.76, 5.0}}),
                                points({{0.2, 1.0}, {0.4, -1.5}})}) {
    // The last schedule nets to e^(-0.008) - 1.5 e^(-0.016) = -0.484, so it is dropped whole and
    // the yield applies again.
    const BlackScholesResult r = black_scholes(100, 95, 0.04, 0.75, 0.02, divs, 0.3, 1);
    EXPECT_EQ(r.price, with_q.price);
    EXPECT_EQ(r.rho, with_q.rho);
  }
  // Paid exactly at maturity: it counts.
  EXPECT_GT(dividend_present_value(points({{0.75, 1.0}}), 0.04, 0.75), 0.0);
  // Exact equality depends on rounding: the exponent is time times rate, negated afterwards.
  EXPECT_EQ(dividend_present_value(points({{0.75, 1.0}}), 0.04, 0.75), std::exp(-(0.75 * 0.04)));
}

TEST(BlackScholes, PutCallParityWithYieldAndDividends) {
  struct Case {
    double s, k, r, t, q;
    PointList divs;
    double sigma;
  };
  const Case cases[] = {
      {100, 100, 0.05, 1, 0, {}, 0.2},
      {80, 100, 0.02, 2.5, 0.04, {}, 0.35},
      {120, 90, 0.07, 0.25, 0.0, points({{0.1, 1.5}, {0.2, 1.5}}), 0.15},
  };
  for (const Case& c : cases) {
    const BlackScholesResult call = black_scholes(c.s, c.k, c.r, c.t, c.q, c.divs, c.sigma, 1);
    // Flag 2 stands for the put here, so parity also checks that a flag other than 1 and 0 selects
    // it.
    const BlackScholesResult put = black_scholes(c.s, c.k, c.r, c.t, c.q, c.divs, c.sigma, 2);
    const double d = dividend_present_value(c.divs, c.r, c.t);
    const double v = d > 0 ? 1 : std::exp(-c.q * c.t);
    // Dividends and yield exclude each other. In the third case d = 2.9687, so the forward side is
    // 117.0313 - 88.4387 = 28.5926.
    const double s_reduced = d > 0 ? c.s - d : c.s * v;
    const double b = c.k * std::exp(-c.r * c.t);
    EXPECT_NEAR(call.price - put.price, s_reduced - b, 1e-12 * c.s) << "S = " << c.s;
    // This is the parity identity differentiated by S; it needs N(x) + N(-x) = 1 to hold almost to
    // the last bit.
    EXPECT_NEAR(call.delta - put.delta, v, 1e-15) << "S = " << c.s;
  }
}

TEST(BlackScholes, UnguardedInputsGiveNonFiniteResults) {
  const PointList none;
  // With T = 0 or sigma = 0, sigma sqrt(T) is zero and gamma divides by it.
  EXPECT_FALSE(std::isfinite(black_scholes(100, 100, 0.05, 0, 0, none, 0.2, 1).gamma));
  EXPECT_FALSE(std::isfinite(black_scholes(100, 100, 0.05, 1, 0, none, 0.0, 1).gamma));
  // The dividend is worth 1.95 today against a spot of 1, so the logarithm gets a negative
  // argument.
  EXPECT_TRUE(std::isnan(black_scholes(1, 100, 0.05, 1, 0, points({{0.5, 2}}), 0.2, 1).price));
}

// Through the export, as a host calls it.
struct Outputs {
  // The -1 start values show whether the export wrote to an output.
  double price = -1, delta = -1, gamma = -1, vega = -1, theta = -1, rho = -1;
};

int call_export(SAFEARRAY** divs, Outputs& o, int is_call = 1) {
  return ZQ_BlackScholes(100, 100, 0.05, 1, 0.03, divs, 0.2, is_call, &o.price, &o.delta, &o.gamma,
                         &o.vega, &o.theta, &o.rho);
}

TEST(BlackScholesExport, MissingArrayIsAnEmptySchedule) {
  Outputs o;
  EXPECT_EQ(call_export(nullptr, o), ZQ_STATUS_OK);
  const BlackScholesResult r = black_scholes(100, 100, 0.05, 1, 0.03, PointList(), 0.2, 1);
  EXPECT_EQ(o.price, r.price);
  EXPECT_EQ(o.rho, r.rho);
  HostArray divs = HostArray::table({{0.5, 2.0}});
  EXPECT_EQ(call_export(divs.ref(), o), ZQ_STATUS_OK);
  EXPECT_NEAR(o.price, 9.244672, 5e-7);
  EXPECT_EQ(call_export(divs.ref(), o, 2), ZQ_STATUS_OK);  // is_call = 2 is a put
  EXPECT_LT(o.delta, 0);
}

TEST(BlackScholesExport, ReaderFailuresLeaveOutputsUntouched) {
  HostArray one_d({{2, 0}});
  // The columns are numbered from 1, so reading column 0 fails although there are two of them.
  HostArray bad_columns({{1, 0}, {2, 1}});
  HostArray three_d({{1, 0}, {2, 0}, {1, 0}});
  const struct {
    HostArray* array;
    int status;
  } cases[] = {
      {&one_d, ZQ_STATUS_NOT_2D}, {&bad_columns, ZQ_STATUS_ELEMENT}, {&three_d, ZQ_STATUS_NOT_2D}};
  for (const auto& c : cases) {
    Outputs o;
    EXPECT_EQ(call_export(c.array->ref(), o), c.status);
    EXPECT_EQ(o.price, -1.0);
    EXPECT_EQ(o.rho, -1.0);
  }
}

TEST(BlackScholesExport, NullResultPointerIsRefused) {
  double x = 0;
  // Only vega is null; the other five outputs may share x because no value is checked.
  EXPECT_EQ(ZQ_BlackScholes(100, 100, 0.05, 1, 0, nullptr, 0.2, 1, &x, &x, &x, nullptr, &x, &x),
            ZQ_STATUS_DOMAIN);
}

}  // namespace
}  // namespace zelt

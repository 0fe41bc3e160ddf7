// Simple choosers: reference values, an independently derived value, the straddle at t = T,
// the limit as t falls to 0, and the export.
#include "equity/chooser.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "equity/black_scholes.h"
#include "zelt.h"

namespace {

// Derived independently: tools/accuracy/equity_references.py writes the closed form from
// Haug (2007) 4.12.1 (Rubinstein 1991, simple chooser) and evaluates it in Python with the stored N
// of Abramowitz and Stegun 26.2.17 (the library's N); it reproduces every row within 3e-7. With the
// exact N the rows move by up to 2.2e-5; the same script gives the QuantLib row below to 5e-10 with
// the exact N.
TEST(Chooser, ReferenceValues) {
  EXPECT_NEAR(zelt::chooser_option(50, 50, 0.08, 0, 0.25, 0.5, 0.25), 6.107073, 5e-7);
  EXPECT_NEAR(zelt::chooser_option(100, 100, 0.05, 0.02, 0.2, 1, 0.5), 13.344261, 5e-7);
  EXPECT_NEAR(zelt::chooser_option(100, 100, 0.05, 0.02, 0.2, 1, 1), 15.557064, 5e-7);  // t = T
}

// Independently derived: QuantLib 1.29, AnalyticSimpleChooserEngine (exact N), S = K = 100,
// r = 0.05, q = 0.02, sigma = 0.2, T = 1, t = 0.4. Four N terms of about 100 bound the gap
// from the stored N by 3e-5 (observed 1.7e-5).
TEST(Chooser, AgreesWithAnIndependentValue) {
  EXPECT_NEAR(zelt::chooser_option(100, 100, 0.05, 0.02, 0.2, 1, 0.4), 12.784681162, 3e-5);
}

// Identity: chosen at expiry, the chooser is the straddle, call plus put to T.
TEST(Chooser, ChoiceAtExpiryIsTheStraddle) {
  zelt::PointList none;
  const struct {
    double s, k, r, q, sigma, t;
  } cases[] = {{100, 100, 0.05, 0.02, 0.2, 1},
               {80, 100, 0.03, 0, 0.35, 2},
               {120, 100, 0.08, 0.05, 0.15, 0.25}};
  for (const auto& c : cases) {
    const double straddle = zelt::black_scholes(c.s, c.k, c.r, c.t, c.q, none, c.sigma, 1).price +
                            zelt::black_scholes(c.s, c.k, c.r, c.t, c.q, none, c.sigma, 0).price;
    EXPECT_NEAR(zelt::chooser_option(c.s, c.k, c.r, c.q, c.sigma, c.t, c.t), straddle, 1e-12 * c.s)
        << "S=" << c.s << " K=" << c.k << " r=" << c.r << " q=" << c.q << " sigma=" << c.sigma
        << " T=" << c.t;
  }
}

// As t falls to 0 the holder chooses now: the larger of the call and the put (9.226994).
TEST(Chooser, ImmediateChoiceTendsToTheBetterOption) {
  zelt::PointList none;
  const double call = zelt::black_scholes(100, 100, 0.05, 1, 0.02, none, 0.2, 1).price;
  const double put = zelt::black_scholes(100, 100, 0.05, 1, 0.02, none, 0.2, 0).price;
  EXPECT_NEAR(std::max(call, put), 9.226994, 5e-7);
  EXPECT_NEAR(zelt::chooser_option(100, 100, 0.05, 0.02, 0.2, 1, 1e-10), std::max(call, put), 1e-9);
}

TEST(ChooserExport, WritesThePriceWithStatusZero) {
  double p = -1;
  EXPECT_EQ(ZQ_chooser_compute(50, 50, 0.08, 0, 0.25, 0.5, 0.25, &p), ZQ_STATUS_OK);
  EXPECT_EQ(p, zelt::chooser_option(50, 50, 0.08, 0, 0.25, 0.5, 0.25));
  EXPECT_EQ(ZQ_chooser_compute(50, 50, 0.08, 0, 0.25, 0.5, 0.25, nullptr), ZQ_STATUS_DOMAIN);
}

}  // namespace

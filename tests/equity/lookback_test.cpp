// Floating-strike lookbacks: reference values, a value derived independently with a yield,
// the r = q shift, which extreme each side reads, and the export.
#include "equity/lookback.h"

#include <gtest/gtest.h>

#include <cmath>

#include "zelt.h"

namespace {

// Derived independently: tools/accuracy/equity_references.py writes the closed form from
// Haug (2007) 4.15.1 (Goldman, Sosin and Gatto 1979, running
// extremes as in Conze and Viswanathan 1991) and evaluates it in Python with the stored N of
// Abramowitz and Stegun 26.2.17 (the library's N); it reproduces every row within 4.1e-7. With the
// exact N the rows move by up to 1.7e-5; the same script gives the QuantLib rows below to 5e-10
// with the exact N.
TEST(Lookback, ReferenceValues) {
  // A new option: the spot is the extreme so far.
  EXPECT_NEAR(zelt::lookback_option(50, 0.1, 0, 0.4, 0.25, 50, 50, 1), 8.037115, 5e-7);
  EXPECT_NEAR(zelt::lookback_option(50, 0.1, 0, 0.4, 0.25, 50, 50, 0), 7.790214, 5e-7);
  // r = q: the rate is raised to 0.05001, which keeps 2 (r - q) away from zero.
  EXPECT_NEAR(zelt::lookback_option(100, 0.05, 0.05, 0.2, 1, 110, 90, 1), 15.998198, 5e-7);
  EXPECT_NEAR(zelt::lookback_option(100, 0.05, 0.05, 0.2, 1, 110, 90, 0), 18.133988, 5e-7);
}

// Independently derived: QuantLib 1.29, AnalyticContinuousFloatingLookbackEngine (exact N),
// S = 100, r = 0.05, q = 0.02, sigma = 0.3, T = 1, running extremes 90 and 110. The stored
// N is within 8.4e-8 of the exact one (frame/normal.h); with terms of about 100 weighted by
// up to sigma^2 / (2 (r - q)) = 1.5 the bound is 4e-5 (observed 3.1e-5).
TEST(Lookback, AgreesWithAnIndependentValueWithAYield) {
  EXPECT_NEAR(zelt::lookback_option(100, 0.05, 0.02, 0.3, 1, 110, 90, 1), 23.745456938, 4e-5);
  EXPECT_NEAR(zelt::lookback_option(100, 0.05, 0.02, 0.3, 1, 110, 90, 0), 25.242941550, 4e-5);
}

// The r = q shift is the value of a rate 0.00001 higher, discounting included; its results
// stay finite where 2 (r - q) would be zero.
TEST(Lookback, EqualRateAndYieldIsShiftedRate) {
  for (int is_call : {1, 0}) {
    const double equal = zelt::lookback_option(100, 0.03, 0.03, 0.25, 2, 120, 85, is_call);
    EXPECT_TRUE(std::isfinite(equal));
    EXPECT_EQ(equal, zelt::lookback_option(100, 0.03 + 0.00001, 0.03, 0.25, 2, 120, 85, is_call));
  }
}

TEST(Lookback, EachSideReadsOnlyItsExtreme) {
  EXPECT_EQ(zelt::lookback_option(100, 0.05, 0.01, 0.2, 1, 110, 90, 1),
            zelt::lookback_option(100, 0.05, 0.01, 0.2, 1, 1e6, 90, 1));
  EXPECT_EQ(zelt::lookback_option(100, 0.05, 0.01, 0.2, 1, 110, 90, 0),
            zelt::lookback_option(100, 0.05, 0.01, 0.2, 1, 110, std::nan(""), 0));
}

TEST(Lookback, AnyOtherCallFlagPricesThePut) {
  const double put = zelt::lookback_option(100, 0.05, 0.01, 0.2, 1, 110, 90, 0);
  EXPECT_EQ(zelt::lookback_option(100, 0.05, 0.01, 0.2, 1, 110, 90, 2), put);
  EXPECT_EQ(zelt::lookback_option(100, 0.05, 0.01, 0.2, 1, 110, 90, -1), put);
}

TEST(LookbackExport, WritesThePriceWithStatusZero) {
  double p = -1;
  EXPECT_EQ(ZQ_lookback_compute(50, 0.1, 0, 0.4, 0.25, 50, 50, 1, &p), ZQ_STATUS_OK);
  EXPECT_EQ(p, zelt::lookback_option(50, 0.1, 0, 0.4, 0.25, 50, 50, 1));
  EXPECT_EQ(ZQ_lookback_compute(50, 0.1, 0, 0.4, 0.25, 50, 50, 1, nullptr), ZQ_STATUS_DOMAIN);
}

}  // namespace

// Bond prices off the zero curve: clean and dirty, integer maturities, another day, an empty
// curve, negative principals, unbuildable schedules and the horizon, and both bond-price
// exports against the pricing code and with bad arrays. Today is pinned through the argument.
#include "rates/bond_price.h"

#include <gtest/gtest.h>

#include <climits>

#include <cmath>
#include <limits>

#include "frame/calendar.h"
#include "frame/status.h"
#include "rates/bond_schedule.h"
#include "export_comparison.h"
#include "rates_test_support.h"
#include "zelt.h"

namespace {

using zelt_test::kRisingCurve;
const int kToday = zelt::to_day_number(15, 3, 2024);

// The default curve is built afresh for each call and the parameter is a copy, so nothing a
// pricing call does to its list can reach the next one. Its points are in years, as bond_price
// expects.
zelt::RatePrice price(double maturity, double coupon, double principal, int frequency,
                      bool dirty, zelt::PointList curve = zelt_test::curve_in_years(kRisingCurve)) {
  return zelt::bond_price(kToday, maturity, coupon, principal, frequency, dirty, curve);
}

// Worked through, 5.25 years is 1916 days, so the bond matures on 13 June 2029 and accrues from 15
// December 2023, 91 days before today. The first period ends on 13 June 2024 and has 181 days, so
// the accrued interest is 3 * 91 / 181, about 1.51.
TEST(BondPrice, CleanIsDirtyLessAccruedOnTheScheduleOfTheConvertedDays) {
  const zelt::PointList curve = zelt_test::curve_in_days(kRisingCurve, kToday);
  const zelt::BondSchedule bond(100.0, 0.06, kToday - 91, kToday + 1916, 2);
  const double dirty = bond.forward_value(kToday, kToday, curve);
  const double accrued = bond.accrued_interest(kToday);
  EXPECT_GT(accrued, 0.0);
  const zelt::RatePrice d = price(5.25, 0.06, 100.0, 2, true);
  const zelt::RatePrice c = price(5.25, 0.06, 100.0, 2, false);
  EXPECT_EQ(d.status, zelt::kOk);
  EXPECT_EQ(d.value, dirty);
  EXPECT_EQ(c.status, zelt::kOk);
  // Exact, so the clean price has to be formed by this very subtraction from the dirty one.
  EXPECT_EQ(c.value, dirty - accrued);
}

TEST(BondPrice, AnIntegerMaturityAccruesFromTodaySoCleanEqualsDirty) {
  for (const int f : {1, 2, 4, 12}) {
    const zelt::RatePrice d = price(10.0, 0.05, 100.0, f, true);
    EXPECT_EQ(price(10.0, 0.05, 100.0, f, false).value, d.value) << "frequency " << f;
    // Keeps the equality above from passing on two zero prices.
    EXPECT_GT(d.value, 90.0);
  }
}

// Repeating the call must give the same bits, while a later day shifts the calendar dates and so
// the period lengths. Each call gets its own curve so that no call can influence another.
TEST(BondPrice, TheSameCallOnAnotherDayMovesTheScheduleAndTheCurve) {
  zelt::PointList c1 = zelt_test::curve_in_years(kRisingCurve);
  zelt::PointList c2 = zelt_test::curve_in_years(kRisingCurve);
  zelt::PointList c3 = zelt_test::curve_in_years(kRisingCurve);
  const double a = zelt::bond_price(kToday, 5.25, 0.06, 100.0, 2, false, c1).value;
  EXPECT_EQ(zelt::bond_price(kToday, 5.25, 0.06, 100.0, 2, false, c2).value, a);
  EXPECT_NE(zelt::bond_price(kToday + 40, 5.25, 0.06, 100.0, 2, false, c3).value, a);
}

TEST(BondPrice, EmptyCurveGivesThePlainSumOfWhatRemains) {
  // 2.5 years semiannual: 5 coupons of 2.5 and the principal, nothing due today.
  EXPECT_EQ(price(2.5, 0.05, 100.0, 2, true, zelt::PointList{}).value, 5 * 2.5 + 100.0);
}

TEST(BondPrice, NegativePrincipalNegatesThePrice) {
  for (const bool dirty : {true, false}) {
    EXPECT_EQ(price(7.3, 0.045, -1e6, 4, dirty).value, -price(7.3, 0.045, 1e6, 4, dirty).value);
  }
}

// Bad input. A frequency the schedule cannot use is refused (-9, price 0); a bond that pays
// nothing more values to 0 with status 0; a maturity beyond the horizon is refused.
TEST(BondPrice, UnbuildableSchedulesAndTimesBeyondTheHorizonAreRefused) {
  // 0, -1 and INT_MIN are there because a frequency ends up in divisions, where they could trap or
  // overflow.
  for (const int f : {0, -1, 3, 13, 365, INT_MIN}) {
    const zelt::RatePrice r = price(5.0, 0.05, 100.0, f, false);
    EXPECT_EQ(r.status, zelt::kOutOfDomain) << "frequency " << f;
    EXPECT_EQ(r.value, 0.0) << "frequency " << f;
  }
  // 0.001 years is about a third of a day and converts to today itself, so no payment falls after
  // today.
  for (const double t : {0.0, -3.0, 0.001}) {
    const zelt::RatePrice r = price(t, 0.05, 100.0, 2, true);
    EXPECT_EQ(r.status, zelt::kOk) << "maturity " << t;
    EXPECT_EQ(r.value, 0.0) << "maturity " << t;
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // A negative time is not refused as such, as -3 above shows, but -1e9 is too far away. 1000.5
  // lies just past the limit, and the check after the loop shows that 1000 is still accepted.
  for (const double t : {1e9, -1e9, 1000.5, nan, inf, -inf}) {
    const zelt::RatePrice r = price(t, 0.05, 100.0, 12, true);
    EXPECT_EQ(r.status, zelt::kOutOfDomain) << "maturity " << t;
    EXPECT_EQ(r.value, 0.0) << "maturity " << t;
  }
  EXPECT_EQ(price(1000.0, 0.05, 100.0, 12, true).status, zelt::kOk);
}

// End to end through the library and the real clock.
TEST(BondPriceExport, MatchesThePricingCodeOnTheClocksDay) {
  zelt_host::HostArray curve = zelt_test::host_curve(kRisingCurve);
  // Both exports take today from the clock, so the comparison runs inside the helper, which
  // supplies the matching day.
  const auto got = zelt_test::on_one_day([&](int today) {
    double clean = -1.0;
    double dirty = -1.0;
    const int s1 = ZQ_BondPrice(5.25, 0.06, 100.0, 2, curve.ref(), &clean);
    // The extra argument 1 asks for the dirty price; ZQ_BondPrice has no such flag and returns the
    // clean one.
    const int s2 = ZQ_BondPrice2(5.25, 0.06, 100.0, 2, 1, curve.ref(), &dirty);
    zelt::PointList c1 = zelt_test::curve_in_years(kRisingCurve);
    zelt::PointList c2 = zelt_test::curve_in_years(kRisingCurve);
    const zelt::RatePrice want_clean = zelt::bond_price(today, 5.25, 0.06, 100.0, 2, false, c1);
    const zelt::RatePrice want_dirty = zelt::bond_price(today, 5.25, 0.06, 100.0, 2, true, c2);
    // The last condition holds because a maturity of 5.25 years has interest accrued; with a whole
    // number of years the two prices would be equal.
    return s1 == 0 && s2 == 0 && clean == want_clean.value && dirty == want_dirty.value &&
           dirty > clean;
  });
  EXPECT_TRUE(got);
}

TEST(BondPriceExport, ReaderStatusesAndNullResultsAreReturned) {
  // The -1 is set again before each failing call, so a 0 afterwards must have been written by that
  // call.
  double p = -1.0;
  EXPECT_EQ(ZQ_BondPrice(5.0, 0.05, 100.0, 2, nullptr, &p), ZQ_STATUS_NO_ARRAY);
  EXPECT_EQ(p, 0.0);
  p = -1.0;
  // A single dimension of three elements, which cannot hold pairs of time and rate in two columns.
  zelt_host::HostArray one_d({{3, 0}});
  EXPECT_EQ(ZQ_BondPrice2(5.0, 0.05, 100.0, 2, 1, one_d.ref(), &p), ZQ_STATUS_NOT_2D);
  EXPECT_EQ(p, 0.0);
  zelt_host::HostArray curve = zelt_test::host_curve(kRisingCurve);
  EXPECT_EQ(ZQ_BondPrice(5.0, 0.05, 100.0, 2, curve.ref(), nullptr), ZQ_STATUS_DOMAIN);
  EXPECT_EQ(ZQ_BondPrice2(5.0, 0.05, 100.0, 2, 0, curve.ref(), nullptr), ZQ_STATUS_DOMAIN);
  // The flag is set only by 1: 2 asks for the clean price.
  double clean = 0.0;
  double other = 0.0;
  // The day itself is not needed; the helper only makes sure that both calls see the same one,
  // since a change of date between them would change the price.
  const testing::AssertionResult same = zelt_test::on_one_day([&](int) {
    ZQ_BondPrice(5.25, 0.05, 100.0, 2, curve.ref(), &clean);
    ZQ_BondPrice2(5.25, 0.05, 100.0, 2, 2, curve.ref(), &other);
    zelt_test::ExportComparison cmp;
    cmp.value("ZQ_BondPrice2 (clean) against ZQ_BondPrice", other, clean);
    return cmp.result();
  });
  EXPECT_TRUE(same);
  p = -1.0;
  EXPECT_EQ(ZQ_BondPrice(std::nan(""), 0.05, 100.0, 2, curve.ref(), &p), ZQ_STATUS_DOMAIN);
  EXPECT_EQ(p, 0.0);
}

}  // namespace

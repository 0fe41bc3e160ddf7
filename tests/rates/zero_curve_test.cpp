// Zero-curve conventions: years to days (nearest day, halves up; NaN, infinities and huge
// times), the horizon, the bond's accrual start, the curve in days, interpolation and the
// discount factor with the stored -1/365.
#include "rates/zero_curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "frame/calendar.h"
#include "frame/constants.h"
#include "rates_test_support.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
const int kToday = zelt::to_day_number(15, 3, 2024);

// Reference values: the rounding rule today - trunc(-0.5 - 365 t), worked by hand.
TEST(YearsToDay, RoundsToTheNearestDayHalvesUp) {
  struct Case {
    double years;
    int offset;
    const char* why;
  };
  const Case cases[] = {
      {0.0, 0, "today"},
      {5.25, 1916, "1916.25 days"},
      {10.0, 3650, "whole years"},
      {0.5, 183, "182.5 days: the half goes up"},
      {1.0 / 365.0, 1, "one day"},
      {0.4 / 365.0, 0, "0.4 day"},
      {-0.5 / 365.0, 0, "-0.5 day: x = 0"},
      {-1.0 / 365.0, 0, "-1 day: trunc(-0.5) = 0, toward zero below -0.5"},
      {-2.0 / 365.0, -1, "-2 days: trunc(-1.5) = -1"},
      {-1.0, -364, "-365 days: trunc(-364.5)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zelt::years_to_day(kToday, c.years), kToday + c.offset)
        << "t = " << c.years << " (" << c.why << ")";
  }
}

// Bad input: the conversion to int must stay defined (UBSan checks it) and far outside the
// horizon, so that no schedule can be laid out on a clamped day.
TEST(YearsToDay, NanInfinitiesAndHugeTimesStayAtTheOffsetLimit) {
  const int far = zelt::kDayOffsetLimit;
  EXPECT_EQ(zelt::years_to_day(kToday, kNaN), kToday + far);
  EXPECT_EQ(zelt::years_to_day(kToday, kInf), kToday + far);
  EXPECT_EQ(zelt::years_to_day(kToday, -kInf), kToday - far);
  EXPECT_EQ(zelt::years_to_day(kToday, 1e9), kToday + far);
  EXPECT_EQ(zelt::years_to_day(kToday, -1e9), kToday - far);
  EXPECT_EQ(zelt::years_to_day(kToday, 1e300), kToday + far);
  // The horizon itself converts exactly.
  EXPECT_EQ(zelt::years_to_day(kToday, zelt::kHorizonYears), kToday + 365000);
  EXPECT_EQ(zelt::years_to_day(kToday, -zelt::kHorizonYears), kToday - 364999);
}

TEST(YearsInHorizon, AcceptsFiniteTimesUpToAThousandYears) {
  EXPECT_TRUE(zelt::years_in_horizon(0.0));
  EXPECT_TRUE(zelt::years_in_horizon(1000.0));
  EXPECT_TRUE(zelt::years_in_horizon(-1000.0));
  EXPECT_FALSE(zelt::years_in_horizon(1000.0001));
  EXPECT_FALSE(zelt::years_in_horizon(-1e9));
  EXPECT_FALSE(zelt::years_in_horizon(kNaN));
  EXPECT_FALSE(zelt::years_in_horizon(kInf));
}

TEST(BondStartDay, IsTodayLessTheFractionalYear) {
  EXPECT_EQ(zelt::bond_start_day(kToday, 5.25), kToday - 91);  // 91.25 days
  EXPECT_EQ(zelt::bond_start_day(kToday, 10.0), kToday);
  EXPECT_EQ(zelt::bond_start_day(kToday, 0.5), kToday - 183);   // 182.5 days, halves up
  EXPECT_EQ(zelt::bond_start_day(kToday, 0.3), kToday - 110);   // 109.5 days
  EXPECT_EQ(zelt::bond_start_day(kToday, -5.25), kToday + 90);  // trunc(0.5 - 91.25)
  EXPECT_EQ(zelt::bond_start_day(kToday, 1e300), kToday);       // no fractional part
  EXPECT_EQ(zelt::bond_start_day(kToday, kNaN), kToday);
  EXPECT_EQ(zelt::bond_start_day(kToday, kInf), kToday);
  EXPECT_EQ(zelt::bond_start_day(kToday, -kInf), kToday);
}

TEST(CurveToDays, MapsYearsToUnroundedDaysAndKeepsRates) {
  zelt::PointList curve = zelt_test::curve_in_years({{-0.1, 0.01}, {0.5, 0.04}, {1.0, 0.05}});
  zelt::curve_to_days(curve, kToday);
  ASSERT_EQ(curve.count(), 3);
  EXPECT_EQ(curve[0].x, kToday - 36.5);
  EXPECT_EQ(curve[1].x, kToday + 182.5);  // between two days
  EXPECT_EQ(curve[2].x, kToday + 365.0);
  EXPECT_EQ(curve[1].y, 0.04);
  zelt::PointList empty;
  zelt::curve_to_days(empty, kToday);
  EXPECT_TRUE(empty.empty());
}

TEST(ZeroRate, InterpolatesInFractionalDaysAndIsFlatBeyondTheEnds) {
  const zelt::PointList curve = zelt_test::curve_in_days({{0.5, 0.04}, {1.0, 0.05}}, kToday);
  EXPECT_EQ(zelt::zero_rate(curve, kToday), 0.04);
  EXPECT_EQ(zelt::zero_rate(curve, kToday + 182.5), 0.04);
  EXPECT_NEAR(zelt::zero_rate(curve, kToday + 273.75), 0.045, 1e-17);
  EXPECT_NEAR(zelt::zero_rate(curve, kToday + 183), 0.04 + 0.01 / 365.0, 1e-17);
  EXPECT_EQ(zelt::zero_rate(curve, kToday + 4000), 0.05);
  EXPECT_EQ(zelt::zero_rate(zelt::PointList{}, kToday), 0.0);
}

TEST(DiscountFactor, UsesTheRateOfTheLaterDayAndTheStoredMinusOneOver365) {
  const zelt::PointList curve = zelt_test::curve_in_days({{0.5, 0.04}, {2.0, 0.05}}, kToday);
  // The exact operation order: exp(R(d) * (d - a) * (-1/365)).
  const double d = kToday + 500;
  const double a = kToday + 100;
  EXPECT_EQ(zelt::discount_factor(curve, a, d),
            std::exp(zelt::zero_rate(curve, d) * 400.0 * zelt::kMinusOneOverDays));
  // A year at a flat 5 %: e^-0.05 to within the rounding of the stored 1/365.
  EXPECT_NEAR(zelt::discount_factor(curve, kToday + 730, kToday + 1095), std::exp(-0.05), 1e-16);
  EXPECT_EQ(zelt::discount_factor(curve, d, d), 1.0);
  EXPECT_EQ(zelt::discount_factor(zelt::PointList{}, kToday, kToday + 9999), 1.0);
}

}  // namespace

// The cap schedule: its caplets, the stub rule and month ends, the caplet holding a day, the
// forward rate and payoff value, reset and payment days, and empty or unbuildable schedules.
#include "rates/cap_schedule.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "frame/calendar.h"
#include "rates/zero_curve.h"
#include "rates_test_support.h"

namespace {

using zelt::Caplet;
using zelt::CapSchedule;
using zelt::to_day_number;
using zelt_test::kRisingCurve;

const int kToday = to_day_number(15, 3, 2024);

TEST(CapSchedule, OneYearQuarterlyFromTodayHasFourCaplets) {
  const int end = zelt::years_to_day(kToday, 1.0);
  const CapSchedule cap(1e6, 0.04, kToday, end, 4, 0.2);
  ASSERT_EQ(cap.count(), 4);
  EXPECT_EQ(cap.status(), 0);
  EXPECT_EQ(cap.caplets().front().start_day, kToday);
  EXPECT_EQ(cap.caplets().back().end_day, end);
  for (int i = 0; i < 4; ++i) {
    const Caplet& c = cap.caplets()[static_cast<size_t>(i)];
    if (i > 0) {
      EXPECT_EQ(c.start_day, cap.caplets()[static_cast<size_t>(i - 1)].end_day);
    }
    EXPECT_EQ(c.notional, 1e6);
    EXPECT_EQ(c.cap_rate, 0.04);
    EXPECT_EQ(c.volatility, 0.2);
    EXPECT_EQ(c.accrual, (c.end_day - c.start_day) * 0.0027397260273972603);
  }
  EXPECT_EQ(cap.caplets().back().end_day, end);
}

// Quarterly the threshold is 45.625 days from the regular date on or before the start;
// the dates step back from 31 May through the end of February in leap and common years.
TEST(CapSchedule, StubRuleAndMonthEndsQuarterly) {
  struct Case {
    int end_year;
    int days_after_regular_date;
    int caplets;
    int first_end_day, first_end_month;
  };
  const Case cases[] = {
      {2024, 45, 3, 29, 2},  // leap year: 29 February
      {2024, 46, 2, 31, 5},  // merged into a long first caplet
      {2023, 45, 3, 28, 2},  // common year: 28 February
      {2023, 46, 2, 31, 5},
  };
  for (const Case& c : cases) {
    const int end = to_day_number(31, 8, c.end_year);
    const int d3 = zelt::add_months(end, -9);  // 30 November of the year before
    const CapSchedule cap(1.0, 0.05, d3 + c.days_after_regular_date, end, 4, 0.0);
    SCOPED_TRACE(::testing::Message()
                 << c.end_year << ", " << c.days_after_regular_date << " days after 30 November");
    ASSERT_EQ(cap.count(), c.caplets);
    EXPECT_EQ(cap.caplets()[0].end_day,
              to_day_number(c.first_end_day, c.first_end_month, c.end_year));
  }
}

TEST(CapSchedule, CapletIndexFindsTheCapletHoldingTheDay) {
  const int end = zelt::years_to_day(kToday, 1.0);
  const CapSchedule cap(1e6, 0.04, kToday, end, 4, 0.2);
  const auto& c = cap.caplets();
  EXPECT_EQ(cap.caplet_index(c[0].start_day), 0);
  EXPECT_EQ(cap.caplet_index(c[2].start_day + 10), 2);
  EXPECT_EQ(cap.caplet_index(c[2].start_day), 2);
  EXPECT_EQ(cap.caplet_index(c[2].end_day - 1), 2);
  EXPECT_EQ(cap.caplet_index(end), 4);  // one past the last index
  EXPECT_EQ(cap.caplet_index(end + 1), -1);
  EXPECT_EQ(cap.caplet_index(kToday - 1), -1);
  EXPECT_EQ(cap.caplet_index(INT_MIN), -1);
  EXPECT_EQ(cap.status(), 0);
  const zelt::PointList curve = zelt_test::curve_in_days(kRisingCurve, kToday);
  EXPECT_EQ(cap.forward_rate(4, kToday, curve), 0.0);
  EXPECT_EQ(cap.status(), 0);  // a valuation out of range does not mark the schedule
}

TEST(CapSchedule, ForwardRateAndPayoffValue) {
  const zelt::PointList curve = zelt_test::curve_in_days(kRisingCurve, kToday);
  const CapSchedule cap(1e6, 0.04, kToday + 30, kToday + 30 + 1095, 2, 0.2);
  ASSERT_EQ(cap.count(), 6);
  for (int i = 0; i < cap.count(); ++i) {
    const Caplet& c = cap.caplets()[static_cast<size_t>(i)];
    // Seen from its own reset day Ds = 1.
    const double de = zelt::discount_factor(curve, c.start_day, c.end_day);
    EXPECT_EQ(cap.forward_rate(i, c.start_day, curve), (1.0 / de - 1.0) / c.accrual);
    // Seen from today: the simple rate between the two discount factors.
    const double ds = zelt::discount_factor(curve, kToday, c.start_day);
    const double de0 = zelt::discount_factor(curve, kToday, c.end_day);
    const double f = cap.forward_rate(i, kToday, curve);
    EXPECT_EQ(f, (ds / de0 - 1.0) / c.accrual);
    EXPECT_EQ(cap.caplet_payoff_value(i, kToday, curve), (f - 0.04) * 1e6 * de0 * c.accrual);
    // Zero at the forward rate, and its sign is that of F - cap rate.
    const CapSchedule at_f(1e6, f, kToday + 30, kToday + 30 + 1095, 2, 0.2);
    EXPECT_NEAR(at_f.caplet_payoff_value(i, kToday, curve), 0.0, 1e-9);
    const CapSchedule above(1e6, f + 0.01, kToday + 30, kToday + 30 + 1095, 2, 0.2);
    EXPECT_LT(above.caplet_payoff_value(i, kToday, curve), 0.0);
  }
  EXPECT_EQ(cap.caplet_payoff_value(-1, kToday, curve), 0.0);
  EXPECT_EQ(cap.status(), 0);
  // Ds = 1 only for a finite rate: an infinite one at the reset day still gives NaN.
  zelt::PointList infinite;
  infinite.insert(cap.caplets()[0].start_day, std::numeric_limits<double>::infinity());
  infinite.insert(cap.caplets()[0].end_day, 0.05);
  const double nan_forward = cap.forward_rate(0, cap.caplets()[0].start_day, infinite);
  EXPECT_TRUE(std::isnan(nan_forward)) << nan_forward;
}

TEST(CapSchedule, ResetAndPaymentDays) {
  const CapSchedule cap(1e6, 0.04, kToday, kToday + 730, 4, 0.2);
  zelt::PointList days;
  days.insert(1.0, 9.0);  // gone after add_reset_days
  EXPECT_EQ(cap.add_reset_days(days), 0);
  ASSERT_EQ(days.count(), 8);
  EXPECT_EQ(days[0].x, kToday);
  EXPECT_EQ(days[7].x, cap.caplets()[7].start_day);
  EXPECT_EQ(cap.status(), 0);
  days.insert(1.0, 9.0);  // kept by add_payment_days
  cap.add_payment_days(days);
  EXPECT_EQ(days.count(), 10);
  EXPECT_EQ(days.last()->x, kToday + 730);
}

TEST(CapSchedule, EmptyAndUnbuildableSchedules) {
  for (const int f : {0, 3, 5, 6, -4}) {
    const CapSchedule cap(1e6, 0.04, kToday, kToday + 730, f, 0.2);
    EXPECT_EQ(cap.count(), 0) << "frequency " << f;
    EXPECT_EQ(cap.status(), -1) << "frequency " << f;
  }
  const CapSchedule huge(1e6, 0.04, INT_MIN, INT_MAX, 12, 0.2);
  EXPECT_EQ(huge.status(), -1);
  const CapSchedule far(1e6, 0.04, kToday, zelt::years_to_day(kToday, 1e9), 12, 0.2);
  EXPECT_EQ(far.status(), -1);
  // End not after start, or shorter than half a period: built, with no caplets.
  for (const int end : {kToday, kToday - 100, kToday + 45}) {
    const CapSchedule cap(1e6, 0.04, kToday, end, 2, 0.2);
    EXPECT_EQ(cap.status(), 0) << "end " << end - kToday;
    EXPECT_EQ(cap.count(), 0) << "end " << end - kToday;
    zelt::PointList days;
    days.insert(3.0, 0.0);
    EXPECT_EQ(cap.add_reset_days(days), -1);
    EXPECT_TRUE(days.empty());
    EXPECT_EQ(cap.status(), 0);
  }
  const CapSchedule empty(1e6, 0.04, kToday, kToday, 2, 0.2);
  EXPECT_EQ(empty.caplet_index(kToday), -1);
  EXPECT_EQ(empty.status(), 0);
  CapSchedule rebuilt(1e6, 0.04, kToday, kToday + 730, 4, 0.2);
  EXPECT_EQ(rebuilt.build(1e6, 0.04, kToday, kToday + 365, 12, 0.1), 0);
  EXPECT_EQ(rebuilt.count(), 12);
}

}  // namespace

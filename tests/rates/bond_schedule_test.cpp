// The bond schedule: its dates from the converted days, month ends, the stub rule, empty and
// refused schedules, rebuilding, forward values, accrued interest, the price from a yield and
// the payment days.
#include "rates/bond_schedule.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include "frame/calendar.h"
#include "rates/zero_curve.h"
#include "rates_test_support.h"

namespace {

using zelt::BondPeriod;
using zelt::BondSchedule;
using zelt::to_day_number;

// The layout every non-empty build must have: contiguous from start to maturity, equal
// coupons, the principal on the last period only.
void expect_bond_layout(const BondSchedule& b, int start, int maturity, double coupon,
                        double principal) {
  ASSERT_GT(b.count(), 0);
  const BondSchedule::Periods& p = b.periods();
  EXPECT_EQ(p.front().start_day, start);
  EXPECT_EQ(p.back().end_day, maturity);
  for (size_t i = 0; i < p.size(); ++i) {
    if (i > 0) {
      EXPECT_EQ(p[i].start_day, p[i - 1].end_day) << "period " << i;
    }
    EXPECT_LT(p[i].start_day, p[i].end_day) << "period " << i;
    EXPECT_EQ(p[i].coupon, coupon) << "period " << i;
    EXPECT_EQ(p[i].principal, i + 1 == p.size() ? principal : 0.0) << "period " << i;
  }
}

std::vector<int> end_days(const BondSchedule& b) {
  std::vector<int> days;
  for (const BondPeriod& p : b.periods()) days.push_back(p.end_day);
  return days;
}

TEST(BondSchedule, FiveAndAQuarterYearsSemiannualFromTheConvertedDays) {
  const int today = to_day_number(15, 3, 2024);
  const int maturity = zelt::years_to_day(today, 5.25);
  const int start = zelt::bond_start_day(today, 5.25);
  ASSERT_EQ(maturity, today + 1916);
  ASSERT_EQ(start, today - 91);
  const BondSchedule b(100.0, 0.06, start, maturity, 2);
  EXPECT_EQ(b.status(), 0);
  EXPECT_EQ(b.frequency(), 2);
  EXPECT_EQ(b.count(), 11);  // 10.5 periods: a stub and ten full ones
  expect_bond_layout(b, start, maturity, 0.06 / 2 * 100.0, 100.0);
  EXPECT_EQ(b.periods().back().end_day, maturity);
}

// Each date is stepped from the maturity day itself: 31 August goes to the last day of
// February (29 in a leap year) and back to 31 August twelve months earlier.
TEST(BondSchedule, MonthEndMaturityStepsEachDateFromTheMaturityDay) {
  const int maturity = to_day_number(31, 8, 2025);
  const BondSchedule b(1.0, 0.05, to_day_number(1, 1, 2023), maturity, 2);
  const std::vector<int> expected = {to_day_number(28, 2, 2023), to_day_number(31, 8, 2023),
                                     to_day_number(29, 2, 2024), to_day_number(31, 8, 2024),
                                     to_day_number(28, 2, 2025), maturity};
  EXPECT_EQ(end_days(b), expected);
  // Quarterly from 31 May: 28/29 February, 30 November, 31 August, 31 May.
  const BondSchedule q(1.0, 0.05, to_day_number(1, 1, 2024), to_day_number(31, 5, 2024), 4);
  const std::vector<int> quarterly = {to_day_number(29, 2, 2024), to_day_number(31, 5, 2024)};
  EXPECT_EQ(end_days(q), quarterly);
}

TEST(BondSchedule, FirstPeriodIsAStubOfAtMostOnePeriodNeverMerged) {
  const int maturity = to_day_number(15, 6, 2030);
  // Start three days before a regular date: a 3-day stub paying the full coupon.
  const BondSchedule stub(100.0, 0.04, to_day_number(12, 6, 2029), maturity, 1);
  ASSERT_EQ(stub.count(), 2);
  EXPECT_EQ(stub.periods()[0].end_day, to_day_number(15, 6, 2029));
  EXPECT_EQ(stub.periods()[0].coupon, 4.0);
  // Start on a regular date: the first period is exactly one period long.
  const BondSchedule whole(100.0, 0.04, to_day_number(15, 6, 2028), maturity, 1);
  ASSERT_EQ(whole.count(), 2);
  EXPECT_EQ(whole.periods()[0].start_day, to_day_number(15, 6, 2028));
}

TEST(BondSchedule, EmptyWhenMaturityIsNotAfterStart) {
  const int day = to_day_number(1, 7, 2024);
  for (const int maturity : {day, day - 1, day - 4000}) {
    const BondSchedule b(100.0, 0.05, day, maturity, 2);
    EXPECT_EQ(b.count(), 0);
    EXPECT_EQ(b.status(), 0);
  }
}

TEST(BondSchedule, InvalidFrequencyLeavesAnEmptySchedule) {
  const int day = to_day_number(1, 7, 2024);
  for (const int f : {0, 3, 5, 6, 24, -2, INT_MIN}) {
    BondSchedule b(100.0, 0.05, day, day + 3650, f);
    EXPECT_EQ(b.count(), 0) << "frequency " << f;
    EXPECT_EQ(b.frequency(), 0) << "frequency " << f;
    EXPECT_EQ(b.status(), -9) << "frequency " << f;
    EXPECT_EQ(b.build(100.0, 0.05, day, day + 3650, f), -9);
  }
}

// Bad input: spans beyond kMaxScheduleDays (a clamped NaN or 1e9-year day among them) are
// refused at once instead of laying out millions of periods.
TEST(BondSchedule, RefusesAbsurdSpansAndAcceptsTheLongestAllowed) {
  const int day = to_day_number(1, 7, 2024);
  const int refused_ends[] = {day + zelt::kMaxScheduleDays + 1, zelt::years_to_day(day, 1e9),
                              zelt::years_to_day(day, std::nan(""))};
  for (const int end : refused_ends) {
    const BondSchedule b(100.0, 0.05, day, end, 12);
    EXPECT_EQ(b.count(), 0) << "end " << end;
    EXPECT_EQ(b.status(), -9) << "end " << end;
  }
  const BondSchedule extreme(100.0, 0.05, INT_MIN, INT_MAX, 12);
  EXPECT_EQ(extreme.status(), -9);
  // Short spans on days where the calendar's arithmetic would overflow (UBSan checks it),
  // or before the year 1.
  const BondSchedule late(100.0, 0.05, INT_MAX - 400, INT_MAX - 5, 2);
  EXPECT_EQ(late.status(), -9);
  const BondSchedule early(100.0, 0.05, 1721000, 1721400, 2);
  EXPECT_EQ(early.status(), -9);
  const BondSchedule first_year(100.0, 0.05, to_day_number(1, 1, 1), to_day_number(1, 1, 2), 2);
  EXPECT_EQ(first_year.status(), 0);
  const int end = day + zelt::kMaxScheduleDays;
  const BondSchedule longest(100.0, 0.05, day, end, 12);
  EXPECT_EQ(longest.status(), 0);
  EXPECT_EQ(longest.count(), 23985);  // to 6 March 4023: 23 984 months and a stub
  expect_bond_layout(longest, day, end, 0.05 / 12 * 100.0, 100.0);
}

TEST(BondSchedule, RebuildReplacesThePeriods) {
  const int day = to_day_number(1, 7, 2024);
  BondSchedule b(100.0, 0.05, day, day + 3650, 2);
  EXPECT_EQ(b.build(50.0, 0.04, day, day + 365, 4), 0);
  EXPECT_EQ(b.frequency(), 4);
  expect_bond_layout(b, day, day + 365, 0.04 / 4 * 50.0, 50.0);
  EXPECT_EQ(b.build(50.0, 0.04, day, day - 1, 4), 0);
  EXPECT_EQ(b.count(), 0);
}

// build_after lays out exactly the periods of build that end after its day, with build's
// status: before the accrual start (all), on it, inside a period, on a payment day, the day
// before maturity, at and after maturity, a stub start, month ends, invalid frequencies and
// refused spans.
TEST(BondSchedule, BuildAfterIsTheTailOfBuild) {
  const int start = to_day_number(17, 11, 2023);
  const int month_end = to_day_number(31, 8, 2029);
  struct Row {
    int start, maturity, frequency;
  };
  const Row bonds[] = {
      {start, to_day_number(15, 3, 2029), 2},
      {start, month_end, 12},
      {start, month_end, 4},
      {start, to_day_number(17, 11, 2028), 1},
      {start, start + 30, 12},
      {start, start, 2},
      {start, start + 3650, 3},
      {start, start + 800000, 12},
  };
  for (const Row& r : bonds) {
    const BondSchedule full(100.0, 0.05, r.start, r.maturity, r.frequency);
    std::vector<int> afters = {INT_MIN,     r.start - 400,  r.start - 1, r.start,
                               r.start + 1, r.maturity - 1, r.maturity,  r.maturity + 9};
    for (const BondPeriod& p : full.periods()) {
      afters.insert(afters.end(), {p.end_day - 1, p.end_day, p.end_day + 1});
    }
    for (const int after : afters) {
      BondSchedule tail;
      const int status = tail.build_after(100.0, 0.05, r.start, r.maturity, r.frequency, after);
      ASSERT_EQ(status, full.status()) << r.maturity << " after " << after;
      ASSERT_EQ(tail.status(), full.status());
      std::vector<BondPeriod> want;
      for (const BondPeriod& p : full.periods()) {
        if (p.end_day > after) want.push_back(p);
      }
      if (!want.empty()) {
        ASSERT_EQ(tail.frequency(), full.frequency());
      }
      ASSERT_EQ(tail.periods().size(), want.size()) << r.maturity << " after " << after;
      for (size_t i = 0; i < want.size(); ++i) {
        const BondPeriod& got = tail.periods()[i];
        ASSERT_TRUE(got.start_day == want[i].start_day && got.end_day == want[i].end_day &&
                    got.coupon == want[i].coupon && got.principal == want[i].principal)
            << r.maturity << " after " << after << " period " << i << ": " << got.start_day << ".."
            << got.end_day << ", expected " << want[i].start_day << ".." << want[i].end_day;
      }
      const int at = after < r.start ? r.start : after;
      EXPECT_EQ(tail.accrued_interest(at), full.accrued_interest(at)) << "after " << after;
    }
  }
}

TEST(BondSchedule, ForwardValueCountsOnlyPaymentsAfterTheDay) {
  const int today = to_day_number(15, 3, 2024);
  // Payments on 15 March 2024 (today), 15 September 2024, 15 March 2025.
  const BondSchedule b(100.0, 0.06, today - 100, to_day_number(15, 3, 2025), 2);
  ASSERT_EQ(b.count(), 3);
  ASSERT_EQ(b.periods()[0].end_day, today);
  // Empty curve: every discount factor is 1, the value is the plain sum of what is left.
  EXPECT_EQ(b.forward_value(today, today, zelt::PointList{}), 3.0 + 103.0);
  // A flat 5 %: two payments discounted exactly as DF(today, d) forms them.
  const zelt::PointList curve = zelt_test::curve_in_days({{1.0, 0.05}}, today);
  const int d1 = to_day_number(15, 9, 2024);
  const int d2 = to_day_number(15, 3, 2025);
  const double dirty = zelt::discount_factor(curve, today, d1) * 3.0 +
                       zelt::discount_factor(curve, today, d2) * 103.0;
  EXPECT_EQ(b.forward_value(today, today, curve), dirty);
  // The forward value at d1 of the payments after d1: the last payment, divided by DF(d1).
  EXPECT_EQ(b.forward_value(today, d1, curve), zelt::discount_factor(curve, today, d2) * 103.0 /
                                                   zelt::discount_factor(curve, today, d1));
  EXPECT_EQ(b.forward_value(today, d2, curve), 0.0);
  EXPECT_EQ(b.status(), 0);
  // Valued at its own day, a rate that is not finite there still gives NaN, not the sum.
  zelt::PointList infinite;
  infinite.insert(today, std::numeric_limits<double>::infinity());
  infinite.insert(d1, 0.05);
  const double nan_value = b.forward_value(today, today, infinite);
  EXPECT_TRUE(std::isnan(nan_value)) << nan_value;
}

// Reference value derived independently (mpmath, 30 digits): 6 e^-0.05 + 106 e^-0.1.
TEST(BondSchedule, DirtyPriceOfATwoYearAnnualBondAtAFlatFivePercent) {
  const int today = to_day_number(1, 3, 2025);
  const zelt::PointList curve = zelt_test::curve_in_days({{3.0, 0.05}}, today);
  const BondSchedule b(100.0, 0.06, today, today + 730, 1);
  ASSERT_EQ(b.count(), 2);
  EXPECT_NEAR(b.forward_value(today, today, curve), 101.620142858815998810, 1e-12);
}

TEST(BondSchedule, AccruedInterestRunsOverEachPeriodAndIsZeroOnPaymentDays) {
  const int start = to_day_number(5, 3, 2024);
  const int first = to_day_number(15, 3, 2024);  // a 10-day stub with the full coupon
  const int maturity = to_day_number(15, 9, 2024);
  const BondSchedule b(100.0, 0.06, start, maturity, 2);
  ASSERT_EQ(b.count(), 2);
  EXPECT_EQ(b.accrued_interest(start), 0.0);
  EXPECT_DOUBLE_EQ(b.accrued_interest(start + 4), 3.0 * 4 / 10);
  EXPECT_DOUBLE_EQ(b.accrued_interest(start + 7.5), 3.0 * 7.5 / 10);
  EXPECT_EQ(b.accrued_interest(first), 0.0);  // the payment day starts the next period
  EXPECT_DOUBLE_EQ(b.accrued_interest(first + 92), 3.0 * 92 / (maturity - first));
  EXPECT_EQ(b.accrued_interest(start - 1), 0.0);
  EXPECT_EQ(b.accrued_interest(maturity), 0.0);
  EXPECT_EQ(b.accrued_interest(maturity + 1), 0.0);
  EXPECT_EQ(b.status(), 0);
}

// A bond that pays nothing more (maturity not after the accrual start) is built with status
// 0 and values to 0; valuing it leaves the build's status alone.
TEST(BondSchedule, EmptyScheduleValuesToZero) {
  const BondSchedule b(100.0, 0.05, 10, 10, 2);
  EXPECT_EQ(b.forward_value(0, 0, zelt::PointList{}), 0.0);
  EXPECT_EQ(b.accrued_interest(5), 0.0);
  EXPECT_EQ(b.price_from_yield(5, 0.05), 0.0);
  EXPECT_EQ(b.status(), 0);
}

// Identity: on a coupon date a bond whose coupon rate equals its yield is priced at par,
// sum of g P / (1 + g)^k for k = 1..n plus P / (1 + g)^n = P.
TEST(BondSchedule, PriceFromYieldIsParAtTheCouponRate) {
  const int start = to_day_number(15, 1, 2024);
  for (const int f : {1, 2, 4, 12}) {
    const BondSchedule b(100.0, 0.07, start, to_day_number(15, 1, 2034), f);
    EXPECT_NEAR(b.price_from_yield(start, 0.07), 100.0, 1e-11) << "frequency " << f;
    EXPECT_NEAR(b.price_from_yield(start - 30, 0.07), 100.0, 1e-11) << "frequency " << f;
  }
}

// Reference values worked by hand: a 10-day stub then a full period, priced inside both.
TEST(BondSchedule, PriceFromYieldDiscountsTheFirstPaymentOverWhatRemainsOfItsPeriod) {
  const int start = to_day_number(5, 3, 2024);
  const int first = to_day_number(15, 3, 2024);
  const int maturity = to_day_number(15, 9, 2024);
  const BondSchedule b(100.0, 0.06, start, maturity, 2);
  const double g = 0.08 / 2;
  // Four days into the stub: 6/10 of it remains.
  EXPECT_DOUBLE_EQ(b.price_from_yield(start + 4, 0.08),
                   3.0 / std::pow(1 + g, 0.6) + 103.0 / std::pow(1 + g, 0.6) / (1 + g));
  // Sixty days into the second period.
  const double f = 60.0 / (maturity - first);
  EXPECT_DOUBLE_EQ(b.price_from_yield(first + 60, 0.08), 103.0 / std::pow(1 + g, 1 - f));
  EXPECT_EQ(b.price_from_yield(maturity, 0.08), 0.0);
  EXPECT_EQ(b.price_from_yield(start, 0.0), 106.0);
}

TEST(BondSchedule, AddPaymentDaysInsertsEveryBoundaryOnce) {
  const int start = to_day_number(5, 3, 2024);
  const BondSchedule b(100.0, 0.06, start, to_day_number(15, 3, 2026), 2);
  zelt::PointList days;
  days.insert(start + 1.5, 7.0);  // a point already there stays
  b.add_payment_days(days);
  ASSERT_EQ(days.count(), b.count() + 2);
  EXPECT_EQ(days[0].x, start);
  EXPECT_EQ(days[1].y, 7.0);
  EXPECT_EQ(days.last()->x, to_day_number(15, 3, 2026));
}

}  // namespace

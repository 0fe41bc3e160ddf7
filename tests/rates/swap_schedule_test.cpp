// The swap schedule and swap price: both legs' periods and stubs, invalid frequencies and
// spans, the last payment day, leg identities, the floating leg bit for bit, running swaps,
// payments due today, signs and statuses, and the export against the pricing code.
#include "rates/swap_schedule.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "frame/calendar.h"
#include "frame/constants.h"
#include "frame/status.h"
#include "rates/swap_price.h"
#include "rates/zero_curve.h"
#include "export_comparison.h"
#include "rates_test_support.h"
#include "zelt.h"

namespace {

using zelt::SwapSchedule;
using zelt::to_day_number;
using zelt_test::kRisingCurve;

const int kToday = to_day_number(15, 3, 2024);

// Both legs on the same dates, contiguous from start to end, year fractions from the days.
void expect_swap_layout(const SwapSchedule& s, int start, int end, int periods) {
  ASSERT_EQ(s.fixed_count(), periods);
  ASSERT_EQ(s.floating_count(), periods);
  if (periods == 0) return;
  EXPECT_EQ(s.fixed_periods().front().start_day, start);
  EXPECT_EQ(s.fixed_periods().back().end_day, end);
  for (int i = 0; i < periods; ++i) {
    const zelt::FixedPeriod& x = s.fixed_periods()[static_cast<size_t>(i)];
    const zelt::FloatingPeriod& y = s.floating_periods()[static_cast<size_t>(i)];
    EXPECT_EQ(x.start_day, y.start_day) << "period " << i;
    EXPECT_EQ(x.end_day, y.end_day) << "period " << i;
    if (i > 0) {
      EXPECT_EQ(x.start_day, s.fixed_periods()[static_cast<size_t>(i - 1)].end_day);
    }
    EXPECT_EQ(x.accrual, (x.end_day - x.start_day) * 0.0027397260273972603);
    EXPECT_EQ(y.accrual, x.accrual);
  }
}

TEST(SwapSchedule, FiveYearsSemiannualFromTodayHasTenPeriodsPerLeg) {
  const int end = zelt::years_to_day(kToday, 5.0);
  const SwapSchedule s(1e6, 0.05, 0.0, kToday, end, 2, 2);
  EXPECT_EQ(s.status(), 0);
  expect_swap_layout(s, kToday, end, 10);
  EXPECT_EQ(s.fixed_rate(), 0.05);
  EXPECT_EQ(s.fixed_periods()[3].amount, 0.05 * 1e6);
  EXPECT_EQ(s.floating_periods()[3].signed_notional, -1e6);
  EXPECT_EQ(s.floating_periods()[3].spread, 0.0);
  EXPECT_EQ(s.fixed_periods().back().end_day, end);
}

// The stub rule measures s - d_n, the distance from the regular date on or before the
// start; beyond 182.5/f days (strictly) the stub is merged into the next period. No
// integer distance equals the threshold for f = 1, 2, 4, 12, so the table brackets it.
TEST(SwapSchedule, StubRuleMergesFirstPeriodsShorterThanHalfAPeriod) {
  struct Case {
    int frequency;
    int days_after_regular_date;
    bool merged;
  };
  const Case cases[] = {
      {1, 0, false},  {1, 182, false}, {1, 183, true},  {2, 91, false}, {2, 92, true},
      {4, 45, false}, {4, 46, true},   {12, 15, false}, {12, 16, true}, {2, 120, true},
  };
  const int end = to_day_number(15, 6, 2030);
  for (const Case& c : cases) {
    const int regular = zelt::add_months(end, -3 * (12 / c.frequency));  // d_3
    const int start = regular + c.days_after_regular_date;
    const SwapSchedule s(1.0, 0.05, 0.0, start, end, c.frequency, c.frequency);
    const int periods = c.merged ? 2 : 3;
    SCOPED_TRACE(::testing::Message() << "frequency " << c.frequency << ", start "
                                      << c.days_after_regular_date << " days after d_3");
    expect_swap_layout(s, start, end, c.days_after_regular_date == 0 ? 3 : periods);
    // The first period ends on the first regular date after start (or the one after it).
    EXPECT_EQ(s.fixed_periods()[0].end_day,
              zelt::add_months(end, -(periods - 1) * (12 / c.frequency)));
  }
}

TEST(SwapSchedule, ASwapShorterThanHalfAPeriodHasNoPeriodsButBuilds) {
  const SwapSchedule s(1e6, 0.05, 0.0, kToday, kToday + 61, 2, 2);
  EXPECT_EQ(s.status(), 0);
  EXPECT_EQ(s.fixed_count(), 0);
  EXPECT_EQ(s.floating_count(), 0);
  // An empty swap values to 0; valuing it leaves the build's status alone.
  EXPECT_EQ(s.swap_value(kToday, kToday, zelt::PointList{}), 0.0);
  EXPECT_EQ(s.status(), 0);
}

TEST(SwapSchedule, InvalidFrequenciesAndAbsurdSpansFailEachLeg) {
  for (const int f : {0, 3, 5, 6, 24, -12}) {
    const SwapSchedule s(1e6, 0.05, 0.0, kToday, kToday + 3650, f, f);
    EXPECT_EQ(s.status(), -1) << "frequency " << f;
    EXPECT_EQ(s.fixed_count() + s.floating_count(), 0) << "frequency " << f;
  }
  // One bad leg: the other is still built, the status records the failure.
  const SwapSchedule half(1e6, 0.05, 0.0, kToday, kToday + 3650, 2, 6);
  EXPECT_EQ(half.status(), -1);
  EXPECT_EQ(half.fixed_count(), 20);
  EXPECT_EQ(half.floating_count(), 0);
  const SwapSchedule huge(1e6, 0.05, 0.0, INT_MIN, INT_MAX, 12, 12);
  EXPECT_EQ(huge.status(), -1);
  const SwapSchedule nan_day(1e6, 0.05, 0.0, kToday, zelt::years_to_day(kToday, std::nan("")),
                             12, 12);
  EXPECT_EQ(nan_day.status(), -1);
}

// Reference value derived independently (mpmath, 30 digits): a 2-year annual swap from
// 1 March 2025 at a flat 4 %: 50 000 (e^-0.04 + e^-0.08) - 1 000 000 (1 - e^-0.08).
TEST(SwapSchedule, TwoYearAnnualSwapAtAFlatRate) {
  const int today = to_day_number(1, 3, 2025);
  const zelt::PointList curve = zelt_test::curve_in_days({{1.0, 0.04}}, today);
  const SwapSchedule s(1e6, 0.05, 0.0, today, today + 730, 1, 1);
  ASSERT_EQ(s.fixed_count(), 2);
  EXPECT_NEAR(s.swap_value(today, today, curve), 17311.6356635837325283, 1e-8);
}

// Identities: with zero spread the floating leg telescopes to -P (DF(max(v, s)) - DF(m));
// a swap at its own forward swap rate is worth nothing; the annuity is the fixed leg per
// unit of rate.
TEST(SwapSchedule, LegIdentitiesOnARisingCurve) {
  const zelt::PointList curve = zelt_test::curve_in_days(kRisingCurve, kToday);
  struct Case {
    double start_years;
    double end_years;
    int frequency;
    int v_offset;  // value-from day less today
  };
  const Case cases[] = {{0.0, 5.0, 2, 0},   {0.0, 10.0, 12, 0}, {1.0, 6.0, 4, 365},
                        {2.0, 32.0, 1, 30}, {-0.4, 3.0, 2, 37}, {0.1, 7.3, 4, 0}};
  for (const Case& c : cases) {
    const int s = zelt::years_to_day(kToday, c.start_years);
    const int m = zelt::years_to_day(kToday, c.end_years);
    const int v = kToday + c.v_offset;
    SCOPED_TRACE(::testing::Message() << c.start_years << " to " << c.end_years
                                      << " years, frequency " << c.frequency);
    const SwapSchedule unit(1e6, 1.0, 0.0, s, m, c.frequency, c.frequency);
    const int first = unit.floating_periods().front().start_day;
    const double telescoped = -1e6 * (zelt::discount_factor(curve, kToday, first > v ? first : v) -
                                      zelt::discount_factor(curve, kToday, m));
    EXPECT_NEAR(unit.floating_leg_value(kToday, v, curve), telescoped, 1e-8);
    const double f = unit.forward_swap_rate(kToday, v, curve);
    EXPECT_GT(f, 0.02);
    EXPECT_LT(f, 0.07);
    const SwapSchedule at_money(1e6, f, 0.0, s, m, c.frequency, c.frequency);
    EXPECT_NEAR(at_money.swap_value(kToday, v, curve), 0.0, 1e-8);
    EXPECT_NEAR(at_money.annuity(kToday, v, curve), unit.fixed_leg_value(kToday, v, curve), 1e-8);
    EXPECT_EQ(at_money.status(), 0);
  }
  const SwapSchedule zero_rate(1e6, 0.0, 0.0, kToday, kToday + 1000, 2, 2);
  EXPECT_EQ(zero_rate.annuity(kToday, kToday, curve), 0.0);
  EXPECT_EQ(zero_rate.forward_swap_rate(kToday, kToday, curve), 0.0);
}

// Reference values: the floating leg's steps taken one by one, each discount factor from
// the curve, agree to the last bit with the leg, which carries De over as the next Ds.
TEST(SwapSchedule, FloatingLegEqualsItsPeriodStepsBitForBit) {
  const zelt::PointList curve = zelt_test::curve_in_days(kRisingCurve, kToday);
  const SwapSchedule s(1e6, 0.05, 0.0, zelt::years_to_day(kToday, -0.7),
                       zelt::years_to_day(kToday, 12.0), 4, 4);
  for (const int v : {kToday, kToday + 400, s.floating_periods()[5].start_day}) {
    double sum = 0.0;
    for (const zelt::FloatingPeriod& p : s.floating_periods()) {
      if (p.end_day <= v) continue;
      const bool later = p.start_day > v;
      const double h = later ? p.accrual : (p.end_day - v) * zelt::kOneOverDays;
      const double ds = zelt::discount_factor(curve, kToday, later ? p.start_day : v);
      const double de = zelt::discount_factor(curve, kToday, p.end_day);
      sum += (p.spread + (ds / de - 1.0) / h) * p.signed_notional * h * de;
    }
    EXPECT_EQ(s.floating_leg_value(kToday, v, curve), sum) << "v = today + " << v - kToday;
  }
}

TEST(SwapSchedule, AddPaymentDaysHoldsEveryDistinctBoundaryOfBothLegs) {
  SwapSchedule s(1.0, 0.05, 0.0, kToday, kToday + 730, 2, 2);
  s.build_floating_leg(1.0, 0.0, kToday, kToday + 730, 4);
  zelt::PointList days;
  s.add_payment_days(days);
  EXPECT_EQ(days.count(), 9);  // quarterly boundaries include the semiannual ones
  EXPECT_EQ(days[0].x, kToday);
  EXPECT_EQ(days.last()->x, kToday + 730);
}

zelt::RatePrice swap(double start, double maturity, double rate, double principal, int f) {
  zelt::PointList curve = zelt_test::curve_in_years(kRisingCurve);
  return zelt::swap_price(kToday, start, maturity, rate, principal, f, curve);
}

TEST(SwapPrice, ARunningSwapIsValuedFromItsNextPaymentDay) {
  const int start = zelt::years_to_day(kToday, -0.3);
  const int end = zelt::years_to_day(kToday, 2.1);
  const SwapSchedule running(1e6, 0.045, 0.0, start, end, 2, 2);
  const int h = zelt::swap_value_start_day(running, kToday);
  ASSERT_GT(h, kToday);
  // The stub from 27 November 2023 runs to 20 April 2024 and holds today: it pays on h.
  EXPECT_LT(running.fixed_periods()[0].start_day, kToday);
  EXPECT_EQ(h, running.fixed_periods()[0].end_day);
  // The periods after h are regular: the same as a swap laid out from h.
  const zelt::PointList curve = zelt_test::curve_in_days(kRisingCurve, kToday);
  const SwapSchedule rest(1e6, 0.045, 0.0, h, end, 2, 2);
  const zelt::RatePrice r = swap(-0.3, 2.1, 0.045, 1e6, 2);
  EXPECT_EQ(r.status, zelt::kOk);
  EXPECT_EQ(r.value, rest.swap_value(kToday, h, curve));
  // A swap that starts today or later is valued whole.
  const SwapSchedule forward(1e6, 0.045, 0.0, kToday + 200, end, 2, 2);
  EXPECT_EQ(zelt::swap_value_start_day(forward, kToday), kToday + 200);
  EXPECT_EQ(zelt::swap_value_start_day(forward, end + 1), end + 1);  // all over: today
}

TEST(SwapPrice, PaymentDueTodayIsLeftOut) {
  // Semiannual dates 15 March and 15 September: the payment of 15 March 2024 is today.
  const SwapSchedule s(1e6, 0.05, 0.0, to_day_number(15, 9, 2023), to_day_number(15, 3, 2026),
                       2, 2);
  EXPECT_EQ(zelt::swap_value_start_day(s, kToday), kToday);
  const zelt::PointList curve = zelt_test::curve_in_days(kRisingCurve, kToday);
  const SwapSchedule rest(1e6, 0.05, 0.0, kToday, to_day_number(15, 3, 2026), 2, 2);
  EXPECT_EQ(s.swap_value(kToday, kToday, curve), rest.swap_value(kToday, kToday, curve));
}

TEST(SwapPrice, SignsEmptySwapsAndStatuses) {
  for (const double start : {0.0, 0.5, -1.2}) {
    EXPECT_EQ(swap(start, 6.0, 0.04, -1e6, 4).value, -swap(start, 6.0, 0.04, 1e6, 4).value);
  }
  // Receiving 2 % against a rising curve loses; receiving 8 % gains.
  EXPECT_LT(swap(0.0, 5.0, 0.02, 1e6, 2).value, 0.0);
  EXPECT_GT(swap(0.0, 5.0, 0.08, 1e6, 2).value, 0.0);
  const zelt::RatePrice ended = swap(-3.0, -1.0, 0.05, 1e6, 2);
  EXPECT_EQ(ended.status, zelt::kOk);
  EXPECT_EQ(ended.value, 0.0);
  const zelt::RatePrice backwards = swap(2.0, 1.0, 0.05, 1e6, 2);
  EXPECT_EQ(backwards.status, zelt::kOk);
  EXPECT_EQ(backwards.value, 0.0);
  EXPECT_EQ(swap(0.0, 61.0 / 365, 0.05, 1e6, 2).value, 0.0);  // shorter than half a period
  for (const int f : {0, 3, 6}) {
    const zelt::RatePrice r = swap(0.0, 5.0, 0.05, 1e6, f);
    EXPECT_EQ(r.status, zelt::kBadElement) << "frequency " << f;
    EXPECT_EQ(r.value, 0.0);
  }
  for (const double t : {std::nan(""), 1e9, -1e9, HUGE_VAL}) {
    EXPECT_EQ(swap(t, 5.0, 0.05, 1e6, 2).status, zelt::kBadElement) << "start " << t;
    EXPECT_EQ(swap(0.0, t, 0.05, 1e6, 2).status, zelt::kBadElement) << "maturity " << t;
  }
}

TEST(SwapExport, MatchesThePricingCodeOnTheClocksDay) {
  zelt_host::HostArray curve = zelt_test::host_curve(kRisingCurve);
  const testing::AssertionResult same = zelt_test::on_one_day([&](int today) {
    double value = 0.0;
    const int status = ZQ_Swap(-0.3, 4.0, 0.045, 1e6, 4, curve.ref(), &value);
    zelt::PointList c = zelt_test::curve_in_years(kRisingCurve);
    const zelt::RatePrice want = zelt::swap_price(today, -0.3, 4.0, 0.045, 1e6, 4, c);
    zelt_test::ExportComparison cmp;
    cmp.status("ZQ_Swap", status, zelt::kOk).value("swap value", value, want.value);
    cmp.holds("swap value != 0", value != 0.0);
    return cmp.result();
  });
  EXPECT_TRUE(same);
  double v = -1.0;
  EXPECT_EQ(ZQ_Swap(0.0, 5.0, 0.05, 1e6, 6, curve.ref(), &v), ZQ_STATUS_ELEMENT);
  EXPECT_EQ(v, 0.0);
  v = -1.0;
  EXPECT_EQ(ZQ_Swap(0.0, 5.0, 0.05, 1e6, 2, nullptr, &v), ZQ_STATUS_NO_ARRAY);
  EXPECT_EQ(v, 0.0);
  EXPECT_EQ(ZQ_Swap(0.0, 5.0, 0.05, 1e6, 2, curve.ref(), nullptr), ZQ_STATUS_DOMAIN);
}

}  // namespace

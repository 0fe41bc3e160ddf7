// The Black cap and floor (Black 1976, caplet by caplet): cap less floor, the caplet steps
// bit for bit, Black's formula with the exact N, the zero-volatility limit, caplets already
// set, the floors of the rate and volatility, statuses, and the export against the pricing
// code. Today is pinned through the argument.
#include "rates/black_cap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "export_comparison.h"
#include "frame/calendar.h"
#include "frame/constants.h"
#include "frame/normal.h"
#include "frame/status.h"
#include "rates/cap_schedule.h"
#include "rates_test_support.h"
#include "zelt.h"

namespace {

using zelt::Caplet;
using zelt::CapSchedule;
using zelt_test::kRisingCurve;

const int kToday = zelt::to_day_number(15, 3, 2024);

struct CapCase {
  double start_years;
  double end_years;
  int frequency;
};
const CapCase kCases[] = {{0.0, 5.0, 4}, {1.0, 3.0, 2}, {-0.3, 10.0, 12}, {0.5, 20.0, 1}};

CapSchedule schedule(const CapCase& c, double rate, double principal) {
  return CapSchedule(principal, rate, zelt::years_to_day(kToday, c.start_years),
                     zelt::years_to_day(kToday, c.end_years), c.frequency, 0.2);
}

// Sum over the caplets resetting after today of accrual notional De g(F), with g given.
template <typename Payoff>
double sum_over_caplets(const CapSchedule& cap, const zelt::PointList& curve, Payoff g) {
  double sum = 0.0;
  for (int i = 0; i < cap.count(); ++i) {
    const Caplet& c = cap.caplets()[static_cast<size_t>(i)];
    if (c.start_day <= kToday) continue;
    const double de = zelt::discount_factor(curve, kToday, c.end_day);
    sum += c.accrual * c.notional * de * g(cap.forward_rate(i, kToday, curve), c);
  }
  return sum;
}

// Identity: cap - floor = the sum of the discounted forward payoffs accrual notional De (F - K).
TEST(BlackCap, CapLessFloorIsTheSumOfDiscountedForwardPayoffs) {
  const zelt::PointList curve = zelt_test::curve_in_days(kRisingCurve, kToday);
  for (const CapCase& c : kCases) {
    for (const double k : {0.02, 0.04, 0.07}) {
      const CapSchedule cap = schedule(c, k, 1e6);
      const double forward_payoffs =
          sum_over_caplets(cap, curve, [k](double f, const Caplet&) { return f - k; });
      for (const double vol : {0.1, 0.4}) {
        const double diff = zelt::cap_floor_value(kToday, vol, 0, curve, cap) -
                            zelt::cap_floor_value(kToday, vol, 1, curve, cap);
        EXPECT_NEAR(diff, forward_payoffs, 1e-9 * 1e6)
            << c.start_years << " to " << c.end_years << "y, K " << k << ", vol " << vol;
      }
    }
  }
}

// Reference values: the caplet steps taken one by one, with forward_rate(i, today) and
// DF(today, end_day) as the schedule gives them, agree to the last bit with the sum, which
// carries each discount factor over to the next caplet instead of recomputing it.
TEST(BlackCap, EqualsTheCapletStepsBitForBit) {
  const zelt::PointList curve = zelt_test::curve_in_days(kRisingCurve, kToday);
  for (const CapCase& c : kCases) {
    const CapSchedule cap = schedule(c, 0.045, 1e6);
    double caps = 0.0;
    double floors = 0.0;
    for (int i = 0; i < cap.count(); ++i) {
      const Caplet& cl = cap.caplets()[static_cast<size_t>(i)];
      if (cl.start_day <= kToday) continue;
      const double f = cap.forward_rate(i, kToday, curve);
      const double s = 0.3 * std::sqrt((cl.start_day - kToday) * zelt::kOneOverDays);
      const double d1 = std::log(f / 0.045) / s - s * (-0.5);
      const double d2 = d1 - s;
      const double de = zelt::discount_factor(curve, kToday, cl.end_day);
      caps += (f * zelt::norm_cdf(d1) - 0.045 * zelt::norm_cdf(d2)) * cl.accrual * cl.notional * de;
      floors +=
          (0.045 * zelt::norm_cdf(-d2) - f * zelt::norm_cdf(-d1)) * cl.accrual * cl.notional * de;
    }
    EXPECT_EQ(zelt::cap_floor_value(kToday, 0.3, 0, curve, cap), caps) << c.end_years;
    EXPECT_EQ(zelt::cap_floor_value(kToday, 0.3, 1, curve, cap), floors) << c.end_years;
  }
}

// Derived independently: each caplet by Black's formula with the exact normal distribution.
TEST(BlackCap, AgreesWithBlacksFormulaCapletByCaplet) {
  const zelt::PointList curve = zelt_test::curve_in_days(kRisingCurve, kToday);
  for (const CapCase& c : kCases) {
    const CapSchedule cap = schedule(c, 0.045, 1e6);
    const auto black = [](bool call) {
      return [call](double f, const Caplet& cl) {
        const double s = 0.3 * std::sqrt((cl.start_day - kToday) / 365.0);
        return call ? zelt_test::black_call(f, 0.045, s) : zelt_test::black_put(f, 0.045, s);
      };
    };
    EXPECT_NEAR(zelt::cap_floor_value(kToday, 0.3, 0, curve, cap),
                sum_over_caplets(cap, curve, black(true)), 2e-7 * 1e6 * c.end_years)
        << c.start_years << " to " << c.end_years;
    EXPECT_NEAR(zelt::cap_floor_value(kToday, 0.3, 1, curve, cap),
                sum_over_caplets(cap, curve, black(false)), 2e-7 * 1e6 * c.end_years)
        << c.start_years << " to " << c.end_years;
  }
}

TEST(BlackCap, ZeroVolatilityGivesTheIntrinsicValues) {
  const zelt::PointList curve = zelt_test::curve_in_days(kRisingCurve, kToday);
  for (const CapCase& c : kCases) {
    const CapSchedule cap = schedule(c, 0.04, 1e6);
    const double caps = sum_over_caplets(
        cap, curve, [](double f, const Caplet&) { return std::max(f - 0.04, 0.0); });
    const double floors = sum_over_caplets(
        cap, curve, [](double f, const Caplet&) { return std::max(0.04 - f, 0.0); });
    for (const double vol : {0.0, -0.2}) {
      EXPECT_NEAR(zelt::cap_floor_value(kToday, vol, 0, curve, cap), caps, 1e-6);
      EXPECT_NEAR(zelt::cap_floor_value(kToday, vol, 1, curve, cap), floors, 1e-6);
    }
  }
}

TEST(BlackCap, CapletsAlreadySetAreLeftOut) {
  const zelt::PointList curve = zelt_test::curve_in_days(kRisingCurve, kToday);
  // One period starting today: its rate is set today, so nothing is left.
  const CapSchedule one(1e6, 0.03, kToday, kToday + 365, 1, 0.2);
  ASSERT_EQ(one.count(), 1);
  EXPECT_EQ(zelt::cap_floor_value(kToday, 0.2, 0, curve, one), 0.0);
  EXPECT_EQ(zelt::cap_floor_value(kToday, 0.2, 1, curve, one), 0.0);
  // A cap from today equals the same cap less its first caplet.
  const CapSchedule from_today(1e6, 0.04, kToday, kToday + 1825, 4, 0.2);
  const CapSchedule later(1e6, 0.04, from_today.caplets()[1].start_day, kToday + 1825, 4, 0.2);
  EXPECT_EQ(zelt::cap_floor_value(kToday, 0.2, 0, curve, from_today),
            zelt::cap_floor_value(kToday, 0.2, 0, curve, later));
  // A running cap (started 0.3 years ago) counts only the resets after today.
  const CapSchedule running = schedule(kCases[2], 0.04, 1e6);
  const size_t next = static_cast<size_t>(running.caplet_index(kToday)) + 1;
  ASSERT_LT(running.caplets()[next - 1].start_day, kToday);
  const CapSchedule rest(1e6, 0.04, running.caplets()[next].start_day,
                         running.caplets().back().end_day, 12, 0.2);
  ASSERT_EQ(rest.count(), running.count() - static_cast<int>(next));
  EXPECT_EQ(zelt::cap_floor_value(kToday, 0.2, 0, curve, running),
            zelt::cap_floor_value(kToday, 0.2, 0, curve, rest));
}

// A forward at or below zero enters Black's formula as 0.000001 (log F/K needs F > 0).
// The curve falls from 10 % at one year to 2 % at two, so every caplet resetting between
// them has a negative forward. Expected: the caplets summed one by one with F = 0.000001
// and the exact N; the stored N is within 8.4e-8, so on a notional of 1e6 the tolerance
// is 1e-6 of it. Without the floor the log of a negative forward makes the value NaN.
TEST(BlackCap, NonPositiveForwardIsFloored) {
  const zelt::PointList curve =
      zelt_test::curve_in_days({{0.25, 0.10}, {1.0, 0.10}, {2.0, 0.02}, {3.0, 0.02}}, kToday);
  const CapSchedule cap(1e6, 0.03, zelt::years_to_day(kToday, 1.0), zelt::years_to_day(kToday, 2.0),
                        4, 0.2);
  ASSERT_EQ(cap.count(), 4);
  double want_cap = 0.0;
  double want_floor = 0.0;
  for (int i = 0; i < cap.count(); ++i) {
    const Caplet& c = cap.caplets()[static_cast<size_t>(i)];
    ASSERT_LT(cap.forward_rate(i, kToday, curve), 0.0) << "caplet " << i;
    const double de = zelt::discount_factor(curve, kToday, c.end_day);
    const double s = 0.2 * std::sqrt((c.start_day - kToday) / 365.0);
    want_cap += c.accrual * c.notional * de * zelt_test::black_call(zelt::kBlackFloor, 0.03, s);
    want_floor += c.accrual * c.notional * de * zelt_test::black_put(zelt::kBlackFloor, 0.03, s);
  }
  const double got_cap = zelt::cap_floor_value(kToday, 0.2, 0, curve, cap);
  const double got_floor = zelt::cap_floor_value(kToday, 0.2, 1, curve, cap);
  EXPECT_NEAR(got_cap, want_cap, 1.0) << "cap " << got_cap << " expected " << want_cap;
  EXPECT_NEAR(got_floor, want_floor, 1.0) << "floor " << got_floor << " expected " << want_floor;
  EXPECT_GT(want_floor, 25000.0);  // the floor pays about K on every caplet
}

TEST(BlackCap, ZeroCapRateNegativePrincipalAndFlag) {
  const zelt::PointList curve = zelt_test::curve_in_days(kRisingCurve, kToday);
  const CapSchedule zero = schedule(kCases[1], 0.0, 1e6);
  // K becomes 0.000001: deep in the money, the cap is the value of receiving every forward
  // against 0.000001, and a floor is worth nothing.
  const double forwards =
      sum_over_caplets(zero, curve, [](double f, const Caplet&) { return f - 0.000001; });
  EXPECT_NEAR(zelt::cap_floor_value(kToday, 0.2, 0, curve, zero), forwards, 1e-6);
  EXPECT_NEAR(zelt::cap_floor_value(kToday, 0.2, 1, curve, zero), 0.0, 1e-9);
  for (const CapCase& c : kCases) {
    const CapSchedule pos = schedule(c, 0.04, 1e6);
    const CapSchedule neg = schedule(c, 0.04, -1e6);
    for (const int floor : {0, 1}) {
      EXPECT_EQ(zelt::cap_floor_value(kToday, 0.2, floor, curve, neg),
                -zelt::cap_floor_value(kToday, 0.2, floor, curve, pos));
    }
  }
}

zelt::RatePrice entry(double start, double end, int frequency, bool cap = true) {
  zelt::PointList curve = zelt_test::curve_in_years(kRisingCurve);
  return zelt::black_cap_price(kToday, start, end, 0.04, 1e6, frequency, 0.2, cap, curve);
}

TEST(BlackCapPrice, StatusesAndEmptyCaps) {
  const zelt::PointList curve = zelt_test::curve_in_days(kRisingCurve, kToday);
  const CapSchedule cap = schedule(kCases[1], 0.04, 1e6);
  const zelt::RatePrice r = entry(1.0, 3.0, 2, false);
  EXPECT_EQ(r.status, zelt::kOk);
  EXPECT_EQ(r.value, zelt::cap_floor_value(kToday, 0.2, 1, curve, cap));
  for (const int f : {0, 5, 6}) {
    const zelt::RatePrice bad = entry(1.0, 3.0, f);
    EXPECT_EQ(bad.status, zelt::kBadCapSchedule) << "frequency " << f;
    EXPECT_EQ(bad.value, 0.0);
  }
  for (const double t : {std::nan(""), 1e9, HUGE_VAL}) {
    EXPECT_EQ(entry(t, 3.0, 2).status, zelt::kBadCapSchedule) << t;
    EXPECT_EQ(entry(1.0, t, 2).status, zelt::kBadCapSchedule) << t;
  }
  for (const double end : {1.0, 0.5, 1.1}) {  // not after the start, or under half a period
    const zelt::RatePrice z = entry(1.0, end, 2);
    EXPECT_EQ(z.status, zelt::kOk) << end;
    EXPECT_EQ(z.value, 0.0) << end;
  }
}

TEST(BlackCapExport, MatchesThePricingCodeOnTheClocksDay) {
  zelt_host::HostArray curve = zelt_test::host_curve(kRisingCurve);
  const testing::AssertionResult same = zelt_test::on_one_day([&](int today) {
    double cap = 0.0;
    double floor = 0.0;
    const int s1 = ZQ_BlackCap(0.25, 5.0, 0.04, 1e6, 4, 0.2, 1, curve.ref(), &cap);
    const int s2 = ZQ_BlackCap(0.25, 5.0, 0.04, 1e6, 4, 0.2, 0, curve.ref(), &floor);
    zelt::PointList c1 = zelt_test::curve_in_years(kRisingCurve);
    zelt::PointList c2 = zelt_test::curve_in_years(kRisingCurve);
    const zelt::RatePrice want_cap =
        zelt::black_cap_price(today, 0.25, 5.0, 0.04, 1e6, 4, 0.2, true, c1);
    const zelt::RatePrice want_floor =
        zelt::black_cap_price(today, 0.25, 5.0, 0.04, 1e6, 4, 0.2, false, c2);
    zelt_test::ExportComparison cmp;
    cmp.status("ZQ_BlackCap cap", s1, zelt::kOk).status("ZQ_BlackCap floor", s2, zelt::kOk);
    cmp.value("cap", cap, want_cap.value).value("floor", floor, want_floor.value);
    cmp.holds("cap > 0", cap > 0).holds("floor > 0", floor > 0).holds("cap != floor", cap != floor);
    return cmp.result();
  });
  EXPECT_TRUE(same);
  // The flag is read once, at the export: any cap_flag other than 1 prices the floor.
  double seven = -1.0;
  double zero = -2.0;
  ASSERT_EQ(ZQ_BlackCap(0.25, 5.0, 0.04, 1e6, 4, 0.2, 7, curve.ref(), &seven), ZQ_STATUS_OK);
  ASSERT_EQ(ZQ_BlackCap(0.25, 5.0, 0.04, 1e6, 4, 0.2, 0, curve.ref(), &zero), ZQ_STATUS_OK);
  EXPECT_EQ(seven, zero) << "cap_flag 7 " << seven << ", cap_flag 0 " << zero;
  double p = -1.0;
  EXPECT_EQ(ZQ_BlackCap(0.25, 5.0, 0.04, 1e6, 5, 0.2, 1, curve.ref(), &p), ZQ_STATUS_CAP_SCHEDULE);
  EXPECT_EQ(p, 0.0);
  p = -1.0;
  EXPECT_EQ(ZQ_BlackCap(0.25, 5.0, 0.04, 1e6, 4, 0.2, 1, nullptr, &p), ZQ_STATUS_NO_ARRAY);
  EXPECT_EQ(p, 0.0);
  EXPECT_EQ(ZQ_BlackCap(0.25, 5.0, 0.04, 1e6, 4, 0.2, 1, curve.ref(), nullptr), ZQ_STATUS_DOMAIN);
}

}  // namespace

// Vorlex caps and floors on the cap schedule, today pinned through the argument, and the
// export end to end through the real clock.
#include "rates/vorlex_cap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "export_comparison.h"
#include "frame/calendar.h"
#include "frame/normal.h"
#include "frame/status.h"
#include "rates/cap_schedule.h"
#include "rates/vorlex.h"
#include "rates/zero_curve.h"
#include "rates_test_support.h"
#include "zelt.h"

namespace {

using zelt_test::kRisingCurve;
// Day number that the direct pricing tests pass as today. Pricer, schedules and reference curves
// must all count from this one day, or the expected sums would discount to a different date than
// the prices.
const int kToday = zelt::to_day_number(15, 3, 2024);
constexpr double kSigma = 0.01;
constexpr double kReversion = 0.1;

// The argument order differs from vorlex_cap: floor comes before the defaulted sigma, a and
// principal here, so a call that sets only the volatility stays short. The curve goes in with its
// points in years, while the reference sums below use the same points as day numbers.
zelt::RatePrice cap(double start, double end, double rate, int frequency, bool floor,
                    double sigma = kSigma, double a = kReversion, double principal = 1e6) {
  zelt::PointList curve = zelt_test::curve_in_years(kRisingCurve);
  return zelt::vorlex_cap(kToday, start, end, rate, principal, frequency, sigma, a, floor, curve);
}

// Lays out the schedule the reference sums walk through. Its default principal has to stay equal
// to the one in cap(), since each caplet's notional feeds straight into the expected value.
zelt::CapSchedule schedule_of(double start, double end, double rate, int frequency,
                              double principal = 1e6) {
  return zelt::CapSchedule(principal, rate, zelt::years_to_day(kToday, start),
                           zelt::years_to_day(kToday, end), frequency, 0.0);
}

struct CapRow {
  double start, end, rate;
  int frequency;
};
// Start and end are in years from today. The rows vary the frequency over 4, 2, 1 and 12, and the
// third spans 9.9 yearly periods, so it is not a whole number of them.
const CapRow kCaps[] = {
    {0.25, 5.0, 0.045, 4},
    {1.0, 3.0, 0.03, 2},
    {0.1, 10.0, 0.06, 1},
    {0.5, 2.0, 0.04, 12},
};

TEST(VorlexCap, CapLessFloorIsTheSwapOfTheValuedCaplets) {
  // Each zero-bond pair obeys parity, so cap - floor =
  // sum of notional (DF(start) - (1 + K tau) DF(end)) over the caplets resetting after today.
  const zelt::PointList curve = zelt_test::curve_in_days(kRisingCurve, kToday);
  for (const CapRow& w : kCaps) {
    const zelt::CapSchedule s = schedule_of(w.start, w.end, w.rate, w.frequency);
    double want = 0;
    for (const zelt::Caplet& c : s.caplets()) {
      if (c.start_day <= kToday) continue;
      // With K = 0.045 and an accrual of 0.25 the second factor is 1.01125. Volatility cancels
      // between cap and floor, so want needs neither sigma nor the reversion.
      want += c.notional *
              (zelt::discount_factor(curve, kToday, c.start_day) -
               (1 + c.cap_rate * c.accrual) * zelt::discount_factor(curve, kToday, c.end_day));
    }
    const zelt::RatePrice c = cap(w.start, w.end, w.rate, w.frequency, false);
    const zelt::RatePrice f = cap(w.start, w.end, w.rate, w.frequency, true);
    ASSERT_EQ(c.status, zelt::kOk);
    ASSERT_EQ(f.status, zelt::kOk);
    EXPECT_NEAR(c.value - f.value, want, 1e-9) << w.start << " " << w.end;
    EXPECT_GT(c.value, 0.0);
    EXPECT_GT(f.value, 0.0);
  }
}

TEST(VorlexCap, CapletsMatchTheHullWhiteCapletFormula) {
  // Hull and White (1990), Hull (2018) eq. 32.13, written independently in long double with
  // the library's N: caplet = L [P(t) N(sp - h) - (1 + K tau) P(s) N(-h)], with
  // h = ln((1 + K tau) P(s) / P(t)) / sp + sp / 2 and sp the bond volatility over (t, s).
  const zelt::PointList curve = zelt_test::curve_in_days(kRisingCurve, kToday);
  for (const CapRow& w : kCaps) {
    const zelt::CapSchedule s = schedule_of(w.start, w.end, w.rate, w.frequency);
    long double want = 0;
    for (const zelt::Caplet& c : s.caplets()) {
      // There is no skip for early resets here: a caplet resetting today would make tt and then sp
      // zero, and h divides by sp. Rows added to kCaps need resets after today.
      const long double tt = (c.start_day - kToday) / 365.0L;
      const long double ts = (c.end_day - kToday) / 365.0L;
      const long double pt = zelt::discount_factor(curve, kToday, c.start_day);
      const long double ps = zelt::discount_factor(curve, kToday, c.end_day);
      const long double a = kReversion;
      // This is the general form and needs a nonzero reversion. For sigma 0.01, a 0.1, a reset in
      // 0.25 years and an accrual of 0.25, the factors are about 0.002469 and 0.4938, so sp is
      // about 0.00122.
      const long double sp = kSigma / a * (1 - std::exp(-a * (ts - tt))) *
                             std::sqrt((1 - std::exp(-2 * a * tt)) / (2 * a));
      const long double k = 1 + static_cast<long double>(c.cap_rate) * c.accrual;
      const long double h = std::log(k * ps / pt) / sp + sp / 2;
      want += c.notional * (pt * zelt::norm_cdf(static_cast<double>(sp - h)) -
                            k * ps * zelt::norm_cdf(static_cast<double>(-h)));
    }
    EXPECT_NEAR(cap(w.start, w.end, w.rate, w.frequency, false).value, static_cast<double>(want),
                1e-8)
        << w.start << " " << w.end << " " << w.rate;
  }
}

TEST(VorlexCap, ACapletResettingTodayIsLeftOut) {
  // From today, quarterly for a year: four caplets, the first resetting today. The cap is
  // that of the last three, laid out from the second reset day.
  const zelt::CapSchedule s = schedule_of(0.0, 1.0, 0.04, 4);
  // Must stop the test on a mismatch, because the lines below index the first two caplets.
  ASSERT_EQ(s.count(), 4);
  ASSERT_EQ(s.caplets()[0].start_day, kToday);
  // Dividing by 365 turns the reset day back into the years cap() takes. The exact comparison
  // below holds only if that converts to the same day again, so that both calls add up the same
  // three caplets.
  const double second = (s.caplets()[1].start_day - kToday) / 365.0;
  for (bool floor : {false, true}) {
    EXPECT_EQ(cap(0.0, 1.0, 0.04, 4, floor).value, cap(second, 1.0, 0.04, 4, floor).value);
  }
}

TEST(VorlexCap, VolatilityNotAboveZeroIsReplacedAndGivesIntrinsicValuesAtReversionZero) {
  const zelt::PointList curve = zelt_test::curve_in_days(kRisingCurve, kToday);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (bool floor : {false, true}) {
    // 0.000001 is the volatility that the inputs below are expected to be replaced by, hence the
    // exact comparison. NaN is in the list because it compares false with everything, so a plain
    // sigma <= 0 test would let it through.
    const double tiny = cap(0.25, 5.0, 0.045, 4, floor, 0.000001, 0.0).value;
    for (double sigma : {0.0, -0.2, nan}) {
      EXPECT_EQ(cap(0.25, 5.0, 0.045, 4, floor, sigma, 0.0).value, tiny) << sigma;
    }
    // accrual * sqrt(years to reset) <= 1 for every caplet: each is intrinsic.
    const zelt::CapSchedule s = schedule_of(0.25, 5.0, 0.045, 4);
    // At reversion zero sigma_P is sigma * accrual * sqrt(years to reset). The last quarterly
    // reset, at about 4.75 years, gives 0.25 * 2.18 = 0.54, so sigma_P is about 5.4e-7, under the
    // 1e-6 at which the zero-bond option turns intrinsic.
    double want = 0;
    for (const zelt::Caplet& c : s.caplets()) {
      const double swap =
          zelt::discount_factor(curve, kToday, c.start_day) -
          (1 + c.cap_rate * c.accrual) * zelt::discount_factor(curve, kToday, c.end_day);
      // Flooring happens caplet by caplet, not on the total: one out of the money adds nothing and
      // must not offset another.
      want += c.notional * std::max(floor ? -swap : swap, 0.0);
    }
    EXPECT_NEAR(tiny, want, 1e-9) << floor;
  }
}

TEST(VorlexCap, ReversionThresholdsOfTheZeroBondOption) {
  // a = 0 and a = 0.00005 share B and A but not sigma_P; both stay close to each other.
  const double at_zero = cap(0.5, 10.0, 0.05, 2, false, kSigma, 0.0).value;
  // The general form lowers sigma_P by roughly a * T / 2, about 0.024 percent at a reset 9.5 years
  // out. That is enough to make the prices differ, yet well inside the 0.1 percent tolerance.
  const double near_zero = cap(0.5, 10.0, 0.05, 2, false, kSigma, 0.00005).value;
  EXPECT_NE(at_zero, near_zero);
  EXPECT_NEAR(at_zero, near_zero, 1e-3 * at_zero);
}

TEST(VorlexCap, EmptyAndUnbuildableSchedules) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Row {
    const char* name;
    double start, end;
    int frequency;
    int status;
  };
  // The first four rows are valid requests with nothing to value, so they succeed with 0; the
  // others cannot be laid out and report it. From 1.0 to 1.05 is only 0.2 of a quarter.
  const Row rows[] = {
      {"end before start", 2.0, 1.0, 4, zelt::kOk},
      {"end at start", 1.0, 1.0, 4, zelt::kOk},
      {"shorter than half a period", 1.0, 1.05, 4, zelt::kOk},
      {"all in the past", -3.0, -1.0, 4, zelt::kOk},
      {"frequency 3", 0.0, 5.0, 3, zelt::kBadCapSchedule},
      {"frequency 0", 0.0, 5.0, 0, zelt::kBadCapSchedule},
      {"NaN end", 0.0, nan, 4, zelt::kBadCapSchedule},
      {"start beyond the horizon", -5000.0, 5.0, 4, zelt::kBadCapSchedule},
  };
  for (const Row& w : rows) {
    const zelt::RatePrice r = cap(w.start, w.end, 0.04, w.frequency, false);
    EXPECT_EQ(r.status, w.status) << w.name;
    EXPECT_EQ(r.value, 0.0) << w.name;
  }
}

TEST(VorlexCapExport, MatchesThePricingCodeOnTheClocksDay) {
  zelt_host::HostArray curve = zelt_test::host_curve(kRisingCurve);
  // The export takes today from the clock, so the expected price has to be computed for that same
  // day, not for kToday.
  const testing::AssertionResult same = zelt_test::on_one_day([&](int today) {
    // Starting at -1 exposes an output that was never written, since neither a floor price nor the
    // 0 of a failed call can be negative.
    double price = -1.0;
    // cap_flag 0 is not 1: a floor.
    const int status =
        ZQ_VorlexCap(0.25, 5.0, 0.045, 1e6, 4, kSigma, kReversion, 0, curve.ref(), &price);
    zelt::PointList c = zelt_test::curve_in_years(kRisingCurve);
    const zelt::RatePrice want =
        zelt::vorlex_cap(today, 0.25, 5.0, 0.045, 1e6, 4, kSigma, kReversion, true, c);
    zelt_test::ExportComparison cmp;
    cmp.status("ZQ_VorlexCap", status, zelt::kOk).value("floor", price, want.value);
    cmp.holds("floor > 0", price > 0);
    return cmp.result();
  });
  EXPECT_TRUE(same);
  double price = -1.0;
  EXPECT_EQ(ZQ_VorlexCap(0.25, 5.0, 0.045, 1e6, 3, kSigma, kReversion, 1, curve.ref(), &price),
            ZQ_STATUS_CAP_SCHEDULE);
  EXPECT_EQ(price, 0.0);
  price = -1.0;
  EXPECT_EQ(ZQ_VorlexCap(0.25, 5.0, 0.045, 1e6, 4, kSigma, kReversion, 1, nullptr, &price),
            ZQ_STATUS_NO_ARRAY);
  EXPECT_EQ(price, 0.0);
  // The curve is valid here, so the missing result pointer alone decides the status.
  EXPECT_EQ(ZQ_VorlexCap(0.25, 5.0, 0.045, 1e6, 4, kSigma, kReversion, 1, curve.ref(), nullptr),
            ZQ_STATUS_DOMAIN);
}

}  // namespace

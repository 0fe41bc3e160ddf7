// The Black swap option (Black 1976 on the forward swap rate): payer less receiver, the
// steps with the schedule's forward swap rate, Black's formula with the exact N, the zero-
// volatility limit, signs and zero cases, negative strikes, statuses, and the export against
// the pricing code. Today is pinned through the argument.
#include "rates/black_swap_option.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "export_comparison.h"
#include "frame/calendar.h"
#include "frame/constants.h"
#include "frame/normal.h"
#include "frame/status.h"
#include "rates/swap_schedule.h"
#include "rates_test_support.h"
#include "zelt.h"

namespace {

using zelt::SwapSchedule;
using zelt_test::kRisingCurve;

// Day numbers count whole days, so differences such as expiry less kToday are day counts. Fixing
// the day keeps schedules and curve points the same on every run; only the export test depends on
// the clock.
const int kToday = zelt::to_day_number(15, 3, 2024);

// Both times are measured from kToday, so swap_years is when the swap ends, not how long it lasts:
// {1.0, 6.0, 2} is a one-year option on a five-year swap with 10 semiannual periods.
struct SwaptionCase {
  double option_years;
  double swap_years;
  int frequency;
};
// The rows vary expiry, length and frequency together: five years semiannual, two years quarterly,
// thirty years annual and one year monthly.
const SwaptionCase kCases[] = {{1.0, 6.0, 2}, {0.25, 2.25, 4}, {5.0, 35.0, 1}, {2.0, 3.0, 12}};

// The annuity and forward swap rate of the swap starting on the expiry day.
struct Underlying {
  int expiry;
  // Carries the principal, so annuity times a rate difference is an amount of money. That is why
  // the tolerances below are scaled by it.
  double annuity;
  double forward;
};

// Builds the swap the same way as swaption() does but without a strike, so the tests can choose
// strikes relative to the forward before pricing.
Underlying underlying(const SwaptionCase& c, double principal, const zelt::PointList& curve) {
  const int e = zelt::years_to_day(kToday, c.option_years);
  // The fixed rate here must not be 0, because the annuity of a schedule with rate 0 comes out as
  // 0.
  const SwapSchedule unit(principal, 1.0, 0.0, e, zelt::years_to_day(kToday, c.swap_years),
                          c.frequency, c.frequency);
  return Underlying{e, unit.annuity(kToday, e, curve), unit.forward_swap_rate(kToday, e, curve)};
}

// The strike has no argument of its own in swap_option_value: it is the fixed rate of the schedule
// built here. A payer of 1 means the payer option and 0 the receiver, the reverse of the last flag
// of black_swap_option_price and of the export.
double swaption(const SwaptionCase& c, double fixed_rate, double principal, double vol, int payer,
                const zelt::PointList& curve) {
  const int e = zelt::years_to_day(kToday, c.option_years);
  const SwapSchedule swap(principal, fixed_rate, 0.0, e, zelt::years_to_day(kToday, c.swap_years),
                          c.frequency, c.frequency);
  return zelt::swap_option_value(kToday, e, vol, payer, curve, swap);
}

// Identity: payer - receiver = A (F - K) for every K > 0; at the money the two are equal.
TEST(BlackSwapOption, PayerLessReceiverIsTheForwardSwap) {
  const zelt::PointList curve = zelt_test::curve_in_days(kRisingCurve, kToday);
  for (const SwaptionCase& c : kCases) {
    const Underlying u = underlying(c, 1e6, curve);
    for (const double k : {0.5 * u.forward, u.forward, 1.3 * u.forward}) {
      for (const double vol : {0.1, 0.3}) {
        const double payer = swaption(c, k, 1e6, vol, 1, curve);
        const double receiver = swaption(c, k, 1e6, vol, 0, curve);
        // Black's two prices differ by exactly A (F - K) because N(d) + N(-d) = 1, whatever the
        // volatility. The tolerance amounts to 1e-9 in the rate.
        EXPECT_NEAR(payer - receiver, u.annuity * (u.forward - k), 1e-9 * u.annuity)
            << c.option_years << "y into " << c.swap_years << "y, K " << k << ", vol " << vol;
        // Comparing doubles with == works here because the middle strike is u.forward itself, not
        // a product.
        if (k == u.forward) {
          EXPECT_NEAR(payer, receiver, 1e-9 * u.annuity);
        }
      }
    }
  }
}

// Reference values: the steps with the schedule's annuity and forward_swap_rate agree to the
// last bit with the option, which values the fixed leg once for both.
TEST(BlackSwapOption, EqualsTheStepsWithTheSchedulesForwardSwapRate) {
  const zelt::PointList curve = zelt_test::curve_in_days(kRisingCurve, kToday);
  for (const SwaptionCase& c : kCases) {
    const int e = zelt::years_to_day(kToday, c.option_years);
    const SwapSchedule swap(1e6, 0.047, 0.0, e, zelt::years_to_day(kToday, c.swap_years),
                            c.frequency, c.frequency);
    const double a = swap.annuity(kToday, e, curve);
    const double f = swap.forward_swap_rate(kToday, e, curve);
    // In days, not years; the next two lines bring in the year fraction.
    const double t = e - kToday;
    const double s = 0.2 * std::sqrt(t * zelt::kOneOverDays);
    // The constant is numerically -0.5/365, so the two minus signs add half the variance: for t =
    // 365 the term is +0.02. The expression keeps this shape because the comparisons below are
    // exact, and an algebraically equal form could round differently.
    const double d1 = (std::log(f / 0.047) - t * (0.2 * 0.2) * -0.0013698630136986301) / s;
    const double d2 = d1 - s;
    EXPECT_EQ(zelt::swap_option_value(kToday, e, 0.2, 1, curve, swap),
              a * (f * zelt::norm_cdf(d1) - 0.047 * zelt::norm_cdf(d2)));
    EXPECT_EQ(zelt::swap_option_value(kToday, e, 0.2, 0, curve, swap),
              a * (0.047 * zelt::norm_cdf(-d2) - f * zelt::norm_cdf(-d1)));
  }
}

// Derived independently: Black's formula with the exact normal distribution, on the
// annuity and forward rate of the underlying swap.
TEST(BlackSwapOption, AgreesWithBlacksFormulaOnTheForwardSwapRate) {
  const zelt::PointList curve = zelt_test::curve_in_days(kRisingCurve, kToday);
  for (const SwaptionCase& c : kCases) {
    const Underlying u = underlying(c, 1e6, curve);
    // Black's total deviation, volatility times the square root of the time in years of 365 days.
    const double s = 0.25 * std::sqrt((u.expiry - kToday) / 365.0);
    const double k = 1.1 * u.forward;
    // Equality is out of reach here, since the option uses norm_cdf and the helper another normal
    // distribution. With K = 1.1 F, a tolerance of 2e-7 A F leaves about 1e-7 for the error in
    // each N.
    EXPECT_NEAR(swaption(c, k, 1e6, 0.25, 1, curve),
                u.annuity * zelt_test::black_call(u.forward, k, s), 2e-7 * u.annuity * u.forward);
    EXPECT_NEAR(swaption(c, k, 1e6, 0.25, 0, curve),
                u.annuity * zelt_test::black_put(u.forward, k, s), 2e-7 * u.annuity * u.forward);
  }
}

// Without volatility d1 would divide by zero, so the price has to come from the limit A max(F - K,
// 0), or A max(K - F, 0) for the receiver. A negative volatility is treated like 0.
TEST(BlackSwapOption, ZeroVolatilityGivesTheIntrinsicValue) {
  const zelt::PointList curve = zelt_test::curve_in_days(kRisingCurve, kToday);
  for (const SwaptionCase& c : kCases) {
    const Underlying u = underlying(c, 1e6, curve);
    // One strike on each side of the forward, so each option type is tested once in the money,
    // worth 0.1 A F, and once worthless.
    for (const double k : {0.9 * u.forward, 1.1 * u.forward}) {
      for (const double vol : {0.0, -1.0}) {
        EXPECT_NEAR(swaption(c, k, 1e6, vol, 1, curve), u.annuity * std::max(u.forward - k, 0.0),
                    1e-9 * u.annuity);
        EXPECT_NEAR(swaption(c, k, 1e6, vol, 0, curve), u.annuity * std::max(k - u.forward, 0.0),
                    1e-9 * u.annuity);
      }
    }
  }
}

TEST(BlackSwapOption, NegativePrincipalNegatesAndZeroCasesPriceZero) {
  const zelt::PointList curve = zelt_test::curve_in_days(kRisingCurve, kToday);
  const SwaptionCase c = kCases[0];
  for (const int payer : {0, 1}) {
    // The negation has to be exact, not merely close.
    EXPECT_EQ(swaption(c, 0.045, -1e6, 0.2, payer, curve),
              -swaption(c, 0.045, 1e6, 0.2, payer, curve));
    EXPECT_EQ(swaption(c, 0.0, 1e6, 0.2, payer, curve), 0.0);  // the annuity is then 0
  }
  // Five years of 365 days, starting today, so the swap itself is alive and the zeros below come
  // from an expiry that is not after the valuation day.
  const SwapSchedule swap(1e6, 0.05, 0.0, kToday, kToday + 1825, 2, 2);
  EXPECT_EQ(zelt::swap_option_value(kToday, kToday, 0.2, 1, curve, swap), 0.0);
  EXPECT_EQ(zelt::swap_option_value(kToday, kToday - 30, 0.2, 0, curve, swap), 0.0);
  // Ends 100 days before it starts and so has no periods; the option is worth 0 although its
  // expiry still lies ahead.
  const SwapSchedule empty(1e6, 0.05, 0.0, kToday + 400, kToday + 300, 2, 2);
  EXPECT_EQ(zelt::swap_option_value(kToday, kToday + 400, 0.2, 1, curve, empty), 0.0);
}

// Decision for a negative strike: the payer option is exercised for certain against the
// positive forward and is worth A (F - K); the receiver option is worth 0. Where the curve
// gives a negative forward, F is floored at 0.000001 first.
TEST(BlackSwapOption, NegativeStrikeMakesThePayerTheForwardSwapAndTheReceiverWorthless) {
  const zelt::PointList curve = zelt_test::curve_in_days(kRisingCurve, kToday);
  for (const SwaptionCase& c : kCases) {
    const Underlying u = underlying(c, 1e6, curve);
    // The logarithm of F/K does not exist for K < 0, so this price cannot come from d1 and d2; F +
    // 0.01 is simply F - K.
    EXPECT_NEAR(swaption(c, -0.01, 1e6, 0.2, 1, curve), u.annuity * (u.forward + 0.01),
                1e-9 * u.annuity);
    EXPECT_EQ(swaption(c, -0.01, 1e6, 0.2, 0, curve), 0.0);
  }
  // With continuous compounding the discount factor rises from e^-0.05, about 0.951, at one year
  // to e^0.06, about 1.062, at three, which makes the forward rate between them negative.
  const zelt::PointList falling = zelt_test::curve_in_days({{1.0, 0.05}, {3.0, -0.02}}, kToday);
  const SwaptionCase c{1.0, 3.0, 2};
  const Underlying u = underlying(c, 1e6, falling);
  // Stops the test if the curve no longer gives a negative forward, since the floor would then go
  // untested.
  ASSERT_LT(u.forward, 0.0);
  // An unfloored F would give less than 0.2 A, so this tells the two apart.
  EXPECT_NEAR(swaption(c, -0.2, 1e6, 0.2, 1, falling), u.annuity * (0.000001 + 0.2),
              1e-9 * u.annuity);
}

// Passes the curve in years, unlike the direct calls, which need it in days; false asks for the
// payer option.
zelt::RatePrice entry(double option_years, double swap_years, double rate, int frequency) {
  zelt::PointList curve = zelt_test::curve_in_years(kRisingCurve);
  return zelt::black_swap_option_price(kToday, option_years, swap_years, rate, 1e6, frequency, 0.2,
                                       false, curve);
}

TEST(BlackSwapOptionPrice, SwapStartsOnTheExpiryDayAndStatuses) {
  // A whole number of periods after expiry: that many periods in each leg.
  const int e = zelt::years_to_day(kToday, 1.0);
  const SwapSchedule swap(1e6, 0.05, 0.0, e, zelt::years_to_day(kToday, 6.0), 2, 2);
  EXPECT_EQ(swap.fixed_count(), 10);
  EXPECT_EQ(swap.fixed_periods().front().start_day, e);
  const zelt::PointList curve = zelt_test::curve_in_days(kRisingCurve, kToday);
  const zelt::RatePrice r = entry(1.0, 6.0, 0.05, 2);
  EXPECT_EQ(r.status, zelt::kOk);
  // Exact equality shows that the entry converts times and curve to the same days as the schedule
  // built by hand above.
  EXPECT_EQ(r.value, zelt::swap_option_value(kToday, e, 0.2, 1, curve, swap));
  // 6 is refused even though it divides the twelve months evenly.
  for (const int f : {0, 5, 6}) {
    const zelt::RatePrice bad = entry(1.0, 6.0, 0.05, f);
    EXPECT_EQ(bad.status, zelt::kBadElement) << "frequency " << f;
    EXPECT_EQ(bad.value, 0.0);
  }
  // Each bad time is tried as the expiry and as the swap's end, since either one alone must be
  // refused.
  for (const double t : {std::nan(""), 1e9, -HUGE_VAL}) {
    EXPECT_EQ(entry(t, 6.0, 0.05, 2).status, zelt::kBadElement) << t;
    EXPECT_EQ(entry(1.0, t, 0.05, 2).status, zelt::kBadElement) << t;
  }
  // Expiry today, in the past, on the swap's last day and after it: nothing is left to price, but
  // the input is valid, so the status stays kOk.
  for (const double option_years : {0.0, -1.0, 6.0, 7.0}) {
    const zelt::RatePrice z = entry(option_years, 6.0, 0.05, 2);
    EXPECT_EQ(z.status, zelt::kOk) << option_years;
    EXPECT_EQ(z.value, 0.0) << option_years;
  }
}

TEST(BlackSwapOptionExport, MatchesThePricingCodeOnTheClocksDay) {
  zelt_host::HostArray curve = zelt_test::host_curve(kRisingCurve);
  // The export reads the clock itself, so the expected prices must be computed for the same day,
  // which the helper passes in.
  const testing::AssertionResult same = zelt_test::on_one_day([&](int today) {
    double payer = 0.0;
    double receiver = 0.0;
    // Here 0 selects the payer option and 1 the receiver, matching false and true in the pricing
    // calls below.
    const int s1 = ZQ_BlackSwapOption(1.0, 6.0, 0.045, 1e6, 2, 0.2, 0, curve.ref(), &payer);
    const int s2 = ZQ_BlackSwapOption(1.0, 6.0, 0.045, 1e6, 2, 0.2, 1, curve.ref(), &receiver);
    zelt::PointList c1 = zelt_test::curve_in_years(kRisingCurve);
    zelt::PointList c2 = zelt_test::curve_in_years(kRisingCurve);
    const zelt::RatePrice want_payer =
        zelt::black_swap_option_price(today, 1.0, 6.0, 0.045, 1e6, 2, 0.2, false, c1);
    const zelt::RatePrice want_receiver =
        zelt::black_swap_option_price(today, 1.0, 6.0, 0.045, 1e6, 2, 0.2, true, c2);
    zelt_test::ExportComparison cmp;
    cmp.status("ZQ_BlackSwapOption payer", s1, zelt::kOk);
    cmp.status("ZQ_BlackSwapOption receiver", s2, zelt::kOk);
    cmp.value("payer", payer, want_payer.value).value("receiver", receiver, want_receiver.value);
    // Without these checks, two zero prices or a flag that is ignored on both sides would still
    // compare equal.
    cmp.holds("payer > 0", payer > 0).holds("receiver > 0", receiver > 0);
    cmp.holds("payer != receiver", payer != receiver);
    return cmp.result();
  });
  EXPECT_TRUE(same);
  // Starting from -1 proves that a failing call writes 0 to the result instead of leaving it
  // untouched.
  double p = -1.0;
  EXPECT_EQ(ZQ_BlackSwapOption(1.0, 6.0, 0.045, 1e6, 3, 0.2, 0, curve.ref(), &p),
            ZQ_STATUS_ELEMENT);
  EXPECT_EQ(p, 0.0);
  p = -1.0;
  EXPECT_EQ(ZQ_BlackSwapOption(1.0, 6.0, 0.045, 1e6, 2, 0.2, 0, nullptr, &p), ZQ_STATUS_NO_ARRAY);
  EXPECT_EQ(p, 0.0);
  EXPECT_EQ(ZQ_BlackSwapOption(1.0, 6.0, 0.045, 1e6, 2, 0.2, 0, curve.ref(), nullptr),
            ZQ_STATUS_DOMAIN);
}

}  // namespace

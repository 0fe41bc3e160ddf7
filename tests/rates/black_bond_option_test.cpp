// The Black bond option (Black 1976 on the forward bond price): put-call parity, the zero-
// volatility limit, the price volatility from the yield volatility and its secant search,
// strikes at or below zero, coupons on the expiry day, the clean strike, statuses, and the
// export against the pricing code. Today is pinned through the argument.
#include "rates/black_bond_option.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "frame/calendar.h"
#include "frame/constants.h"
#include "frame/status.h"
#include "rates/bond_schedule.h"
#include "export_comparison.h"
#include "rates_test_support.h"
#include "zelt.h"

namespace {

using zelt::BondSchedule;
using zelt_test::kRisingCurve;

const int kToday = zelt::to_day_number(15, 3, 2024);

// A bond laid out as the export lays it out, with the pieces of the forward price.
struct BondOptionSetup {
  zelt::PointList curve;
  BondSchedule bond;
  int expiry;
  double pe;  // P(E)
  double f;   // the forward price as the option forms it
};

BondOptionSetup setup(double bond_years, double coupon, int frequency, double option_years) {
  zelt::PointList curve = zelt_test::curve_in_days(kRisingCurve, kToday);
  BondSchedule bond(100.0, coupon, zelt::bond_start_day(kToday, bond_years),
                    zelt::years_to_day(kToday, bond_years), frequency);
  const int e = zelt::years_to_day(kToday, option_years);
  const double tau = (e - kToday) * zelt::kOneOverDays;
  const double pe = std::exp(-zelt::zero_rate(curve, e) * tau);
  const double b0 = bond.forward_value(kToday, kToday, curve);
  const double i = b0 - bond.forward_value(kToday, e, curve) * pe;
  return BondOptionSetup{curve, bond, e, pe, (b0 - i) / pe};
}

double option(const BondOptionSetup& s, double strike, double vol, int put) {
  return zelt::bond_option_value(kToday, s.expiry, strike, vol, put, s.curve, s.bond);
}

struct BondCase {
  double bond_years;
  double coupon;
  int frequency;
  double option_years;
};
const BondCase kBondCases[] = {
    {10.0, 0.06, 2, 1.0}, {5.25, 0.05, 2, 0.75}, {30.0, 0.045, 1, 5.0},
    {3.1, 0.08, 4, 2.9},  {7.0, 0.02, 12, 0.1},
};

// Identity: put-call parity, call - put = P(E) (F - K), for every K > 0.
TEST(BlackBondOption, PutCallParity) {
  for (const BondCase& c : kBondCases) {
    const BondOptionSetup s = setup(c.bond_years, c.coupon, c.frequency, c.option_years);
    for (const double k : {0.5 * s.f, 0.95 * s.f, s.f, 1.05 * s.f, 2.0 * s.f}) {
      for (const double vol : {0.05, 0.2, 0.6}) {
        const double parity = s.pe * (s.f - k);
        EXPECT_NEAR(option(s, k, vol, 0) - option(s, k, vol, 1), parity, 1e-11 * s.f)
            << c.bond_years << "y bond, option " << c.option_years << "y, K " << k << ", vol "
            << vol;
      }
    }
  }
}

// Zero volatility: s is floored at 0.000001 and the price is the discounted intrinsic
// value against the forward.
TEST(BlackBondOption, ZeroVolatilityGivesTheDiscountedIntrinsicValue) {
  for (const BondCase& c : kBondCases) {
    const BondOptionSetup s = setup(c.bond_years, c.coupon, c.frequency, c.option_years);
    for (const double k : {0.9 * s.f, 1.1 * s.f}) {
      for (const double vol : {0.0, -0.3}) {
        EXPECT_NEAR(option(s, k, vol, 0), s.pe * std::max(s.f - k, 0.0), 1e-9)
            << c.bond_years << "y, K " << k;
        EXPECT_NEAR(option(s, k, vol, 1), s.pe * std::max(k - s.f, 0.0), 1e-9)
            << c.bond_years << "y, K " << k;
      }
    }
  }
}

// Derived independently: sigma_P is the modified duration times y sigma_y at the yield
// that reprices the forward (found here by bisection, the slope by a central difference;
// the search uses the chord of its last secant pass, within 0.05 % of the tangent here),
// and the price is Black's formula with the exact normal distribution.
TEST(BlackBondOption, PriceVolatilityIsDurationTimesYieldVolatility) {
  for (const BondCase& c : kBondCases) {
    const BondOptionSetup s = setup(c.bond_years, c.coupon, c.frequency, c.option_years);
    double lo = 0.0001;
    double hi = 0.5;
    for (int i = 0; i < 200; ++i) {
      const double mid = 0.5 * (lo + hi);
      (s.bond.price_from_yield(s.expiry, mid) > s.f ? lo : hi) = mid;
    }
    const double y = 0.5 * (lo + hi);
    const double h = 1e-6;
    const double slope = (s.bond.price_from_yield(s.expiry, y + h) -
                          s.bond.price_from_yield(s.expiry, y - h)) / (2 * h);
    const double duration = -slope / s.f;
    const double sigma_p = zelt::bond_price_volatility(0.2, s.expiry, s.f, s.bond);
    EXPECT_NEAR(sigma_p, duration * y * 0.2, 5e-4 * sigma_p) << c.bond_years << "y";
    const double tau = (s.expiry - kToday) * zelt::kOneOverDays;
    const double k = 0.97 * s.f;
    EXPECT_NEAR(option(s, k, 0.2, 0), s.pe * zelt_test::black_call(s.f, k, sigma_p * std::sqrt(tau)),
                2e-7 * s.f)
        << c.bond_years << "y";
  }
}

// A forward price below the price at the bracket's 25 % yield (a curve at 40 %) is reached
// by extrapolation through the same secant steps.
TEST(BlackBondOption, YieldSearchExtrapolatesBeyondTheBracket) {
  const zelt::PointList curve = zelt_test::curve_in_days({{1.0, 0.40}}, kToday);
  const BondSchedule bond(100.0, 0.06, kToday, kToday + 3650, 2);
  const int e = kToday + 365;
  const double f = bond.forward_value(kToday, e, curve);
  ASSERT_LT(f, bond.price_from_yield(e, 0.25));
  double lo = 0.25;
  double hi = 2.0;
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (lo + hi);
    (bond.price_from_yield(e, mid) > f ? lo : hi) = mid;
  }
  const double y = 0.5 * (lo + hi);
  const double h = 1e-6;
  const double slope = (bond.price_from_yield(e, y + h) - bond.price_from_yield(e, y - h)) / (2 * h);
  const double sigma_p = zelt::bond_price_volatility(0.2, e, f, bond);
  EXPECT_NEAR(sigma_p, -slope / f * y * 0.2, 5e-4 * sigma_p);
}

TEST(BlackBondOption, NonPositiveStrikesAndOptionsThatCannotBeExercised) {
  const BondOptionSetup s = setup(5.25, 0.05, 2, 1.0);
  const double v = s.bond.forward_value(kToday, s.expiry, s.curve);
  for (const double k : {0.0, -10.0}) {
    EXPECT_EQ(option(s, k, 0.2, 0), v * s.pe);
    EXPECT_EQ(option(s, k, 0.2, 1), 0.0);
  }
  EXPECT_EQ(zelt::bond_option_value(kToday, kToday, 90.0, 0.2, 0, s.curve, s.bond), 0.0);
  EXPECT_EQ(zelt::bond_option_value(kToday, kToday - 5, 90.0, 0.2, 0, s.curve, s.bond), 0.0);
  // Expiry on or after the last payment: nothing left to buy.
  const int last = s.bond.periods().back().end_day;
  EXPECT_EQ(zelt::bond_option_value(kToday, last, 90.0, 0.2, 0, s.curve, s.bond), 0.0);
  const BondSchedule empty(100.0, 0.05, kToday, kToday, 2);
  EXPECT_EQ(zelt::bond_option_value(kToday, kToday + 100, 90.0, 0.2, 0, s.curve, empty), 0.0);
  EXPECT_EQ(zelt::bond_price_volatility(0.2, kToday + 100, 95.0, empty), 0.0);
}

// A coupon paid on the expiry day is received before exercise: it belongs to I, and the
// forward price is that of the later payments only.
TEST(BlackBondOption, CouponOnTheExpiryDayIsNotPartOfTheForward) {
  const BondOptionSetup s = setup(5.25, 0.05, 2, 1.0);
  const int coupon_day = s.bond.periods()[2].end_day;
  const double v_on = s.bond.forward_value(kToday, coupon_day, s.curve);
  const double v_after = s.bond.forward_value(kToday, coupon_day - 1, s.curve);
  EXPECT_LT(v_on, v_after);  // the coupon of coupon_day is in v_after only
  // With a strike of 0 the call is the present value of what is paid after expiry.
  const double tau = (coupon_day - kToday) * zelt::kOneOverDays;
  const double pe = std::exp(-zelt::zero_rate(s.curve, coupon_day) * tau);
  EXPECT_EQ(zelt::bond_option_value(kToday, coupon_day, 0.0, 0.2, 0, s.curve, s.bond), v_on * pe);
}

zelt::RatePrice entry(double bond_years, double option_years, double strike, bool call,
                      bool clean, int frequency = 2, double vol = 0.2) {
  zelt::PointList curve = zelt_test::curve_in_years(kRisingCurve);
  return zelt::black_bond_option_price(kToday, bond_years, 0.06, 100.0, frequency, option_years,
                                       strike, vol, call, clean, curve);
}

TEST(BlackBondOptionPrice, CleanStrikeAddsTheInterestAccruedAtExpiry) {
  // Expiry on a coupon day adds nothing; halfway through a period it adds half a coupon.
  const BondOptionSetup s = setup(5.0, 0.06, 2, 1.0);
  const int on_coupon = s.bond.periods()[1].end_day;
  EXPECT_EQ(s.bond.accrued_interest(on_coupon), 0.0);
  const zelt::BondPeriod& p = s.bond.periods()[3];
  const int halfway = p.start_day + (p.end_day - p.start_day) / 2;
  const double accrued = s.bond.accrued_interest(halfway);
  EXPECT_NEAR(accrued, 1.5, 0.02);
  const double option_years = (halfway - kToday) / 365.0;
  ASSERT_EQ(zelt::years_to_day(kToday, option_years), halfway);
  for (const bool call : {true, false}) {
    const double dirty_strike = zelt::bond_option_value(kToday, halfway, 98.0 + accrued, 0.2,
                                                        call ? 0 : 1, s.curve, s.bond);
    EXPECT_EQ(entry(5.0, option_years, 98.0, call, true).value, dirty_strike);
    EXPECT_EQ(entry(5.0, option_years, 98.0 + accrued, call, false).value, dirty_strike);
  }
}

TEST(BlackBondOptionPrice, StatusesAndZeroPrices) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const double t : {nan, 1e9, -1e9, 1001.0}) {
    const zelt::RatePrice bad_bond = entry(t, 1.0, 95.0, true, false);
    EXPECT_EQ(bad_bond.status, zelt::kOutOfDomain) << t;
    EXPECT_EQ(bad_bond.value, 0.0);
    EXPECT_EQ(entry(5.0, t, 95.0, true, false).status, zelt::kOutOfDomain) << t;
  }
  for (const int f : {0, 3, 6}) {  // no schedule at that frequency: refused
    const zelt::RatePrice r = entry(5.0, 1.0, 95.0, true, true, f);
    EXPECT_EQ(r.status, zelt::kOutOfDomain) << "frequency " << f;
    EXPECT_EQ(r.value, 0.0);
  }
  for (const double option_years : {0.0, -1.0, 6.0}) {
    const zelt::RatePrice r = entry(5.0, option_years, 95.0, true, false);
    EXPECT_EQ(r.status, zelt::kOk);
    EXPECT_EQ(r.value, 0.0) << option_years;
  }
  EXPECT_EQ(entry(-5.0, 1.0, 95.0, true, false).value, 0.0);
}

TEST(BlackBondOptionExport, MatchesThePricingCodeOnTheClocksDay) {
  zelt_host::HostArray curve = zelt_test::host_curve(kRisingCurve);
  const testing::AssertionResult same = zelt_test::on_one_day([&](int today) {
    double call = 0.0;
    double put = 0.0;
    const int s1 = ZQ_BlackBondOption(5.25, 0.06, 100.0, 2, 1.3, 98.0, 0.15, 1, 1, curve.ref(), &call);
    const int s2 = ZQ_BlackBondOption(5.25, 0.06, 100.0, 2, 1.3, 98.0, 0.15, 0, 1, curve.ref(), &put);
    zelt::PointList c1 = zelt_test::curve_in_years(kRisingCurve);
    zelt::PointList c2 = zelt_test::curve_in_years(kRisingCurve);
    const zelt::RatePrice want_call = zelt::black_bond_option_price(
        today, 5.25, 0.06, 100.0, 2, 1.3, 98.0, 0.15, true, true, c1);
    const zelt::RatePrice want_put = zelt::black_bond_option_price(
        today, 5.25, 0.06, 100.0, 2, 1.3, 98.0, 0.15, false, true, c2);
    zelt_test::ExportComparison cmp;
    cmp.status("ZQ_BlackBondOption call", s1, zelt::kOk);
    cmp.status("ZQ_BlackBondOption put", s2, zelt::kOk);
    cmp.value("call", call, want_call.value).value("put", put, want_put.value);
    cmp.holds("call > 0", call > 0).holds("put > 0", put > 0);
    return cmp.result();
  });
  EXPECT_TRUE(same);
  double p = -1.0;
  EXPECT_EQ(ZQ_BlackBondOption(5.0, 0.06, 100.0, 2, 1.0, 98.0, 0.15, 1, 0, nullptr, &p),
            ZQ_STATUS_NO_ARRAY);
  EXPECT_EQ(p, 0.0);
  EXPECT_EQ(ZQ_BlackBondOption(5.0, 0.06, 100.0, 2, 1.0, 98.0, 0.15, 1, 0, curve.ref(), nullptr),
            ZQ_STATUS_DOMAIN);
  p = -1.0;
  EXPECT_EQ(ZQ_BlackBondOption(5.0, 0.06, 100.0, 2, HUGE_VAL, 98.0, 0.15, 1, 0, curve.ref(), &p),
            ZQ_STATUS_DOMAIN);
  EXPECT_EQ(p, 0.0);
}

// The secant of the price volatility stalls when the principal is so large that one ulp of
// the price exceeds the 0.0001 tolerance: the yield stops moving and two passes see the
// same price (dp == 0, and then dy == 0). dp is then taken as 1, so the slope dp/dy is
// infinite rather than 0/0: sigma_p is -inf, never NaN, and the option prices at the
// volatility floor 0.000001 (finite). Without the guard the secant divides 0 by 0.
TEST(BlackBondOption, StalledSecantGivesAnInfiniteSlopeNotNaN) {
  zelt::PointList curve = zelt_test::curve_in_days(kRisingCurve, kToday);
  const BondSchedule bond(1e12, 0.06, zelt::bond_start_day(kToday, 10.0),
                          zelt::years_to_day(kToday, 10.0), 2);
  const int e = zelt::years_to_day(kToday, 1.0);
  const double pe = std::exp(-zelt::zero_rate(curve, e) * ((e - kToday) * zelt::kOneOverDays));
  const double b0 = bond.forward_value(kToday, kToday, curve);
  const double f = (b0 - (b0 - bond.forward_value(kToday, e, curve) * pe)) / pe;
  const double sigma_p = zelt::bond_price_volatility(0.2, e, f, bond);
  EXPECT_TRUE(std::isinf(sigma_p) && sigma_p < 0) << "sigma_p " << sigma_p;
  const double call = zelt::bond_option_value(kToday, e, 0.98e12, 0.2, 0, curve, bond);
  EXPECT_TRUE(std::isfinite(call) && call > 0) << "call " << call;
}

}  // namespace

// The Vorlex closed form: B, A, the zero-bond option and the Jamshidian decomposition over a
// plain list of cash flows. today is pinned through the argument.
#include "rates/vorlex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "frame/calendar.h"
#include "frame/normal.h"
#include "frame/point_list.h"
#include "frame/status.h"
#include "rates/rates_test_support.h"

namespace zelt {
namespace {

const int kToday = to_day_number(15, 3, 2024);

double day_at(double years) { return kToday + std::floor(365 * years + 0.5); }

// Hull and White (1990) closed forms written independently in long double, from the usual
// textbook expressions (Hull 2018, eqs. 32.10-32.12): sigma_P = sigma/a (1 - e^(-a tau))
// sqrt((1 - e^(-2 a T))/(2 a)), and sigma sqrt(T) tau as a -> 0. N is the library's, so
// that only rounding separates the two (the stored N itself is checked elsewhere).
long double hw_sigma_p(long double sigma, long double a, long double t, long double tau) {
  if (a == 0) return sigma * std::sqrt(t) * tau;
  return sigma / a * (1 - std::exp(-a * tau)) * std::sqrt((1 - std::exp(-2 * a * t)) / (2 * a));
}

long double hw_zero_call(long double ps, long double pt, long double x, long double sp) {
  const long double d1 = std::log(ps / (x * pt)) / sp + sp / 2;
  return ps * norm_cdf(static_cast<double>(d1)) - x * pt * norm_cdf(static_cast<double>(d1 - sp));
}

// ---- B and A: reference values and the reversion thresholds ----------------------------

TEST(VorlexB, LimitBelowThresholdGeneralFormAbove) {
  const double d1 = kToday + 100.0;
  const double d2 = kToday + 830.0;
  const double tau = 730 * 0.0027397260273972603;
  // |a| < 0.0001 gives tau itself, bit for bit, for 0 and for 0.00005 of either sign.
  for (double a : {0.0, 0.00005, -0.00005, 0.0000999}) EXPECT_EQ(vorlex_b(d1, d2, a), tau) << a;
  // From 0.0001 on: (1 - e^(-a tau))/a, reference in long double. 1 - e^(-a tau) cancels
  // to a relative error of about 1e-16/(a tau) in double, hence the tolerance.
  for (double a : {0.0001, -0.0001, 0.1, -0.05, 2.0}) {
    const long double ref = (1 - std::exp(-static_cast<long double>(a) * tau)) / a;
    EXPECT_NEAR(vorlex_b(d1, d2, a), static_cast<double>(ref), 1e-15 + 1e-16 / std::fabs(a)) << a;
    EXPECT_NE(vorlex_b(d1, d2, a), tau) << a;
  }
}

TEST(VorlexA, MatchesHullWhiteOnALinearCurve) {
  // Zero rate linear in days from 3 % today to 6 % in 30 years: the difference quotient is
  // then the exact slope k, and the forward at T is R(T) + tT * 365 k.
  const PointList curve = zelt_test::curve_in_days({{0, 0.03}, {30, 0.06}}, kToday);
  const long double k = (0.06L - 0.03L) / (30 * 365.0L);  // per day
  struct Row {
    double t_years, s_years, sigma, a;
  };
  const Row rows[] = {
      {1.0, 3.0, 0.01, 0.1}, {2.5, 10.0, 0.015, 0.03},    {5.0, 7.0, 0.02, -0.05},
      {1.0, 3.0, 0.01, 0.0}, {2.5, 10.0, 0.015, 0.00005},
  };
  for (const Row& w : rows) {
    const double t = day_at(w.t_years);
    const double s = day_at(w.s_years);
    const long double tt = (t - kToday) / 365.0L;
    const long double ts = (s - kToday) / 365.0L;
    const long double rt = 0.03L + k * (t - kToday);
    const long double rs = 0.03L + k * (s - kToday);
    const long double f = rt + tt * 365 * k;
    const long double tau = (s - t) / 365.0L;
    long double b = 0;
    long double v = 0;
    if (std::fabs(w.a) < 0.0001) {
      b = tau;
      v = w.sigma * w.sigma * tau * tau * tt / 2;
    } else {
      b = (1 - std::exp(-w.a * tau)) / w.a;
      v = w.sigma * w.sigma / (4 * w.a) * (1 - std::exp(-2 * w.a * tt)) * b * b;
    }
    const long double ref = std::exp(rt * tt - rs * ts + b * f - v);
    const double got = vorlex_a(kToday, t, s, curve, w.sigma, w.a);
    EXPECT_NEAR(got, static_cast<double>(ref), 2e-14)
        << "T " << w.t_years << " s " << w.s_years << " sigma " << w.sigma << " a " << w.a;
  }
}

TEST(VorlexA, ReversionThresholdSharedWithB) {
  // 0 and 0.00005 both take the limits in B and in the variance term, so A is identical.
  const PointList curve = zelt_test::curve_in_days({{0.5, 0.02}, {10, 0.045}}, kToday);
  const double t = day_at(2), s = day_at(7);
  EXPECT_EQ(vorlex_a(kToday, t, s, curve, 0.012, 0.0),
            vorlex_a(kToday, t, s, curve, 0.012, 0.00005));
  EXPECT_NE(vorlex_a(kToday, t, s, curve, 0.012, 0.0),
            vorlex_a(kToday, t, s, curve, 0.012, 0.0001));
}

TEST(VorlexDiscount, TodayIsTheCurveAndLaterDaysAreAExpMinusBr) {
  const PointList curve = zelt_test::curve_in_days({{1, 0.03}, {10, 0.05}}, kToday);
  const double s = day_at(4);
  const double curve_df = std::exp(curve.interpolate(s) * (s - kToday) * -0.0027397260273972603);
  // At today the rate, sigma and a play no part.
  EXPECT_EQ(vorlex_discount(0.9, kToday, kToday, s, curve, 0.3, 7.0), curve_df);
  const double t = day_at(1.5);
  for (double r : {-0.01, 0.0, 0.04, 0.2}) {
    EXPECT_EQ(vorlex_discount(r, kToday, t, s, curve, 0.01, 0.1),
              vorlex_a(kToday, t, s, curve, 0.01, 0.1) * std::exp(-vorlex_b(t, s, 0.1) * r));
  }
  // A bond worth less at a higher short rate.
  EXPECT_GT(vorlex_discount(0.01, kToday, t, s, curve, 0.01, 0.1),
            vorlex_discount(0.02, kToday, t, s, curve, 0.01, 0.1));
}

// ---- The zero-bond option ----------------------------------------------------------------

struct ZeroRow {
  const char* branch;
  double t_years, s_years, strike, sigma, a;
};

// The three branches of sigma_P: general a, a == 0 exactly, sigma_P at or below 1e-6.
const ZeroRow kZeroRows[] = {
    {"general a", 1.0, 5.0, 0.85, 0.01, 0.1},
    {"general a, deep in", 2.0, 3.0, 0.5, 0.02, 0.5},
    {"general a, negative", 3.0, 10.0, 0.8, 0.01, -0.03},
    {"general a = 0.00005", 10.0, 20.0, 0.6, 0.01, 0.00005},
    {"a = 0 exactly", 1.0, 5.0, 0.85, 0.01, 0.0},
    {"a = 0 exactly, far out", 10.0, 20.0, 0.6, 0.01, 0.0},
    {"sigma 0", 1.0, 5.0, 0.85, 0.0, 0.1},
    {"sigma 0, strike above forward", 1.0, 5.0, 0.95, 0.0, 0.0},
    {"sigma_P below 1e-6", 1.0, 1.1, 0.99, 0.0000001, 0.1},
};

TEST(VorlexZeroOption, PutCallParityInEveryBranch) {
  const PointList curve = zelt_test::curve_in_days({{0.25, 0.02}, {2, 0.035}, {30, 0.05}}, kToday);
  for (const ZeroRow& w : kZeroRows) {
    const double t = day_at(w.t_years), s = day_at(w.s_years);
    const double ps = vorlex_discount(0, kToday, kToday, s, curve, w.sigma, w.a);
    const double pt = vorlex_discount(0, kToday, kToday, t, curve, w.sigma, w.a);
    const double call = vorlex_zero_option(kToday, t, s, w.strike, curve, w.sigma, w.a, false);
    const double put = vorlex_zero_option(kToday, t, s, w.strike, curve, w.sigma, w.a, true);
    EXPECT_NEAR(call - put, ps - w.strike * pt, 1e-15) << w.branch;
    EXPECT_GE(call, 0) << w.branch;
    EXPECT_GE(put, 0) << w.branch;
  }
}

TEST(VorlexZeroOption, MatchesHullWhiteClosedForm) {
  // Reference: hw_sigma_p and hw_zero_call in long double on a flat 4 % curve.
  const PointList curve = zelt_test::curve_in_days({{1, 0.04}}, kToday);
  for (const ZeroRow& w : kZeroRows) {
    const double t = day_at(w.t_years), s = day_at(w.s_years);
    const long double tt = (t - kToday) / 365.0L, ts = (s - kToday) / 365.0L;
    const long double ps = std::exp(-0.04L * ts), pt = std::exp(-0.04L * tt);
    const long double sp = hw_sigma_p(w.sigma, w.a, tt, ts - tt);
    long double ref = 0;
    if (sp > 0.000001L) {
      ref = hw_zero_call(ps, pt, w.strike, sp);
    } else {
      ref = std::max(ps - w.strike * pt, 0.0L);
    }
    const double got = vorlex_zero_option(kToday, t, s, w.strike, curve, w.sigma, w.a, false);
    EXPECT_NEAR(got, static_cast<double>(ref), 1e-12)
        << w.branch << ": T " << w.t_years << " s " << w.s_years << " X " << w.strike;
  }
}

TEST(VorlexZeroOption, SigmaPTestsReversionZeroExactly) {
  // Unlike B and A, sigma_P takes its limit only at a == 0: 0.00005 uses the general form,
  // which over 10 years into a 20-year bond moves the price by about 2e-5.
  const PointList curve = zelt_test::curve_in_days({{1, 0.04}}, kToday);
  const double t = day_at(10), s = day_at(20);
  const long double tt = (t - kToday) / 365.0L, ts = (s - kToday) / 365.0L;
  const long double ps = std::exp(-0.04L * ts), pt = std::exp(-0.04L * tt);
  const double limit =
      static_cast<double>(hw_zero_call(ps, pt, 0.6, hw_sigma_p(0.01, 0, tt, ts - tt)));
  const double general =
      static_cast<double>(hw_zero_call(ps, pt, 0.6, hw_sigma_p(0.01, 0.00005, tt, ts - tt)));
  ASSERT_GT(std::fabs(limit - general), 1e-5);
  EXPECT_NEAR(vorlex_zero_option(kToday, t, s, 0.6, curve, 0.01, 0.0, false), limit, 1e-12);
  EXPECT_NEAR(vorlex_zero_option(kToday, t, s, 0.6, curve, 0.01, 0.00005, false), general, 1e-12);
}

TEST(VorlexZeroOption, StrikeZeroAndIntrinsicValues) {
  const PointList curve = zelt_test::curve_in_days({{0.5, 0.03}, {10, 0.05}}, kToday);
  const double t = day_at(2), s = day_at(6);
  const double ps = vorlex_discount(0, kToday, kToday, s, curve, 0, 0);
  const double pt = vorlex_discount(0, kToday, kToday, t, curve, 0, 0);
  // Strike exactly 0: the call is the bond, the put nothing, in any branch.
  for (double sigma : {0.01, 0.0}) {
    EXPECT_EQ(vorlex_zero_option(kToday, t, s, 0.0, curve, sigma, 0.1, false), ps);
    EXPECT_EQ(vorlex_zero_option(kToday, t, s, 0.0, curve, sigma, 0.1, true), 0.0);
  }
  // Volatility 0: intrinsic values against the forward, on either side of it.
  const double fwd = ps / pt;
  for (double x : {fwd * 0.9, fwd * 1.1}) {
    for (double a : {0.1, 0.0}) {
      EXPECT_EQ(vorlex_zero_option(kToday, t, s, x, curve, 0.0, a, false),
                std::max(ps - x * pt, 0.0));
      EXPECT_EQ(vorlex_zero_option(kToday, t, s, x, curve, 0.0, a, true),
                std::max(x * pt - ps, 0.0));
    }
  }
}

TEST(VorlexZeroOption, BadInputGivesNoCrash) {
  const PointList curve = zelt_test::curve_in_days({{1, 0.04}}, kToday);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double s = day_at(5);
  // Expiry before today: sigma_P is NaN and the intrinsic branch answers, finite.
  EXPECT_TRUE(
      std::isfinite(vorlex_zero_option(kToday, kToday - 30.0, s, 0.9, curve, 0.01, 0.1, false)));
  // Negative volatility: sigma_P < 0, intrinsic.
  const double t = day_at(1);
  const double ps = vorlex_discount(0, kToday, kToday, s, curve, 0, 0);
  const double pt = vorlex_discount(0, kToday, kToday, t, curve, 0, 0);
  EXPECT_EQ(vorlex_zero_option(kToday, t, s, 0.5, curve, -0.01, 0.1, false), ps - 0.5 * pt);
  // NaN volatility: intrinsic as well; a NaN strike passes through as NaN.
  EXPECT_EQ(vorlex_zero_option(kToday, t, s, 0.5, curve, nan, 0.1, false), ps - 0.5 * pt);
  EXPECT_TRUE(std::isnan(vorlex_zero_option(kToday, t, s, nan, curve, 0.01, 0.1, true)));
  // An empty curve is a zero rate: discount factors 1.
  const PointList empty;
  EXPECT_EQ(vorlex_zero_option(kToday, t, s, 0.0, empty, 0.01, 0.1, false), 1.0);
}

// ---- The coupon-bond option over a list of cash flows -----------------------------------

// A 6-year semi-annual 5 % bond on 100, paying on whole half-years from today.
std::vector<VorlexCashFlow> bond_flows(double years, double coupon, double principal) {
  std::vector<VorlexCashFlow> flows;
  const int n = static_cast<int>(years * 2 + 0.5);
  for (int i = 1; i <= n; ++i) {
    flows.push_back({kToday + static_cast<int>(std::floor(182.5 * i + 0.5)),
                     coupon / 2 * principal + (i == n ? principal : 0.0)});
  }
  return flows;
}

double present_value_after(const std::vector<VorlexCashFlow>& flows, const PointList& curve,
                           int e) {
  double pv = 0;
  for (const VorlexCashFlow& f : flows) {
    if (f.day > e) pv += f.amount * vorlex_discount(0, kToday, kToday, f.day, curve, 0, 0);
  }
  return pv;
}

struct CouponRow {
  const char* name;
  double expiry_years, strike, sigma, a;
};

const CouponRow kCouponRows[] = {
    {"at the money", 1.0, 100.0, 0.01, 0.1},     {"in the money", 2.0, 95.0, 0.015, 0.05},
    {"out of the money", 0.5, 110.0, 0.01, 0.2}, {"a = 0", 1.5, 101.0, 0.01, 0.0},
    {"a = 0.00005", 1.5, 101.0, 0.01, 0.00005},  {"negative a", 3.0, 99.0, 0.008, -0.02},
    {"low strike", 1.0, 5.0, 0.01, 0.1},
};

TEST(VorlexCouponOption, JamshidianSumAtTheCriticalRate) {
  const PointList curve = zelt_test::curve_in_days({{0.25, 0.025}, {3, 0.04}, {10, 0.05}}, kToday);
  const std::vector<VorlexCashFlow> flows = bond_flows(6, 0.05, 100);
  for (const CouponRow& w : kCouponRows) {
    const int e = static_cast<int>(day_at(w.expiry_years));
    const VorlexRate rate = vorlex_critical_rate(flows, kToday, e, w.strike, curve, w.sigma, w.a);
    ASSERT_EQ(rate.status, kOk) << w.name;
    // The bond at the critical rate is worth the strike at expiry.
    const VorlexBondValue at = vorlex_bond_value(flows, kToday, e, rate.rate, curve, w.sigma, w.a);
    EXPECT_NEAR(at.value, w.strike, 1e-5) << w.name;
    for (bool put : {false, true}) {
      // The option is the sum of zero-bond options struck at the payments' critical values.
      double sum = 0;
      for (const VorlexCashFlow& f : flows) {
        if (f.day <= e) continue;
        const double xs = vorlex_discount(rate.rate, kToday, e, f.day, curve, w.sigma, w.a);
        sum += f.amount * vorlex_zero_option(kToday, e, f.day, xs, curve, w.sigma, w.a, put);
      }
      const RatePrice got =
          vorlex_coupon_option(kToday, e, w.strike, put, curve, w.sigma, w.a, flows);
      ASSERT_EQ(got.status, kOk) << w.name;
      EXPECT_EQ(got.value, sum) << w.name << (put ? " put" : " call");
    }
  }
}

TEST(VorlexCouponOption, PutCallParityOnTheBond) {
  // call - put = PV(payments after e) - X P(e), up to the search tolerance times P(e).
  const PointList curve = zelt_test::curve_in_days({{0.25, 0.025}, {3, 0.04}, {10, 0.05}}, kToday);
  const std::vector<VorlexCashFlow> flows = bond_flows(6, 0.05, 100);
  for (const CouponRow& w : kCouponRows) {
    const int e = static_cast<int>(day_at(w.expiry_years));
    const double pe = vorlex_discount(0, kToday, kToday, e, curve, 0, 0);
    const RatePrice call =
        vorlex_coupon_option(kToday, e, w.strike, false, curve, w.sigma, w.a, flows);
    const RatePrice put =
        vorlex_coupon_option(kToday, e, w.strike, true, curve, w.sigma, w.a, flows);
    EXPECT_NEAR(call.value - put.value, present_value_after(flows, curve, e) - w.strike * pe, 1e-9)
        << w.name;
  }
}

TEST(VorlexCouponOption, OnePaymentIsAZeroBondOption) {
  const PointList curve = zelt_test::curve_in_days({{1, 0.03}, {5, 0.045}}, kToday);
  const int e = static_cast<int>(day_at(1));
  const int s = static_cast<int>(day_at(4));
  const std::vector<VorlexCashFlow> flows = {{s, 250.0}};
  for (bool put : {false, true}) {
    const RatePrice got = vorlex_coupon_option(kToday, e, 220.0, put, curve, 0.012, 0.08, flows);
    EXPECT_NEAR(got.value,
                250.0 * vorlex_zero_option(kToday, e, s, 220.0 / 250.0, curve, 0.012, 0.08, put),
                1e-10);
  }
}

TEST(VorlexCouponOption, VolatilityZeroIsIntrinsic) {
  // sigma 0: every zero-bond option is intrinsic, and at one critical rate all of them lie on
  // the same side of their forwards, so one of call and put is exactly 0.
  const PointList curve = zelt_test::curve_in_days({{0.25, 0.025}, {3, 0.04}, {10, 0.05}}, kToday);
  const std::vector<VorlexCashFlow> flows = bond_flows(6, 0.05, 100);
  const int e = static_cast<int>(day_at(1));
  const double pe = vorlex_discount(0, kToday, kToday, e, curve, 0, 0);
  const double forward = present_value_after(flows, curve, e) / pe;
  for (double x : {forward - 3, forward + 3}) {
    const double call = vorlex_coupon_option(kToday, e, x, false, curve, 0.0, 0.1, flows).value;
    const double put = vorlex_coupon_option(kToday, e, x, true, curve, 0.0, 0.1, flows).value;
    EXPECT_NEAR(call, std::max(forward - x, 0.0) * pe, 1e-9) << x;
    EXPECT_NEAR(put, std::max(x - forward, 0.0) * pe, 1e-9) << x;
    EXPECT_EQ(std::min(call, put), 0.0) << x;
  }
}

TEST(VorlexCouponOption, PaymentOnTheExpiryDayIsExcluded) {
  const PointList curve = zelt_test::curve_in_days({{1, 0.03}, {5, 0.045}}, kToday);
  const std::vector<VorlexCashFlow> flows = bond_flows(4, 0.06, 100);
  const int e = flows[1].day;  // the second coupon day
  const std::vector<VorlexCashFlow> after(flows.begin() + 2, flows.end());
  for (bool put : {false, true}) {
    const RatePrice with = vorlex_coupon_option(kToday, e, 100.0, put, curve, 0.01, 0.1, flows);
    const RatePrice without = vorlex_coupon_option(kToday, e, 100.0, put, curve, 0.01, 0.1, after);
    EXPECT_EQ(with.status, kOk);
    EXPECT_EQ(with.value, without.value);
  }
  EXPECT_EQ(vorlex_bond_value(flows, kToday, e, 0.03, curve, 0.01, 0.1).value,
            vorlex_bond_value(after, kToday, e, 0.03, curve, 0.01, 0.1).value);
}

TEST(VorlexCouponOption, NothingToPriceIsZeroWithoutASearch) {
  // Expiry on or before today, an empty list, or no payment after the expiry: 0 and status 0,
  // whatever the strike (a search on a bond worth 0 could never meet a strike of 100).
  const PointList curve = zelt_test::curve_in_days({{1, 0.03}}, kToday);
  const std::vector<VorlexCashFlow> flows = bond_flows(2, 0.05, 100);
  const std::vector<VorlexCashFlow> none;
  const int after_last = flows.back().day + 10;
  struct Row {
    const char* name;
    int e;
    const std::vector<VorlexCashFlow>* f;
  };
  const Row rows[] = {{"expiry today", kToday, &flows},
                      {"expiry before today", kToday - 5, &flows},
                      {"empty list", kToday + 100, &none},
                      {"expiry on the last payment", flows.back().day, &flows},
                      {"expiry after the last payment", after_last, &flows}};
  for (const Row& w : rows) {
    for (bool put : {false, true}) {
      const RatePrice got = vorlex_coupon_option(kToday, w.e, 100.0, put, curve, 0.01, 0.1, *w.f);
      EXPECT_EQ(got.status, kOk) << w.name;
      EXPECT_EQ(got.value, 0.0) << w.name;
    }
  }
  const VorlexBondValue empty =
      vorlex_bond_value(none, kToday, kToday + 100, 0.03, curve, 0.01, 0.1);
  EXPECT_EQ(empty.value, 0.0);
  EXPECT_EQ(empty.slope, 0.0);
}

TEST(VorlexCouponOption, SearchThatCannotConvergeFailsCleanly) {
  const PointList curve = zelt_test::curve_in_days({{1, 0.03}, {5, 0.045}}, kToday);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<VorlexCashFlow> flows = bond_flows(4, 0.06, 100);
  const std::vector<VorlexCashFlow> zeros = {{flows[3].day, 0.0}, {flows[5].day, 0.0}};
  const int e = static_cast<int>(day_at(1));
  struct Row {
    const char* name;
    double x, sigma, a;
    const std::vector<VorlexCashFlow>* f;
  };
  const Row rows[] = {
      {"negative strike: no rate prices the bond below 0", -10.0, 0.01, 0.1, &flows},
      {"NaN strike", nan, 0.01, 0.1, &flows},
      {"infinite strike", inf, 0.01, 0.1, &flows},
      {"NaN volatility", 100.0, nan, 0.1, &flows},
      {"NaN reversion", 100.0, 0.01, nan, &flows},
      {"payments of 0 against a strike of 5: no slope", 5.0, 0.01, 0.1, &zeros},
  };
  for (const Row& w : rows) {
    const RatePrice got = vorlex_coupon_option(kToday, e, w.x, false, curve, w.sigma, w.a, *w.f);
    EXPECT_EQ(got.status, kOutOfDomain) << w.name;
    EXPECT_EQ(got.value, 0.0) << w.name;
    EXPECT_EQ(vorlex_critical_rate(*w.f, kToday, e, w.x, curve, w.sigma, w.a).status, kOutOfDomain)
        << w.name;
  }
  // Payments of 0 against a strike of 0: the bond is worth the strike at any rate.
  const RatePrice zero = vorlex_coupon_option(kToday, e, 0.0, true, curve, 0.01, 0.1, zeros);
  EXPECT_EQ(zero.status, kOk);
  EXPECT_EQ(zero.value, 0.0);
}

TEST(VorlexCouponOption, LargeBondsConvergeAtTheResolutionOfDoubles) {
  // From a principal of about 1e10 on, the absolute tolerance 1e-5 lies below the spacing
  // of the doubles near the strike; the search then settles at rounding and is accepted.
  // The option is homogeneous in the cash flows and the strike.
  const PointList curve = zelt_test::curve_in_days({{1, 0.03}, {5, 0.045}}, kToday);
  const int e = static_cast<int>(day_at(1));
  const std::vector<VorlexCashFlow> unit = bond_flows(4, 0.06, 100);
  const RatePrice base = vorlex_coupon_option(kToday, e, 100, false, curve, 0.01, 0.1, unit);
  ASSERT_EQ(base.status, kOk);
  for (double scale : {1e6, 1e11, 1e15, 1e20}) {
    const std::vector<VorlexCashFlow> flows = bond_flows(4, 0.06, 100 * scale);
    const RatePrice got =
        vorlex_coupon_option(kToday, e, 100 * scale, false, curve, 0.01, 0.1, flows);
    EXPECT_EQ(got.status, kOk) << scale;
    EXPECT_NEAR(got.value / scale, base.value, 1e-9 * base.value) << scale;
  }
  // A tiny bond converges too (the absolute tolerance is then loose, so no digits are pinned).
  const RatePrice tiny =
      vorlex_coupon_option(kToday, e, 1e-4, false, curve, 0.01, 0.1, bond_flows(4, 0.06, 1e-4));
  EXPECT_EQ(tiny.status, kOk);
  EXPECT_TRUE(std::isfinite(tiny.value));
}

}  // namespace
}  // namespace zelt

// Vorlex bond and swap options on the bond schedule, today pinned through the argument, and
// their exports end to end through the real clock.
#include "rates/vorlex_bond_option.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "export_comparison.h"
#include "frame/calendar.h"
#include "frame/status.h"
#include "rates/bond_schedule.h"
#include "rates/vorlex.h"
#include "rates/zero_curve.h"
#include "rates_test_support.h"
#include "zelt.h"

namespace {

using zelt_test::kRisingCurve;
const int kToday = zelt::to_day_number(15, 3, 2024);
constexpr double kSigma = 0.012;
constexpr double kReversion = 0.08;

struct BondTerms {
  double maturity, coupon, principal;
  int frequency;
  double expiry, strike;
};

zelt::RatePrice bond_option(const BondTerms& b, bool put, bool clean, double sigma = kSigma,
                            double a = kReversion) {
  zelt::PointList curve = zelt_test::curve_in_years(kRisingCurve);
  return zelt::vorlex_bond_option(kToday, b.maturity, b.coupon, b.principal, b.frequency, b.expiry,
                                  b.strike, sigma, a, put, clean, curve);
}

// The bond's schedule as the pricing code lays it out.
zelt::BondSchedule schedule_of(const BondTerms& b) {
  return zelt::BondSchedule(b.principal, b.coupon, zelt::bond_start_day(kToday, b.maturity),
                            zelt::years_to_day(kToday, b.maturity), b.frequency);
}

// Present value of the payments after day e, and today's discount factor to e.
double pv_after(const zelt::BondSchedule& s, int e, const zelt::PointList& curve) {
  return s.forward_value(kToday, e, curve) * zelt::discount_factor(curve, kToday, e);
}

const BondTerms kBonds[] = {
    {5.25, 0.06, 100.0, 2, 1.0, 100.0},  // expiry inside a period, stub at the start
    {10.0, 0.05, 100.0, 4, 2.5, 95.0},   // in the money
    {3.0, 0.04, 1e6, 12, 0.4, 1.01e6},   // monthly, out of the money
    {7.6, 0.07, 100.0, 1, 5.0, 0.0},     // strike 0: the call is the bond, the put nothing
};

TEST(VorlexBondOption, PutCallParityOnTheScheduleForward) {
  // call - put = PV(payments after E) - X DF(E): every zero-bond pair obeys parity and the
  // strikes at the critical rate sum to X (to the search's accuracy, times DF(E)).
  const zelt::PointList curve = zelt_test::curve_in_days(kRisingCurve, kToday);
  for (const BondTerms& b : kBonds) {
    const int e = zelt::years_to_day(kToday, b.expiry);
    const zelt::BondSchedule s = schedule_of(b);
    const zelt::RatePrice call = bond_option(b, false, false);
    const zelt::RatePrice put = bond_option(b, true, false);
    ASSERT_EQ(call.status, zelt::kOk) << b.maturity;
    ASSERT_EQ(put.status, zelt::kOk) << b.maturity;
    const double df = zelt::discount_factor(curve, kToday, e);
    const double want = pv_after(s, e, curve) - b.strike * df;
    // At strike 0 the search creeps toward an infinite rate and stops once the bond is worth
    // under 1e-5 there; otherwise Newton's last step leaves it far inside its tolerance.
    const double tol = b.strike == 0.0 ? 1e-5 * df : 1e-9 * b.principal;
    EXPECT_NEAR(call.value - put.value, want, tol) << b.maturity;
    EXPECT_GT(call.value, 0.0) << b.maturity;
    if (b.strike == 0.0) {
      EXPECT_NEAR(put.value, 0.0, 1e-12) << b.maturity;
    }
  }
}

TEST(VorlexBondOption, JamshidianSumOverTheSchedulesPeriods) {
  const zelt::PointList curve = zelt_test::curve_in_days(kRisingCurve, kToday);
  const BondTerms b = kBonds[0];
  const int e = zelt::years_to_day(kToday, b.expiry);
  const zelt::BondSchedule s = schedule_of(b);
  std::vector<zelt::VorlexCashFlow> flows;
  for (const zelt::BondPeriod& p : s.periods())
    flows.push_back({p.end_day, p.coupon + p.principal});
  const zelt::VorlexRate r =
      zelt::vorlex_critical_rate(flows, kToday, e, b.strike, curve, kSigma, kReversion);
  ASSERT_EQ(r.status, zelt::kOk);
  EXPECT_NEAR(zelt::vorlex_bond_value(flows, kToday, e, r.rate, curve, kSigma, kReversion).value,
              b.strike, 1e-5);
  double sum = 0;
  for (const zelt::BondPeriod& p : s.periods()) {
    if (p.end_day <= e) continue;
    const double xs =
        zelt::vorlex_discount(r.rate, kToday, e, p.end_day, curve, kSigma, kReversion);
    sum += (p.coupon + p.principal) *
           zelt::vorlex_zero_option(kToday, e, p.end_day, xs, curve, kSigma, kReversion, true);
  }
  EXPECT_EQ(bond_option(b, true, false).value, sum);
}

TEST(VorlexBondOption, CleanStrikeAddsTheAccruedInterestAtExpiry) {
  // 5.25 years semi-annual from an accrual start 91 days back; expiry in 110 days falls
  // inside the first full period, which runs from the stub's end to six months later.
  const BondTerms b = kBonds[0];
  const zelt::BondSchedule s = schedule_of(b);
  const double e = zelt::years_to_day(kToday, b.expiry);
  const zelt::BondPeriod* holder = nullptr;
  for (const zelt::BondPeriod& p : s.periods()) {
    if (p.start_day <= e && e < p.end_day) holder = &p;
  }
  ASSERT_NE(holder, nullptr);
  ASSERT_GT(e, holder->start_day);
  const double accrued =
      holder->coupon * (e - holder->start_day) / (holder->end_day - holder->start_day);
  EXPECT_GT(accrued, 0.0);
  for (bool put : {false, true}) {
    const BondTerms dirty{b.maturity,  b.coupon, b.principal,
                          b.frequency, b.expiry, b.strike + accrued};
    EXPECT_EQ(bond_option(b, put, true).value, bond_option(dirty, put, false).value);
    EXPECT_NE(bond_option(b, put, true).value, bond_option(b, put, false).value);
  }
}

TEST(VorlexBondOption, ExpiryOnACouponDayExcludesThatPaymentAndAccruesNothing) {
  const BondTerms base{4.0, 0.06, 100.0, 2, 0.0, 100.0};
  const zelt::BondSchedule s = schedule_of(base);
  const int coupon_day = s.periods()[2].end_day;
  // The option maturity in years whose day is that coupon day.
  const double expiry = (coupon_day - kToday) / 365.0;
  ASSERT_EQ(zelt::years_to_day(kToday, expiry), coupon_day);
  const BondTerms b{base.maturity, base.coupon, base.principal, base.frequency, expiry, 100.0};
  // Accrued interest 0: clean and dirty strikes are the same.
  EXPECT_EQ(bond_option(b, false, true).value, bond_option(b, false, false).value);
  // The coupon paid that day is in neither the search nor the sum.
  std::vector<zelt::VorlexCashFlow> after;
  for (const zelt::BondPeriod& p : s.periods()) {
    if (p.end_day > coupon_day) after.push_back({p.end_day, p.coupon + p.principal});
  }
  const zelt::PointList curve = zelt_test::curve_in_days(kRisingCurve, kToday);
  EXPECT_EQ(
      bond_option(b, true, false).value,
      zelt::vorlex_coupon_option(kToday, coupon_day, 100.0, true, curve, kSigma, kReversion, after)
          .value);
}

TEST(VorlexBondOption, VolatilityZeroIsTheIntrinsicValueOfTheForward) {
  const zelt::PointList curve = zelt_test::curve_in_days(kRisingCurve, kToday);
  const BondTerms b = kBonds[1];
  const int e = zelt::years_to_day(kToday, b.expiry);
  const double df = zelt::discount_factor(curve, kToday, e);
  const double forward = pv_after(schedule_of(b), e, curve) / df;
  for (double strike : {forward - 4, forward + 4}) {
    const BondTerms k{b.maturity, b.coupon, b.principal, b.frequency, b.expiry, strike};
    EXPECT_NEAR(bond_option(k, false, false, 0.0).value, std::max(forward - strike, 0.0) * df,
                1e-9);
    EXPECT_NEAR(bond_option(k, true, false, 0.0).value, std::max(strike - forward, 0.0) * df, 1e-9);
  }
}

// The option lays out only the periods it values (those after the expiry, and for a
// zero-coupon bond without a clean strike only the last): bit for bit the option on the whole
// schedule, for zero and signed-zero coupons, principals of either sign and 0, expiries
// before, on and after payment days and the maturity, both strikes and both kinds.
TEST(VorlexBondOption, EqualsTheOptionOnTheWholeSchedule) {
  const BondTerms rows[] = {
      {5.0, 0.0, 100.0, 1, 1.0, 80.0},    {5.3, 0.0, 100.0, 12, 2.2, 85.0},
      {5.3, -0.0, 100.0, 4, 0.3, 97.0},   {4.0, 0.0, -100.0, 2, 1.0, -80.0},
      {4.0, 0.0, 0.0, 2, 1.0, 0.0},       {4.0, 0.0, 0.0, 2, 1.0, 1.0},
      {2.0, 0.0, 100.0, 2, 1.0, 95.0},    {2.0, 0.0, 100.0, 2, 1.997, 99.9},
      {2.0, 0.0, 100.0, 2, 2.0, 95.0},    {2.0, 0.0, 100.0, 2, 3.0, 95.0},
      {5.25, 0.06, 100.0, 2, 1.0, 100.0}, {3.0, 0.04, 1e6, 12, 0.4, 1.01e6},
      {0.5, 0.0, 100.0, 1, 0.2, 98.0},    {-0.5, 0.0, 100.0, 2, 0.2, 98.0},
  };
  const zelt::PointList curve = zelt_test::curve_in_days(kRisingCurve, kToday);
  for (const BondTerms& b : rows) {
    const int e = zelt::years_to_day(kToday, b.expiry);
    const zelt::BondSchedule whole = schedule_of(b);
    for (bool clean : {false, true}) {
      for (bool put : {false, true}) {
        const double x = clean ? b.strike + whole.accrued_interest(e) : b.strike;
        const zelt::RatePrice want = zelt::settled(
            zelt::vorlex_coupon_option(kToday, e, x, put, curve, kSigma, kReversion, whole));
        const zelt::RatePrice got = bond_option(b, put, clean);
        // settled values are finite: equal doubles with equal signs are the same bits
        EXPECT_TRUE(got.status == want.status && got.value == want.value &&
                    std::signbit(got.value) == std::signbit(want.value))
            << b.maturity << "y coupon " << b.coupon << " principal " << b.principal << " expiry "
            << b.expiry << (clean ? " clean" : "") << (put ? " put" : " call") << ": " << got.status
            << " " << got.value << ", expected " << want.status << " " << want.value;
      }
    }
  }
}

TEST(VorlexBondOption, NothingToPriceAndRefusedInputs) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Row {
    const char* name;
    BondTerms b;
    int status;
  };
  const Row rows[] = {
      {"expiry today", {5.0, 0.05, 100.0, 2, 0.0, 100.0}, zelt::kOk},
      {"expiry in the past", {5.0, 0.05, 100.0, 2, -1.0, 100.0}, zelt::kOk},
      {"expiry on the maturity", {5.0, 0.05, 100.0, 2, 5.0, 100.0}, zelt::kOk},
      {"expiry after the maturity", {5.0, 0.05, 100.0, 2, 6.0, 100.0}, zelt::kOk},
      {"frequency 3", {5.0, 0.05, 100.0, 3, 1.0, 100.0}, zelt::kOutOfDomain},
      {"maturity 0", {0.0, 0.05, 100.0, 2, 1.0, 100.0}, zelt::kOk},
      {"negative strike: no critical rate", {5.0, 0.05, 100.0, 2, 1.0, -5.0}, zelt::kOutOfDomain},
      {"NaN strike", {5.0, 0.05, 100.0, 2, 1.0, nan}, zelt::kOutOfDomain},
      {"NaN expiry", {5.0, 0.05, 100.0, 2, nan, 100.0}, zelt::kOutOfDomain},
      {"infinite maturity", {inf, 0.05, 100.0, 2, 1.0, 100.0}, zelt::kOutOfDomain},
      {"expiry beyond the horizon", {5.0, 0.05, 100.0, 2, 1e6, 100.0}, zelt::kOutOfDomain},
  };
  for (const Row& w : rows) {
    for (bool put : {false, true}) {
      const zelt::RatePrice r = bond_option(w.b, put, true);
      EXPECT_EQ(r.status, w.status) << w.name;
      EXPECT_EQ(r.value, 0.0) << w.name;
    }
  }
  // NaN volatility or reversion: the search sees NaN values and stops with -9.
  EXPECT_EQ(bond_option(kBonds[0], false, false, nan).status, zelt::kOutOfDomain);
  EXPECT_EQ(bond_option(kBonds[0], false, false, kSigma, nan).status, zelt::kOutOfDomain);
}

// ---- Swap options ------------------------------------------------------------------------

zelt::RatePrice swap_option(double expiry, double maturity, double fixed, double principal,
                            int frequency, bool pay_fixed, double sigma = kSigma) {
  zelt::PointList curve = zelt_test::curve_in_years(kRisingCurve);
  return zelt::vorlex_swap_option(kToday, expiry, maturity, fixed, principal, frequency, sigma,
                                  kReversion, pay_fixed, curve);
}

TEST(VorlexSwapOption, IsTheOptionOnTheFixedLegStruckAtPrincipalPlusAccrued) {
  // The fixed leg laid out as a bond from bond_start_day of the swap's maturity, its
  // payments optioned directly at the strike principal + accrued interest at expiry.
  const zelt::PointList curve = zelt_test::curve_in_days(kRisingCurve, kToday);
  struct Row {
    double expiry, maturity, fixed;
    int frequency;
  };
  const Row rows[] = {
      {1.0, 6.0, 0.045, 2}, {0.7, 5.4, 0.05, 4}, {2.0, 12.0, 0.04, 1}, {3.0, 4.1, 0.047, 12}};
  for (const Row& w : rows) {
    const int e = zelt::years_to_day(kToday, w.expiry);
    const zelt::BondSchedule leg = schedule_of({w.maturity, w.fixed, 1e6, w.frequency, 0, 0});
    std::vector<zelt::VorlexCashFlow> flows;
    for (const zelt::BondPeriod& p : leg.periods())
      flows.push_back({p.end_day, p.coupon + p.principal});
    const double x = 1e6 + leg.accrued_interest(e);
    for (bool pay : {false, true}) {
      const zelt::RatePrice s = swap_option(w.expiry, w.maturity, w.fixed, 1e6, w.frequency, pay);
      ASSERT_EQ(s.status, zelt::kOk);
      EXPECT_EQ(
          s.value,
          zelt::vorlex_coupon_option(kToday, e, x, pay, curve, kSigma, kReversion, flows).value)
          << w.expiry << " " << w.maturity;
      EXPECT_GT(s.value, 0.0);
    }
  }
}

TEST(VorlexSwapOption, ReceiverLessPayerIsTheForwardSwap) {
  // receive - pay = PV(fixed bond after E) - (P + accrued(E)) DF(E): the forward value of
  // receiving fixed against floating, 0 at the forward par rate.
  const zelt::PointList curve = zelt_test::curve_in_days(kRisingCurve, kToday);
  const int e = zelt::years_to_day(kToday, 1.5);
  for (double fixed : {0.03, 0.05, 0.07}) {
    const BondTerms b{7.0, fixed, 100.0, 2, 1.5, 100.0};
    const zelt::BondSchedule s = schedule_of(b);
    const double want = pv_after(s, e, curve) -
                        (100.0 + s.accrued_interest(e)) * zelt::discount_factor(curve, kToday, e);
    const double got = swap_option(1.5, 7.0, fixed, 100.0, 2, false).value -
                       swap_option(1.5, 7.0, fixed, 100.0, 2, true).value;
    EXPECT_NEAR(got, want, 1e-9) << fixed;
  }
}

TEST(VorlexSwapOption, NothingToPriceAndRefusedInputs) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Row {
    const char* name;
    double expiry, maturity;
    int frequency;
    int status;
  };
  const Row rows[] = {
      {"expiry today", 0.0, 5.0, 2, zelt::kOk},
      {"expiry at the end of the swap", 5.0, 5.0, 2, zelt::kOk},
      {"frequency 0", 1.0, 5.0, 0, zelt::kOutOfDomain},
      {"NaN maturity", 1.0, nan, 2, zelt::kBadElement},
      {"expiry beyond the horizon", -2000.0, 5.0, 2, zelt::kBadElement},
  };
  for (const Row& w : rows) {
    const zelt::RatePrice r = swap_option(w.expiry, w.maturity, 0.05, 100.0, w.frequency, true);
    EXPECT_EQ(r.status, w.status) << w.name;
    EXPECT_EQ(r.value, 0.0) << w.name;
  }
}

// ---- The exports, end to end through the library and the real clock --------------------

TEST(VorlexBondOptionExport, MatchesThePricingCodeOnTheClocksDay) {
  zelt_host::HostArray curve = zelt_test::host_curve(kRisingCurve);
  const testing::AssertionResult same = zelt_test::on_one_day([&](int today) {
    double price = -1.0;
    // call_flag 2 and clean_strike_flag 2 count as unset: a put on a dirty strike.
    const int status = ZQ_VorlexBondOption(5.25, 0.06, 100.0, 2, 1.0, 100.0, kSigma, kReversion, 2,
                                           2, curve.ref(), &price);
    zelt::PointList c = zelt_test::curve_in_years(kRisingCurve);
    const zelt::RatePrice want = zelt::vorlex_bond_option(today, 5.25, 0.06, 100.0, 2, 1.0, 100.0,
                                                          kSigma, kReversion, true, false, c);
    zelt_test::ExportComparison cmp;
    cmp.status("ZQ_VorlexBondOption", status, zelt::kOk).value("put", price, want.value);
    cmp.holds("put > 0", price > 0);
    return cmp.result();
  });
  EXPECT_TRUE(same);
  double price = -1.0;
  EXPECT_EQ(ZQ_VorlexBondOption(5.0, 0.05, 100.0, 2, 1.0, 100.0, kSigma, kReversion, 1, 1, nullptr,
                                &price),
            ZQ_STATUS_NO_ARRAY);
  EXPECT_EQ(price, 0.0);
  EXPECT_EQ(ZQ_VorlexBondOption(5.0, 0.05, 100.0, 2, 1.0, 100.0, kSigma, kReversion, 1, 1,
                                curve.ref(), nullptr),
            ZQ_STATUS_DOMAIN);
}

TEST(VorlexSwapOptionExport, MatchesThePricingCodeOnTheClocksDay) {
  zelt_host::HostArray curve = zelt_test::host_curve(kRisingCurve);
  const testing::AssertionResult same = zelt_test::on_one_day([&](int today) {
    double price = -1.0;
    const int status =
        ZQ_VorlexSwapOption(1.0, 6.0, 0.045, 1e6, 2, kSigma, kReversion, 1, curve.ref(), &price);
    zelt::PointList c = zelt_test::curve_in_years(kRisingCurve);
    const zelt::RatePrice want =
        zelt::vorlex_swap_option(today, 1.0, 6.0, 0.045, 1e6, 2, kSigma, kReversion, false, c);
    zelt_test::ExportComparison cmp;
    cmp.status("ZQ_VorlexSwapOption", status, zelt::kOk).value("payer", price, want.value);
    cmp.holds("payer > 0", price > 0);
    return cmp.result();
  });
  EXPECT_TRUE(same);
  zelt_host::HostArray one_d({{3, 0}});
  double price = -1.0;
  EXPECT_EQ(
      ZQ_VorlexSwapOption(1.0, 6.0, 0.045, 1e6, 2, kSigma, kReversion, 1, one_d.ref(), &price),
      ZQ_STATUS_NOT_2D);
  EXPECT_EQ(price, 0.0);
  EXPECT_EQ(
      ZQ_VorlexSwapOption(1.0, 6.0, 0.045, 1e6, 2, kSigma, kReversion, 1, curve.ref(), nullptr),
      ZQ_STATUS_DOMAIN);
}

}  // namespace

// Bond options on the short-rate tree: convergence to the closed form, identities of the
// tree's own prices, exercise rules, and the export end to end through the real clock.
#include "tree/tree_bond_option.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "frame/calendar.h"
#include "frame/status.h"
#include "rates/bond_schedule.h"
#include "rates/rates_test_support.h"
#include "rates/vorlex_bond_option.h"
#include "rates/zero_curve.h"
#include "safearray/host_array.hpp"
#include "tree/seed_curve.h"
#include "zelt.h"

namespace {

using zelt_test::kRisingCurve;
const int kToday = zelt::to_day_number(15, 3, 2024);
constexpr double kSigma = 0.01;     // normal model: absolute, per year
constexpr double kLogSigma = 0.2;   // lognormal and table models: proportional, per year
constexpr double kReversion = 0.1;  // per year

struct Terms {
  double maturity, coupon, principal;
  int frequency;
  double expiry, strike;
};

struct Option {
  bool call = true;
  bool american = false;
  bool clean = false;
  int steps = 100;
  int model = 0;
};

zelt::PointList flat_curve() { return zelt_test::curve_in_years({{1.0, 0.05}}); }

zelt::RatePrice tree_price(const Terms& b, const Option& o, zelt::PointList curve) {
  const double sigma = o.model == 1 || o.model == 2 ? kLogSigma : kSigma;
  return zelt::tree_bond_option_price(kToday, b.maturity, b.coupon, b.principal, b.frequency,
                                      b.expiry, b.strike, o.call, o.american, o.clean, curve, sigma,
                                      kReversion, o.steps, o.model);
}

zelt::RatePrice closed_form(const Terms& b, bool call, zelt::PointList curve) {
  return zelt::vorlex_bond_option(kToday, b.maturity, b.coupon, b.principal, b.frequency, b.expiry,
                                  b.strike, kSigma, kReversion, !call, false, curve);
}

zelt::BondSchedule schedule_of(const Terms& b) {
  return zelt::BondSchedule(b.principal, b.coupon, zelt::bond_start_day(kToday, b.maturity),
                            zelt::years_to_day(kToday, b.maturity), b.frequency);
}

// Today's discount factor to the expiry, and the forward price at expiry of the payments
// after it, off the zero curve.
double expiry_discount(const Terms& b, const zelt::PointList& years) {
  zelt::PointList days = years;
  zelt::curve_to_days(days, kToday);
  return zelt::discount_factor(days, kToday, zelt::years_to_day(kToday, b.expiry));
}
double forward_price(const Terms& b, const zelt::PointList& years) {
  zelt::PointList days = years;
  zelt::curve_to_days(days, kToday);
  return schedule_of(b).forward_value(kToday, zelt::years_to_day(kToday, b.expiry), days);
}

// ---- Convergence to the closed form (normal model) -------------------------------------------

TEST(TreeBondOption, EuropeanOptionsApproachTheClosedForm) {
  // Model 0 against the closed form with the same curve, volatility and reversion. The
  // tree's variance of the short rate at expiry is slightly high, so at the money the
  // relative error settles near 1e-4 to 6e-4 rather than vanishing (it changes sign between
  // 100 and 150 steps for the zero bond); the tolerances are set from that.
  struct Case {
    const char* name;
    Terms bond;
    bool rising;  // the rising curve, else a flat 5 %
    bool call;
    int steps;
    double tolerance;  // relative
  };
  const Terms zero = {5.0, 0.0, 100.0, 2, 1.0, 100.0 * std::exp(-0.05 * 4.0)};
  const Terms coupon = {10.0, 0.05, 100.0, 2, 1.0, 0.0};
  Terms coupon_atm = coupon;
  coupon_atm.strike = forward_price(coupon, zelt_test::curve_in_years(kRisingCurve));
  const Case cases[] = {
      {"zero bond call, 50 steps", zero, false, true, 50, 2e-3},
      {"zero bond call, 100 steps", zero, false, true, 100, 5e-4},
      {"zero bond call, 200 steps", zero, false, true, 200, 5e-4},
      {"zero bond put, 200 steps", zero, false, false, 200, 5e-4},
      {"coupon bond call, 100 steps", coupon_atm, true, true, 100, 1e-3},
      {"coupon bond put, 200 steps", coupon_atm, true, false, 200, 1e-3},
  };
  for (const Case& c : cases) {
    const zelt::PointList curve = c.rising ? zelt_test::curve_in_years(kRisingCurve) : flat_curve();
    Option o;
    o.call = c.call;
    o.steps = c.steps;
    const zelt::RatePrice tree = tree_price(c.bond, o, curve);
    const zelt::RatePrice exact = closed_form(c.bond, c.call, curve);
    ASSERT_EQ(tree.status, 0) << c.name;
    ASSERT_EQ(exact.status, 0) << c.name;
    const double error = (tree.value - exact.value) / exact.value;
    EXPECT_LE(std::fabs(error), c.tolerance)
        << c.name << ": strike " << c.bond.strike << " tree " << tree.value << " closed form "
        << exact.value << " relative error " << error;
  }
}

TEST(TreeBondOption, ForwardBondConvergesCleanly) {
  // Strike 0: the call is the bond's payments after expiry, whose value off the curve the
  // tree approaches like 1/steps (2.4e-6 relative at 100 steps, half that at 200).
  const zelt::PointList years = zelt_test::curve_in_years(kRisingCurve);
  const Terms forward = {10.0, 0.05, 100.0, 2, 1.0, 0.0};
  const double exact = forward_price(forward, years) * expiry_discount(forward, years);
  Option o;
  double previous = 1.0;
  for (int steps : {50, 100, 200}) {
    o.steps = steps;
    const zelt::RatePrice tree = tree_price(forward, o, years);
    ASSERT_EQ(tree.status, 0);
    const double error = std::fabs(tree.value - exact) / exact;
    EXPECT_LE(error, 5e-4 / steps) << steps << " steps: " << tree.value << " vs " << exact;
    EXPECT_LT(error, previous) << steps;
    previous = error;
  }
}

// ---- Identities of the tree's prices -----------------------------------------------------------

TEST(TreeBondOption, PutCallParityOnTheTree) {
  // European call - put = forward (strike 0 call) - X P(E): the tree discounts the strike
  // with its own price of the expiry's zero bond, the curve's within the fit's 1e-7.
  const zelt::PointList years = zelt_test::curve_in_years(kRisingCurve);
  for (int model : {0, 1, 3}) {
    for (double strike : {85.0, 96.0, 110.0}) {
      const Terms bond = {7.0, 0.06, 100.0, 4, 1.5, strike};
      Terms forward = bond;
      forward.strike = 0.0;
      Option o;
      o.model = model;
      o.steps = 60;
      const double call = tree_price(bond, o, years).value;
      const double f = tree_price(forward, o, years).value;
      o.call = false;
      const double put = tree_price(bond, o, years).value;
      EXPECT_NEAR(call - put, f - strike * expiry_discount(bond, years), 2e-7 * strike)
          << "model " << model << " strike " << strike;
    }
  }
}

TEST(TreeBondOption, CleanStrikeIsTheDirtyStrikePlusAccruedInterest) {
  // Expiry inside a coupon period: comparing B - AI(E) with X is comparing B with X + AI(E).
  const zelt::PointList years = zelt_test::curve_in_years(kRisingCurve);
  const Terms bond = {5.25, 0.06, 100.0, 2, 1.1, 99.0};
  Terms shifted = bond;
  shifted.strike =
      bond.strike + schedule_of(bond).accrued_interest(zelt::years_to_day(kToday, bond.expiry));
  ASSERT_GT(shifted.strike, bond.strike + 0.5);
  for (bool call : {true, false}) {
    Option clean;
    clean.call = call;
    clean.clean = true;
    Option dirty = clean;
    dirty.clean = false;
    EXPECT_NEAR(tree_price(bond, clean, years).value, tree_price(shifted, dirty, years).value,
                1e-12);
  }
}

TEST(TreeBondOption, ExpiryOnACouponDay) {
  // The coupon paid on the expiry day is not part of the bond there, and the accrued
  // interest is 0, so the clean and dirty strikes give the same price.
  const zelt::PointList years = zelt_test::curve_in_years(kRisingCurve);
  Terms bond = {3.0, 0.05, 100.0, 2, 0.0, 0.0};
  const zelt::BondSchedule s = schedule_of(bond);
  const int pay_day = s.periods()[1].end_day;
  bond.expiry = (pay_day - kToday) / 365.0;
  ASSERT_EQ(zelt::years_to_day(kToday, bond.expiry), pay_day);
  const double exact = forward_price(bond, years) * expiry_discount(bond, years);
  Option o;
  const zelt::RatePrice forward = tree_price(bond, o, years);
  EXPECT_NEAR(forward.value, exact, 1e-5 * exact);  // without the coupon of pay_day
  bond.strike = 97.0;
  Option clean = o;
  clean.clean = true;
  EXPECT_EQ(tree_price(bond, o, years).value, tree_price(bond, clean, years).value);
}

TEST(TreeBondOption, OptionExpiringAfterTheBond) {
  // No payment remains at expiry: the bond is worth 0 there, the call nothing and the
  // European put the strike discounted through the tree. A frequency the schedule cannot
  // use (3) is refused with -9 and price 0, not priced as a bond that pays nothing.
  const zelt::PointList years = zelt_test::curve_in_years(kRisingCurve);
  const Terms bond = {2.0, 0.05, 100.0, 2, 3.0, 100.0};
  Option o;
  o.steps = 30;
  EXPECT_EQ(tree_price(bond, o, years).value, 0.0);
  o.call = false;
  EXPECT_NEAR(tree_price(bond, o, years).value, 100.0 * expiry_discount(bond, years), 2e-5);
  const zelt::RatePrice refused = tree_price({5.0, 0.05, 100.0, 3, 3.0, 100.0}, o, years);
  EXPECT_EQ(refused.status, zelt::kOutOfDomain);
  EXPECT_EQ(refused.value, 0.0);
}

// ---- Exercise ------------------------------------------------------------------------------

TEST(TreeBondOption, AmericanIsWorthAtLeastTheEuropean) {
  const zelt::PointList years = zelt_test::curve_in_years(kRisingCurve);
  for (int model : {0, 1}) {
    for (double strike : {90.0, 97.0, 104.0}) {
      for (bool call : {true, false}) {
        const Terms bond = {8.0, 0.055, 100.0, 2, 2.0, strike};
        Option european;
        european.model = model;
        european.call = call;
        european.steps = 40;
        Option american = european;
        american.american = true;
        const double e = tree_price(bond, european, years).value;
        const double a = tree_price(bond, american, years).value;
        EXPECT_GE(a, e) << "model " << model << " strike " << strike << " call " << call;
        EXPECT_GE(e, 0.0);
      }
    }
  }
}

// The tree ZQ_TreeBondOption builds for the bond and option.
zelt::ShortRateTree bond_tree(const Terms& b, const Option& o, zelt::PointList& days) {
  days = zelt_test::curve_in_days(kRisingCurve, kToday);
  zelt::PointList payment_days;
  schedule_of(b).add_payment_days(payment_days);
  zelt::seed_curve(days, payment_days);
  zelt::PointList reversion, volatility, table, dates;
  reversion.insert(kToday, kReversion);
  volatility.insert(kToday, kSigma);
  table.insert(0.01, 0.01);
  dates.insert(zelt::years_to_day(kToday, b.expiry), b.strike);
  if (o.american) dates.insert(kToday, b.strike);
  return zelt::ShortRateTree(o.model, o.steps, kToday, zelt::years_to_day(kToday, b.maturity),
                             dates, days, reversion, volatility, table, zelt::kOptionGrid);
}

TEST(TreeBondOption, DeepInTheMoneyAmericanPutIsExercisedToday) {
  // With three value slots the valuation records the bond (slot 1) and the exercise
  // decision (slot 2) at every node; at the root the put is worth X - B exactly, and the
  // option value is that of the one-slot valuation the export runs. At a strike of 300 the
  // interest on the strike outweighs the coupons that waiting would let the holder deliver.
  const Terms bond = {10.0, 0.05, 100.0, 2, 2.0, 300.0};
  Option o;
  o.call = false;
  o.american = true;
  o.steps = 25;
  zelt::PointList dates;
  dates.insert(zelt::years_to_day(kToday, bond.expiry), bond.strike);
  dates.insert(kToday, bond.strike);
  const zelt::BondSchedule schedule = schedule_of(bond);
  zelt::PointList days;
  const zelt::ShortRateTree tree = bond_tree(bond, o, days);
  ASSERT_EQ(tree.status(), 0);
  zelt::TreeWalker display(tree, 3, true);
  const double value =
      zelt::tree_bond_option_value(dates, true, true, schedule, display, false).value;
  EXPECT_EQ(display.kept_value(0, 0, 2), 1.0);
  EXPECT_EQ(value, 300.0 - display.kept_value(0, 0, 1));
  EXPECT_EQ(display.kept_value(0, 0, 0), value);
  // B at the root is the bond's dirty price off the curve, to the closed form's accuracy.
  EXPECT_NEAR(display.kept_value(0, 0, 1), schedule.forward_value(kToday, kToday, days), 2e-3);
  EXPECT_EQ(tree_price(bond, o, zelt_test::curve_in_years(kRisingCurve)).value, value);
  // Every node records a bond value and a decision of +1 or -1.
  for (int i = 0; i <= tree.last_date_step(); ++i) {
    for (int j = 0; j < tree.node_count(i); ++j) {
      EXPECT_GT(display.kept_value(i, j, 1), 0.0);
      EXPECT_EQ(std::fabs(display.kept_value(i, j, 2)), 1.0);
    }
  }
}

TEST(TreeBondOption, EuropeanDisplaySlotsExerciseOnlyAtExpiry) {
  const Terms bond = {6.0, 0.04, 100.0, 2, 1.0, 95.0};
  Option o;
  o.steps = 10;
  zelt::PointList dates;
  dates.insert(zelt::years_to_day(kToday, bond.expiry), bond.strike);
  zelt::PointList days;
  const zelt::ShortRateTree tree = bond_tree(bond, o, days);
  ASSERT_EQ(tree.status(), 0);
  zelt::TreeWalker display(tree, 3, true);
  const double value =
      zelt::tree_bond_option_value(dates, false, false, schedule_of(bond), display, false).value;
  EXPECT_EQ(value, tree_price(bond, o, zelt_test::curve_in_years(kRisingCurve)).value);
  int exercised = 0;
  for (int i = 0; i <= tree.last_date_step(); ++i) {
    for (int j = 0; j < tree.node_count(i); ++j) {
      if (display.kept_value(i, j, 2) == 1.0) {
        EXPECT_EQ(i, tree.last_date_step());
        ++exercised;
      }
    }
  }
  EXPECT_GT(exercised, 0);
}

// ---- Models and step counts ---------------------------------------------------------------

TEST(TreeBondOption, ModelsAndStepCounts) {
  const zelt::PointList years = zelt_test::curve_in_years(kRisingCurve);
  const Terms bond = {10.0, 0.05, 100.0, 2, 1.0, 96.0};
  Option o;
  o.steps = 80;
  const double normal = tree_price(bond, o, years).value;
  o.model = 3;  // the same lattice, its own yields at the nodes instead of the closed form's
  const double identity = tree_price(bond, o, years).value;
  EXPECT_NE(normal, identity);
  EXPECT_NEAR(identity, normal, 2e-3 * normal);
  o.model = 1;
  const double lognormal = tree_price(bond, o, years).value;
  o.model = 2;  // the table (0.01, 0.01) is the logarithm, up to the rounding of 1/s
  EXPECT_NEAR(tree_price(bond, o, years).value, lognormal, 1e-9 * lognormal);
  // One step: today, the expiry, one step after it and the far part.
  o.model = 0;
  o.steps = 1;
  const zelt::RatePrice one = tree_price(bond, o, years);
  EXPECT_EQ(one.status, 0);
  EXPECT_NEAR(one.value, normal, 0.2 * normal);
}

TEST(TreeBondOption, RejectionsGivePriceZero) {
  const zelt::PointList years = zelt_test::curve_in_years(kRisingCurve);
  const Terms bond = {10.0, 0.05, 100.0, 2, 1.0, 96.0};
  struct Case {
    const char* name;
    Terms bond;
    int steps;
    double volatility;
    int status;
  };
  Terms past = bond;
  past.expiry = -0.5;
  Terms far = bond;
  far.maturity = 1e4;
  Terms nan_expiry = bond;
  nan_expiry.expiry = std::nan("");
  const Case cases[] = {
      {"no steps", bond, 0, kSigma, zelt::kTreeNotBuilt},
      {"zero volatility", bond, 50, 0.0, zelt::kTreeNotBuilt},
      {"expiry before today", past, 50, kSigma, zelt::kTreeNotBuilt},
      {"a billion steps", bond, 1000000000, kSigma, zelt::kTreeTooLarge},
      {"maturity beyond the horizon", far, 50, kSigma, zelt::kOutOfDomain},
      {"NaN expiry", nan_expiry, 50, kSigma, zelt::kOutOfDomain},
  };
  for (const Case& c : cases) {
    zelt::PointList curve = years;
    const zelt::RatePrice r = zelt::tree_bond_option_price(
        kToday, c.bond.maturity, c.bond.coupon, c.bond.principal, c.bond.frequency, c.bond.expiry,
        c.bond.strike, true, false, false, curve, c.volatility, kReversion, c.steps, 0);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.value, 0.0) << c.name;
  }
}

// ---- The export ----------------------------------------------------------------------------

double export_price(int32_t call_flag, int32_t american_flag, int32_t clean_flag, int32_t steps,
                    int32_t* status) {
  zelt_host::HostArray curve = zelt_test::host_curve(kRisingCurve);
  double price = -1.0;
  *status = ZQ_TreeBondOption(5.5, 0.05, 100.0, 2, 1.25, 99.0, call_flag, american_flag, clean_flag,
                              curve.ref(), kSigma, kReversion, steps, 0, &price);
  return price;
}

TEST(TreeBondOptionExport, MatchesThePricingCodeAndReadsFlagsAsOneOrNot) {
  struct Prices {
    double call, put, put_2, american, american_2, clean, clean_2, code;
  };
  const Prices p = zelt_test::on_one_day([](int today) {
    int32_t s = 0;
    Prices r{};
    r.call = export_price(1, 0, 0, 40, &s);
    EXPECT_EQ(s, 0);
    r.put = export_price(0, 0, 0, 40, &s);
    r.put_2 = export_price(2, 0, 0, 40, &s);
    r.american = export_price(1, 1, 0, 40, &s);
    r.american_2 = export_price(1, 2, 0, 40, &s);
    r.clean = export_price(1, 0, 1, 40, &s);
    r.clean_2 = export_price(1, 0, 2, 40, &s);
    zelt::PointList curve = zelt_test::curve_in_years(kRisingCurve);
    r.code = zelt::tree_bond_option_price(today, 5.5, 0.05, 100.0, 2, 1.25, 99.0, true, false,
                                          false, curve, kSigma, kReversion, 40, 0)
                 .value;
    return r;
  });
  EXPECT_EQ(p.call, p.code);
  EXPECT_GT(p.call, 0.0);
  EXPECT_EQ(p.put_2, p.put);  // call_flag 2 prices a put
  EXPECT_NE(p.put, p.call);
  EXPECT_EQ(p.american_2, p.call);  // american_flag 2 is European
  EXPECT_GT(p.american, p.call);
  EXPECT_EQ(p.clean_2, p.call);  // clean_strike_flag 2 is the dirty strike
  EXPECT_NE(p.clean, p.call);
}

TEST(TreeBondOptionExport, Statuses) {
  zelt_host::HostArray curve = zelt_test::host_curve(kRisingCurve);
  EXPECT_EQ(ZQ_TreeBondOption(5.5, 0.05, 100.0, 2, 1.25, 99.0, 1, 0, 0, curve.ref(), kSigma,
                              kReversion, 40, 0, nullptr),
            zelt::kOutOfDomain);
  double price = -1.0;
  EXPECT_EQ(ZQ_TreeBondOption(5.5, 0.05, 100.0, 2, 1.25, 99.0, 1, 0, 0, nullptr, kSigma, kReversion,
                              40, 0, &price),
            zelt::kNoArray);
  EXPECT_EQ(price, 0.0);
  int32_t status = 0;
  price = export_price(1, 0, 0, 0, &status);
  EXPECT_EQ(status, zelt::kTreeNotBuilt);
  EXPECT_EQ(price, 0.0);
  price = export_price(1, 0, 0, 2000000000, &status);
  EXPECT_EQ(status, zelt::kTreeTooLarge);
  EXPECT_EQ(price, 0.0);
}

}  // namespace

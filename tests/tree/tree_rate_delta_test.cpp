// Rate gaps at the first step of the bond-option and cap trees: the node spacing of the
// normal model, the ratio of the lognormal and table models, the gap of ZQ_TreeBondOption's
// own tree, the degenerate trees without a step 1, and the exports.
#include "tree/tree_rate_delta.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "frame/calendar.h"
#include "frame/status.h"
#include "rates/bond_schedule.h"
#include "rates/rates_test_support.h"
#include "tree/seed_curve.h"
#include "zelt.h"

namespace zelt {
namespace {

using zelt_test::curve_in_days;
using zelt_test::curve_in_years;
using zelt_test::kRisingCurve;

const int kToday = to_day_number(22, 12, 2026);

// The first step's length L_0 is a difference of day numbers held as doubles near 2.46e6,
// whose spacing is 4.7e-10 days: the gap volatility*sqrt(3*L_0/365) matches the nominal
// step length to half that over L_0, halved again by the square root (3e-11 relative for
// L_0 = 3.65 days). The same holds for the ratio exp(dx_1) - 1 of models 1 and 2.
constexpr double kDayRounding = 5e-11;

// Reference values: model 0 gives the node spacing volatility*sqrt(3 h/365) with
// h = (expiry - today)/steps, whatever the reversion and the curve (0.01*sqrt(0.03) =
// 0.0017320508 for a year and 100 steps).
TEST(BondTreeRateDelta, NormalModelGivesTheNodeSpacing) {
  struct Row {
    double volatility, option_maturity, reversion;
    int steps;
    double bond_maturity;
  };
  const Row rows[] = {{0.01, 1.0, 0.1, 100, 5.0},
                      {0.01, 1.0, 0.0, 100, 5.0},
                      {0.02, 0.5, 0.05, 7, 10.0},
                      {0.005, 2.0, 0.3, 40, 3.0},
                      {0.01, 1.0, 0.1, 1, 1.0}};
  for (const Row& r : rows) {
    PointList curve = curve_in_years(kRisingCurve);
    const RatePrice d = bond_tree_rate_delta(kToday, r.bond_maturity, r.option_maturity,
                                             r.volatility, r.reversion, r.steps, 0, curve);
    ASSERT_EQ(d.status, kOk);
    const double h = (years_to_day(kToday, r.option_maturity) - kToday) / double(r.steps);
    const double expected = r.volatility * std::sqrt(3 * h / 365);
    EXPECT_NEAR(d.value / expected - 1, 0.0, kDayRounding)
        << "volatility " << r.volatility << ", expiry " << r.option_maturity << ", steps "
        << r.steps << ": got " << d.value << ", expected " << expected;
  }
  PointList curve = curve_in_years(kRisingCurve);
  EXPECT_NEAR(bond_tree_rate_delta(kToday, 5.0, 1.0, 0.01, 0.1, 100, 0, curve).value,
              0.0017320508075688772, 1e-13);
}

// The tree ZQ_TreeBondOption builds for the same inputs (its curve seeded with the bond's
// days, its dates carrying the strike) has the same gap at step 1: steps 0 and 1 of an
// option grid do not depend on the curve's points, and seeding leaves the curve's values.
// In models 1 and 2 the gap over the middle rate is exp(dx_1) - 1, with
// dx_1 = (volatility/sqrt(365))*sqrt(3 h), whatever the curve.
TEST(BondTreeRateDelta, IsTheStepOneGapOfTheBondOptionTree) {
  for (int model : {0, 1, 2, 3}) {
    const double volatility = (model == 1 || model == 2) ? 0.2 : 0.01;
    const double bond_maturity = 5.25;
    PointList curve = curve_in_days(kRisingCurve, kToday);
    const BondSchedule bond(100.0, 0.05, bond_start_day(kToday, bond_maturity),
                            years_to_day(kToday, bond_maturity), 2);
    PointList days;
    bond.add_payment_days(days);
    ASSERT_EQ(seed_curve(curve, days), 0);
    PointList reversion, vol, table, dates;
    reversion.insert(kToday, 0.1);
    vol.insert(kToday, volatility);
    table.insert(0.01, 0.01);
    const int expiry = years_to_day(kToday, 1.0);
    dates.insert(expiry, 98.0);
    dates.insert(kToday, 98.0);  // the American variant's second date changes nothing here
    const ShortRateTree tree(model, 50, kToday, years_to_day(kToday, bond_maturity), dates,
                             curve, reversion, vol, table, kOptionGrid);
    ASSERT_EQ(tree.status(), kOk);

    PointList raw = curve_in_years(kRisingCurve);
    const RatePrice d =
        bond_tree_rate_delta(kToday, bond_maturity, 1.0, volatility, 0.1, 50, model, raw);
    ASSERT_EQ(d.status, kOk);
    const double gap = tree.rate(1, 2) - tree.rate(1, 1);
    EXPECT_NEAR(d.value, gap, 1e-15 * std::fabs(gap) + 1e-17) << "model " << model;
    if (model == 1 || model == 2) {
      const double dx = volatility / std::sqrt(365.0) * std::sqrt(3 * (expiry - kToday) / 50.0);
      EXPECT_NEAR((d.value / tree.rate(1, 1)) / std::expm1(dx) - 1, 0.0, kDayRounding)
          << "model " << model;
    }
  }
}

// Model 0 on the cap's product grid: with the only curve point ten years out, the first
// reset lies 183 days away (cap_start 0.5) and 20 steps a year cut that gap into 11 steps
// of 183/11 days.
TEST(CapTreeRateDelta, NormalModelGivesTheSpacingOfTheFirstFilledStep) {
  for (int model : {0, 1}) {
    const double volatility = model == 0 ? 0.01 : 0.2;
    PointList curve = curve_in_years({{10.0, 0.04}});
    const RatePrice d = cap_tree_rate_delta(kToday, 0.5, 2.0, 2, volatility, 0.1, 40, model, curve);
    ASSERT_EQ(d.status, kOk);
    const double h = 183.0 / 11.0;
    if (model == 0) {
      const double expected = volatility * std::sqrt(3 * h / 365);
      EXPECT_NEAR(d.value / expected - 1, 0.0, kDayRounding);
    } else {
      // The lognormal gap is r(exp(dx_1) - 1) with r near the curve's 4 %.
      const double ratio = std::expm1(volatility / std::sqrt(365.0) * std::sqrt(3 * h));
      EXPECT_NEAR(d.value / ratio, 0.04, 0.002);
    }
  }
  // steps 100 over 2 years is 50 a year, bounded to 20: the same tree.
  PointList a = curve_in_years({{10.0, 0.04}});
  PointList b = curve_in_years({{10.0, 0.04}});
  EXPECT_EQ(cap_tree_rate_delta(kToday, 0.5, 2.0, 2, 0.01, 0.1, 100, 0, a).value,
            cap_tree_rate_delta(kToday, 0.5, 2.0, 2, 0.01, 0.1, 40, 0, b).value);
}

// Trees without a step 1 and inputs that build none.
TEST(TreeRateDelta, StatusesAndTreesWithoutAStepOne) {
  struct BondRow {
    const char* what;
    double bond_maturity, option_maturity, volatility;
    int steps;
    int status;
  };
  const BondRow bond_rows[] = {
      {"expiry today: the last date is step 0", 5.0, 0.0, 0.01, 10, kOutOfDomain},
      {"expiry before today", 5.0, -1.0, 0.01, 10, kBadBounds},
      {"steps 0", 5.0, 1.0, 0.01, 0, kBadBounds},
      {"volatility 0", 5.0, 1.0, 0.0, 10, kBadBounds},
      {"steps INT_MAX", 5.0, 1.0, 0.01, INT_MAX, kOutOfDomain},
      {"NaN expiry", 5.0, std::nan(""), 0.01, 10, kOutOfDomain},
      {"infinite bond maturity", INFINITY, 1.0, 0.01, 10, kOutOfDomain},
  };
  for (const BondRow& r : bond_rows) {
    PointList curve = curve_in_years(kRisingCurve);
    const RatePrice d = bond_tree_rate_delta(kToday, r.bond_maturity, r.option_maturity,
                                             r.volatility, 0.1, r.steps, 0, curve);
    EXPECT_EQ(d.status, r.status) << r.what;
    EXPECT_EQ(d.value, 0.0) << r.what;
  }
  struct CapRow {
    const char* what;
    double cap_start, cap_maturity;
    int frequency;
    double volatility;
    int status;
  };
  const CapRow cap_rows[] = {
      {"one caplet, resetting today", 0.0, 0.25, 4, 0.01, kOutOfDomain},
      {"every reset before today", -1.0, 0.1, 4, 0.01, kOutOfDomain},
      {"frequency 3", 0.5, 2.0, 3, 0.01, kBadCapSchedule},
      {"maturity before start", 2.0, 1.0, 4, 0.01, kBadCapSchedule},
      {"NaN start", std::nan(""), 2.0, 4, 0.01, kBadCapSchedule},
      {"volatility 0", 0.5, 2.0, 4, 0.0, kBadBounds},
  };
  for (const CapRow& r : cap_rows) {
    PointList curve = curve_in_years(kRisingCurve);
    const RatePrice d = cap_tree_rate_delta(kToday, r.cap_start, r.cap_maturity, r.frequency,
                                            r.volatility, 0.1, 40, 0, curve);
    EXPECT_EQ(d.status, r.status) << r.what;
    EXPECT_EQ(d.value, 0.0) << r.what;
  }
}

TEST(TreeRateDeltaExports, MatchThePricingEntriesAndReportTheReader) {
  zelt_host::HostArray curve = zelt_test::host_curve(kRisingCurve);
  const auto got = zelt_test::on_one_day([&](int today) {
    double bond = -1.0, cap = -1.0;
    const int bond_status = ZQ_BondTreeRateDelta(5.0, 1.0, curve.ref(), 0.2, 0.1, 30, 1, &bond);
    const int cap_status = ZQ_CapTreeRateDelta(0.25, 3.0, 4, curve.ref(), 0.01, 0.1, 60, 0, &cap);
    PointList a = curve_in_years(kRisingCurve);
    PointList b = curve_in_years(kRisingCurve);
    return std::vector<double>{double(bond_status),
                               bond,
                               bond_tree_rate_delta(today, 5.0, 1.0, 0.2, 0.1, 30, 1, a).value,
                               double(cap_status),
                               cap,
                               cap_tree_rate_delta(today, 0.25, 3.0, 4, 0.01, 0.1, 60, 0, b).value};
  });
  EXPECT_EQ(got[0], kOk);
  EXPECT_EQ(got[1], got[2]);
  EXPECT_GT(got[1], 0.0);
  EXPECT_EQ(got[3], kOk);
  EXPECT_EQ(got[4], got[5]);
  EXPECT_GT(got[4], 0.0);

  double delta = -1.0;
  EXPECT_EQ(ZQ_BondTreeRateDelta(5.0, 1.0, nullptr, 0.01, 0.1, 30, 0, &delta), kNoArray);
  EXPECT_EQ(delta, 0.0);
  delta = -1.0;
  EXPECT_EQ(ZQ_CapTreeRateDelta(0.25, 3.0, 4, nullptr, 0.01, 0.1, 60, 0, &delta), kNoArray);
  EXPECT_EQ(delta, 0.0);
  delta = -1.0;
  EXPECT_EQ(ZQ_BondTreeRateDelta(5.0, 0.0, curve.ref(), 0.01, 0.1, 30, 0, &delta), kOutOfDomain);
  EXPECT_EQ(delta, 0.0);
  EXPECT_EQ(ZQ_BondTreeRateDelta(5.0, 1.0, curve.ref(), 0.01, 0.1, 30, 0, nullptr), kOutOfDomain);
  EXPECT_EQ(ZQ_CapTreeRateDelta(0.25, 3.0, 4, curve.ref(), 0.01, 0.1, 60, 0, nullptr),
            kOutOfDomain);
}

}  // namespace
}  // namespace zelt

// Caps and floors on the short-rate tree: the steps-per-year conversion, cap - floor
// parity, the caplets at and before today, convergence of the normal model to the closed
// form, the statuses, and the export as a host calls it.
#include "tree/tree_cap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "frame/calendar.h"
#include "frame/status.h"
#include "rates/cap_schedule.h"
#include "rates/rates_test_support.h"
#include "rates/vorlex_cap.h"
#include "zelt.h"

namespace zelt {
namespace {

using zelt_test::curve_in_days;
using zelt_test::curve_in_years;
using zelt_test::kRisingCurve;

const int kToday = to_day_number(22, 12, 2026);

// A 5-year quarterly cap at 4.5 % on principal 100, 100 steps over its life (20 a year).
struct CapCase {
  double cap_start = 0.0;
  double cap_maturity = 5.0;
  double cap_rate = 0.045;
  int frequency = 4;
  double volatility = 0.01;
  double reversion = 0.1;
  int steps = 100;
  int model = 0;
};

RatePrice price(const CapCase& c, bool floor) {
  PointList curve = curve_in_years(kRisingCurve);
  return tree_cap_price(kToday, c.cap_start, c.cap_maturity, c.cap_rate, 100.0, c.frequency, floor,
                        c.volatility, c.reversion, c.steps, c.model, curve);
}

// The payer strip of forward-rate agreements today: the caplets' payoff values on today's
// curve, over the caplets that reset today or later.
double forward_strip(const CapCase& c) {
  const PointList curve = curve_in_days(kRisingCurve, kToday);
  const CapSchedule cap(100.0, c.cap_rate, years_to_day(kToday, c.cap_start),
                        years_to_day(kToday, c.cap_maturity), c.frequency, 0.0);
  double strip = 0.0;
  for (int i = 0; i < cap.count(); ++i) {
    if (cap.caplets()[static_cast<size_t>(i)].start_day >= kToday) {
      strip += cap.caplet_payoff_value(i, kToday, curve);
    }
  }
  return strip;
}

struct StepsCase {
  int steps;
  double cap_maturity;
  int expected;
  const char* why;
};

// Reference values: n = trunc(steps / cap_maturity + 0.5) bounded to 1 ... 20.
TEST(CapStepsPerYear, ConversionTable) {
  const double inf = std::numeric_limits<double>::infinity();
  const StepsCase cases[] = {
      {100, 2.0, 20, "50 is cut to 20"},
      {10, 3.0, 3, "trunc(3.333 + 0.5)"},
      {1, 5.0, 1, "trunc(0.7) = 0 is raised to 1"},
      {37, 2.0, 19, "18.5 + 0.5 = 19 exactly"},
      {39, 2.0, 20, "19.5 + 0.5 = 20 exactly"},
      {41, 2.0, 20, "21 is cut to 20"},
      {8, 5.0, 2, "trunc(2.1)"},
      {1, 2.0, 1, "0.5 + 0.5 = 1 exactly"},
      {0, 5.0, 1, "no steps is raised to 1"},
      {-100, 2.0, 1, "a negative count is raised to 1"},
      {12, -1.0, 1, "a negative maturity gives a negative quotient"},
      {5, 0.0, 20, "+infinity is bounded directly"},
      {-5, 0.0, 1, "-infinity is bounded directly"},
      {0, 0.0, 1, "0/0 is NaN, bounded below"},
      {3, 1e-12, 20, "3e12 lies beyond the int range"},
      {-3, 1e-12, 1, "-3e12 lies beyond the int range"},
      {std::numeric_limits<int>::max(), 1e-300, 20, "overflows to +infinity"},
      {12, inf, 1, "an infinite maturity gives 0 + 0.5"},
      {12, std::nan(""), 1, "a NaN maturity"},
  };
  for (const StepsCase& c : cases) {
    EXPECT_EQ(cap_steps_per_year(c.steps, c.cap_maturity), c.expected)
        << "steps " << c.steps << ", cap_maturity " << c.cap_maturity << ": " << c.why;
  }
}

// Identity: max(e, 0) - max(-e, 0) = e at every reset node, so cap - floor is the tree's
// expectation of the strip of caplet payoffs. In models 1 to 3 the node curves are the
// tree's own zero-bond prices and the expectation is today's curve as fitted, to about
// 1e-13 of the principal; in model 0 the closed-form node yields meet it only to the tree's
// discretisation, about 1e-5 of the cap's value. A cap starting today includes its first
// caplet, valued at the root; one that started before today leaves out the caplet already
// running (its reset is no grid date).
TEST(TreeCap, CapLessFloorIsTheStripOfForwardPayoffs) {
  struct Row {
    int model;
    double cap_start;
    double cap_rate;
    double tolerance;  // absolute, principal 100
  };
  const Row rows[] = {{0, 0.0, 0.045, 2e-4},   {0, 0.5, 0.03, 2e-4},   {1, 0.0, 0.045, 1e-10},
                      {2, 0.0, 0.045, 1e-10},  {3, 0.0, 0.045, 1e-11}, {3, 0.5, 0.06, 1e-11},
                      {3, -0.1, 0.045, 1e-11}, {1, -0.1, 0.045, 1e-10}};
  for (const Row& row : rows) {
    CapCase c;
    c.model = row.model;
    c.cap_start = row.cap_start;
    c.cap_rate = row.cap_rate;
    if (row.model == 1 || row.model == 2) c.volatility = 0.2;  // proportional
    const RatePrice cap = price(c, false);
    const RatePrice floor = price(c, true);
    ASSERT_EQ(cap.status, kOk);
    ASSERT_EQ(floor.status, kOk);
    EXPECT_NEAR(cap.value - floor.value, forward_strip(c), row.tolerance)
        << "model " << row.model << ", start " << row.cap_start << ", rate " << row.cap_rate
        << ": cap " << cap.value << ", floor " << floor.value;
  }
}

// The first caplet of a cap starting today is part of the price: at a cap rate of 0 every
// caplet is certainly exercised, so the cap is the whole strip, first caplet included, and
// the floor is worth nothing.
TEST(TreeCap, CapStartingTodayIncludesItsFirstCaplet) {
  // The lognormal model keeps every rate, hence every forward rate, above 0.
  CapCase c;
  c.cap_rate = 0.0;
  c.model = 1;
  c.volatility = 0.2;
  const PointList curve = curve_in_days(kRisingCurve, kToday);
  const CapSchedule cap(100.0, 0.0, kToday, years_to_day(kToday, 5.0), 4, 0.0);
  ASSERT_EQ(cap.caplets()[0].start_day, kToday);
  const double first = cap.caplet_payoff_value(0, kToday, curve);
  ASSERT_GT(first, 0.5);
  const RatePrice with_first = price(c, false);
  ASSERT_EQ(with_first.status, kOk);
  EXPECT_NEAR(with_first.value, forward_strip(c), 1e-10);
  EXPECT_EQ(price(c, true).value, 0.0);
  // Started 0.1 years ago the cap has the same caplets, the first merged with the stub
  // before it and already running: its reset is no grid date and it drops out.
  c.cap_start = -0.1;
  const RatePrice without_first = price(c, false);
  ASSERT_EQ(without_first.status, kOk);
  EXPECT_NEAR(with_first.value - without_first.value, first, 1e-10);
}

// Convergence: the normal model's tree (20 steps a year, the most the conversion allows)
// against the closed form of Jamshidian (1989) caplet by caplet (ZQ_VorlexCap's pricing,
// which leaves out a caplet resetting today, so the cap starts later). With little
// reversion the tree's steps of up to 18.25 days at the resets bend the rate's
// distribution little: the errors seen are 0.8e-3 to 3.5e-3 on principal 100, the same for
// the cap and the floor of a strike (parity holds far closer). Reversion 0.1 leaves about
// 1e-2: the step after a reset is taken at the short rate's volatility.
TEST(TreeCap, NormalModelConvergesToTheClosedForm) {
  for (double cap_rate : {0.035, 0.045, 0.06}) {
    CapCase c;
    c.cap_start = 0.25;
    c.cap_rate = cap_rate;
    c.reversion = 0.01;
    for (bool floor : {false, true}) {
      PointList curve = curve_in_years(kRisingCurve);
      const RatePrice closed = vorlex_cap(kToday, c.cap_start, c.cap_maturity, cap_rate, 100.0, 4,
                                          c.volatility, c.reversion, floor, curve);
      const RatePrice tree = price(c, floor);
      ASSERT_EQ(closed.status, kOk);
      ASSERT_EQ(tree.status, kOk);
      EXPECT_NEAR(tree.value, closed.value, 5e-3)
          << "rate " << cap_rate << (floor ? " floor" : " cap") << ": tree " << tree.value
          << ", closed form " << closed.value;
    }
  }
}

TEST(TreeCap, Statuses) {
  struct Row {
    const char* what;
    CapCase c;
    int status;
  };
  std::vector<Row> rows;
  auto row = [&rows](const char* what, int status, auto change) {
    CapCase c;
    change(c);
    rows.push_back({what, c, status});
  };
  row("frequency 3", kBadCapSchedule, [](CapCase& c) { c.frequency = 3; });
  row("maturity before start", kBadCapSchedule, [](CapCase& c) { c.cap_start = 6.0; });
  row("a cap shorter than half a period", kBadCapSchedule,
      [](CapCase& c) { c.cap_maturity = 0.1; });
  row("NaN maturity", kBadCapSchedule, [](CapCase& c) { c.cap_maturity = std::nan(""); });
  row("infinite start", kBadCapSchedule, [](CapCase& c) { c.cap_start = -INFINITY; });
  row("volatility 0", kBadBounds, [](CapCase& c) { c.volatility = 0.0; });
  row("negative volatility", kBadBounds, [](CapCase& c) { c.volatility = -0.01; });
  row("reversion 400 per year", kBadBounds, [](CapCase& c) { c.reversion = 400.0; });
  row("a 999-year cap at 20 steps a year", kOutOfDomain, [](CapCase& c) {
    c.cap_maturity = 999.0;
    c.steps = 100000;
  });
  for (const Row& r : rows) {
    const RatePrice p = price(r.c, false);
    EXPECT_EQ(p.status, r.status) << r.what;
    EXPECT_EQ(p.value, 0.0) << r.what;
  }
  // A huge or absurd step count is bounded, not refused: 20 or 1 steps a year.
  CapCase many;
  many.steps = std::numeric_limits<int>::max();
  CapCase twenty;
  EXPECT_EQ(price(many, false).value, price(twenty, false).value);
  CapCase none;
  none.steps = -7;
  CapCase one;
  one.steps = 5;
  EXPECT_EQ(price(none, false).value, price(one, false).value);
  EXPECT_GT(price(one, false).value, 0.0);
}

// The export: cap_flag 0 is a floor and every other value a cap; the reader's statuses; the
// same price as the pricing entry on the clock's day.
TEST(TreeCapExport, FlagComparedWithZeroAndTheReader) {
  zelt_host::HostArray curve = zelt_test::host_curve(kRisingCurve);
  for (int flag : {0, 1, 2, -1}) {
    const auto got = zelt_test::on_one_day([&](int today) {
      double value = -1.0;
      const int status =
          ZQ_TreeCap(0.25, 5.0, 0.045, 100.0, 4, flag, curve.ref(), 0.01, 0.1, 100, 0, &value);
      PointList c = curve_in_years(kRisingCurve);
      const RatePrice expected =
          tree_cap_price(today, 0.25, 5.0, 0.045, 100.0, 4, flag == 0, 0.01, 0.1, 100, 0, c);
      return std::vector<double>{static_cast<double>(status), value, expected.value};
    });
    EXPECT_EQ(got[0], kOk) << "flag " << flag;
    EXPECT_EQ(got[1], got[2]) << "flag " << flag;
  }
  double value = -1.0;
  EXPECT_EQ(ZQ_TreeCap(0.25, 5.0, 0.045, 100.0, 4, 1, nullptr, 0.01, 0.1, 100, 0, &value),
            kNoArray);
  EXPECT_EQ(value, 0.0);
  value = -1.0;
  EXPECT_EQ(ZQ_TreeCap(0.25, 5.0, 0.045, 100.0, 5, 1, curve.ref(), 0.01, 0.1, 100, 0, &value),
            kBadCapSchedule);
  EXPECT_EQ(value, 0.0);
  EXPECT_EQ(ZQ_TreeCap(0.25, 5.0, 0.045, 100.0, 4, 1, curve.ref(), 0.01, 0.1, 100, 0, nullptr),
            kOutOfDomain);
}

}  // namespace
}  // namespace zelt

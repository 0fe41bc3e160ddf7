// Swap options on the short-rate tree: parity and the limits far in and out of the money,
// convergence of the normal model to the closed form on the same cash flows, the statuses,
// and the export as a host calls it.
#include "tree/tree_swap_option.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "frame/calendar.h"
#include "frame/status.h"
#include "rates/rates_test_support.h"
#include "rates/swap_schedule.h"
#include "rates/vorlex.h"
#include "zelt.h"

namespace zelt {
namespace {

using zelt_test::curve_in_days;
using zelt_test::curve_in_years;
using zelt_test::kRisingCurve;

const int kToday = to_day_number(22, 12, 2026);

// The swap option of the pricing entry on the rising curve: a 1-year option on a 5-year
// semiannual swap (swap_maturity 6 years from today), principal 100.
struct SwapOptionCase {
  double option_maturity = 1.0;
  double swap_maturity = 6.0;
  double fixed_rate = 0.045;
  int frequency = 2;
  double volatility = 0.01;
  double reversion = 0.1;
  int steps = 12;
  int model = 0;
};

RatePrice price(const SwapOptionCase& c, bool receive_fixed) {
  PointList curve = curve_in_years(kRisingCurve);
  return tree_swap_option_price(kToday, c.option_maturity, c.swap_maturity, c.fixed_rate, 100.0,
                                c.frequency, receive_fixed, c.volatility, c.reversion, c.steps,
                                c.model, curve);
}

// The forward swap's value today to the receiver of fixed, on today's curve: the value of
// both legs from the expiry on, discounted to today.
double forward_swap_value(const SwapOptionCase& c) {
  const PointList curve = curve_in_days(kRisingCurve, kToday);
  const int expiry = years_to_day(kToday, c.option_maturity);
  const SwapSchedule swap(100.0, c.fixed_rate, 0.0, expiry, years_to_day(kToday, c.swap_maturity),
                          c.frequency, c.frequency);
  return swap.swap_value(kToday, expiry, curve);
}

// Identity: max(V, 0) - max(-V, 0) = V at every expiry node, so the receiver less the payer
// option is the tree's expectation of the swap's value. In models 1 to 3 the node curves
// are the tree's own zero-bond prices, whose expectation is today's discount factor as
// fitted (Newton's last update leaves far less than its 1e-7 stopping test); in model 0
// they are the closed-form yields, which the tree's expectation meets only to the tree's
// discretisation, about 1e-5 of the principal here (1.2e-3 on 100).
TEST(TreeSwapOption, ReceiverLessPayerIsTheForwardSwap) {
  struct Row {
    int model;
    double fixed_rate;
    double tolerance;  // absolute, principal 100
  };
  const Row rows[] = {{0, 0.045, 2e-3},  {0, 0.06, 2e-3},   {1, 0.045, 1e-10},
                      {2, 0.045, 1e-10}, {3, 0.045, 1e-10}, {1, 0.03, 1e-10}};
  for (const Row& row : rows) {
    SwapOptionCase c;
    c.model = row.model;
    c.fixed_rate = row.fixed_rate;
    if (row.model == 1 || row.model == 2) c.volatility = 0.2;  // proportional
    const RatePrice receiver = price(c, true);
    const RatePrice payer = price(c, false);
    ASSERT_EQ(receiver.status, kOk);
    ASSERT_EQ(payer.status, kOk);
    const double expected = forward_swap_value(c);
    EXPECT_NEAR(receiver.value - payer.value, expected, row.tolerance)
        << "model " << row.model << ", fixed rate " << row.fixed_rate << ": receiver "
        << receiver.value << ", payer " << payer.value;
    EXPECT_GT(receiver.value, 0.0);
    EXPECT_GT(payer.value, 0.0);
  }
}

// Far in the money (fixed 10 % against a forward swap rate near 4.8 %, five standard
// deviations of the rate at expiry away) the receiver's option is the forward swap itself
// and the payer's is worthless.
TEST(TreeSwapOption, FarInAndOutOfTheMoney) {
  for (int model : {0, 1, 3}) {
    SwapOptionCase c;
    c.fixed_rate = 0.10;
    c.model = model;
    if (model == 1) c.volatility = 0.2;
    const double swap = forward_swap_value(c);
    const RatePrice receiver = price(c, true);
    const RatePrice payer = price(c, false);
    ASSERT_EQ(receiver.status, kOk);
    ASSERT_EQ(payer.status, kOk);
    EXPECT_NEAR(receiver.value, swap, 2e-4 * swap) << "model " << model;
    EXPECT_LT(payer.value, 1e-4) << "model " << model;
  }
}

// Convergence: the normal model's tree against the closed form of Jamshidian (1989) for the
// same swap, a call struck at par on the bond paying the fixed leg's cash flows and the
// principal (rates/vorlex.h). With little reversion the tree's long step after the expiry
// (up to 45.625 days) hardly bends the rate's distribution there, and the error falls to a
// few 1e-4; the table's tolerances hold the errors seen with some room.
TEST(TreeSwapOption, NormalModelConvergesToTheClosedForm) {
  SwapOptionCase c;
  c.reversion = 0.01;
  const PointList curve = curve_in_days(kRisingCurve, kToday);
  const int expiry = years_to_day(kToday, c.option_maturity);
  const SwapSchedule swap(100.0, c.fixed_rate, 0.0, expiry, years_to_day(kToday, c.swap_maturity),
                          c.frequency, c.frequency);
  std::vector<VorlexCashFlow> flows;
  for (const FixedPeriod& p : swap.fixed_periods())
    flows.push_back({p.end_day, p.amount * p.accrual});
  flows.back().amount += 100.0;
  const RatePrice closed =
      vorlex_coupon_option(kToday, expiry, 100.0, false, curve, c.volatility, c.reversion, flows);
  ASSERT_EQ(closed.status, kOk);
  struct Row {
    int steps;
    double relative_tolerance;
  };
  for (const Row row : {Row{12, 5e-3}, Row{50, 8e-3}, Row{200, 2e-3}}) {
    c.steps = row.steps;
    const RatePrice tree = price(c, true);
    ASSERT_EQ(tree.status, kOk);
    EXPECT_NEAR(tree.value / closed.value - 1, 0.0, row.relative_tolerance)
        << "steps " << row.steps << ": tree " << tree.value << ", closed form " << closed.value;
  }
}

// An American option is worth at least the European one, and exercise is tested at every
// step from the first date to the last, at the first date's strike.
TEST(TreeSwapOption, AmericanExerciseIsWorthAtLeastTheEuropean) {
  PointList curve = curve_in_days(kRisingCurve, kToday);
  const int expiry = years_to_day(kToday, 1.0);
  const int end = years_to_day(kToday, 6.0);
  const SwapSchedule swap(100.0, 0.06, 0.0, expiry, end, 2, 2);
  PointList reversion, volatility, table, dates;
  reversion.insert(kToday, 0.1);
  volatility.insert(kToday, 0.01);
  table.insert(0.01, 0.01);
  dates.insert(expiry, 0.0);
  const ShortRateTree european_tree(0, 12, kToday, end, dates, curve, reversion, volatility, table,
                                    kProductGrid);
  ASSERT_EQ(european_tree.status(), kOk);
  zelt::TreeWalker european_walk(european_tree, 1);
  const double european = tree_swap_option_value(dates, false, true, swap, european_walk).value;
  dates.insert(kToday, 0.0);
  const ShortRateTree american_tree(0, 12, kToday, end, dates, curve, reversion, volatility, table,
                                    kProductGrid);
  ASSERT_EQ(american_tree.status(), kOk);
  zelt::TreeWalker american_walk(american_tree, 1);
  const double american = tree_swap_option_value(dates, true, true, swap, american_walk).value;
  EXPECT_GE(american, european);
  // At the root the holder may enter the forward-starting swap at once; the option is
  // worth at least that.
  EXPECT_GE(american, swap.swap_value(kToday, kToday, curve));
}

TEST(TreeSwapOption, StatusesAndDegenerateSwaps) {
  struct Row {
    const char* what;
    SwapOptionCase c;
    int status;
  };
  std::vector<Row> rows;
  auto row = [&rows](const char* what, int status, auto change) {
    SwapOptionCase c;
    change(c);
    rows.push_back({what, c, status});
  };
  row("frequency 3", kBadElement, [](SwapOptionCase& c) { c.frequency = 3; });
  row("NaN swap maturity", kBadElement, [](SwapOptionCase& c) { c.swap_maturity = std::nan(""); });
  row("infinite expiry", kBadElement, [](SwapOptionCase& c) { c.option_maturity = INFINITY; });
  row("steps 0", kBadBounds, [](SwapOptionCase& c) { c.steps = 0; });
  row("steps -5", kBadBounds, [](SwapOptionCase& c) { c.steps = -5; });
  row("volatility 0", kBadBounds, [](SwapOptionCase& c) { c.volatility = 0.0; });
  row("NaN volatility", kBadBounds, [](SwapOptionCase& c) { c.volatility = std::nan(""); });
  row("reversion 400 per year", kBadBounds, [](SwapOptionCase& c) { c.reversion = 400.0; });
  row("steps INT_MAX", kOutOfDomain, [](SwapOptionCase& c) { c.steps = INT_MAX; });
  // About 7,200 steps to the swap's end, widening without reversion: 52 million nodes.
  row("a 900-year swap without reversion", kOutOfDomain, [](SwapOptionCase& c) {
    c.swap_maturity = 900.0;
    c.reversion = 0.0;
  });
  for (const Row& r : rows) {
    for (bool receive : {true, false}) {
      const RatePrice p = price(r.c, receive);
      EXPECT_EQ(p.status, r.status) << r.what;
      EXPECT_EQ(p.value, 0.0) << r.what;
    }
  }
  // A swap that ends on or before the expiry has no periods: worth 0 with status 0.
  SwapOptionCase ended;
  ended.swap_maturity = 0.9;
  const RatePrice p = price(ended, true);
  EXPECT_EQ(p.status, kOk);
  EXPECT_EQ(p.value, 0.0);
}

// The export: the reader's statuses, the flag (1 receives fixed, any other value pays), and
// the same price as the pricing entry on the clock's day.
TEST(TreeSwapOptionExport, MatchesThePricingEntryAndReportsTheReader) {
  zelt_host::HostArray curve = zelt_test::host_curve(kRisingCurve);
  for (int flag : {1, 0, 2, -1}) {
    const auto got = zelt_test::on_one_day([&](int today) {
      double value = -1.0;
      const int status =
          ZQ_TreeSwapOption(1.0, 6.0, 0.045, 100.0, 2, flag, curve.ref(), 0.01, 0.1, 12, 0, &value);
      PointList c = curve_in_years(kRisingCurve);
      const RatePrice expected =
          tree_swap_option_price(today, 1.0, 6.0, 0.045, 100.0, 2, flag == 1, 0.01, 0.1, 12, 0, c);
      return std::vector<double>{static_cast<double>(status), value, expected.value};
    });
    EXPECT_EQ(got[0], kOk) << "flag " << flag;
    EXPECT_EQ(got[1], got[2]) << "flag " << flag;
  }
  double value = -1.0;
  EXPECT_EQ(ZQ_TreeSwapOption(1.0, 6.0, 0.045, 100.0, 2, 1, nullptr, 0.01, 0.1, 12, 0, &value),
            kNoArray);
  EXPECT_EQ(value, 0.0);
  zelt_host::HostArray flat({{3, 0}});
  value = -1.0;
  EXPECT_EQ(ZQ_TreeSwapOption(1.0, 6.0, 0.045, 100.0, 2, 1, flat.ref(), 0.01, 0.1, 12, 0, &value),
            kNotTwoDimensional);
  EXPECT_EQ(value, 0.0);
  value = -1.0;
  EXPECT_EQ(ZQ_TreeSwapOption(1.0, 6.0, 0.045, 100.0, 6, 1, curve.ref(), 0.01, 0.1, 12, 0, &value),
            kBadElement);
  EXPECT_EQ(value, 0.0);
  EXPECT_EQ(ZQ_TreeSwapOption(1.0, 6.0, 0.045, 100.0, 2, 1, curve.ref(), 0.01, 0.1, 12, 0, nullptr),
            kOutOfDomain);
}

}  // namespace
}  // namespace zelt

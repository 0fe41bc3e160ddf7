// The bond option's short-rate tree copied into the caller's grids: the tree is the price's
// (capped at 10 steps), the rows hold what the tree holds, and each grid fault gives its
// status, before anything is written or at the first failed write.
#include "tree/tree_bond_display.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "export_comparison.h"
#include "frame/calendar.h"
#include "frame/display_grid.h"
#include "frame/status.h"
#include "rates/rates_test_support.h"
#include "tree/tree_bond_option.h"
#include "zelt.h"

namespace zelt {
namespace {

using zelt_host::HostArray;
using zelt_test::curve_in_years;
using zelt_test::kRisingCurve;

const int kToday = to_day_number(22, 12, 2026);
constexpr double kUnwritten = -12345.0;  // what the grids hold before the display writes

// A 5.25-year 5 % semiannual bond (accruing since 91 days ago) and a 1-year option on it.
struct BondCase {
  double option_maturity = 1.0;
  double strike = 100.0;
  bool call = true;
  bool american = false;
  bool clean = false;
  double volatility = 0.01;
  int steps = 10;
  int model = 0;
};

// Grids of rows x columns indexed from lower, every cell kUnwritten.
HostArray grid(uint32_t rows, uint32_t columns, int32_t lower = 0) {
  HostArray a({{rows, lower}, {columns, 0}});
  for (int32_t r = lower; r < lower + static_cast<int32_t>(rows); ++r) {
    for (int32_t c = 0; c < static_cast<int32_t>(columns); ++c) a.put(r, c, kUnwritten);
  }
  return a;
}

struct Grids {
  HostArray nodes = grid(121, 4);
  HostArray steps = grid(11, 3);
  HostArray branches = grid(21, 3);
};

int display(const BondCase& c, Grids& g) {
  PointList curve = curve_in_years(kRisingCurve);
  HostGrids<3> grids(g.nodes.ref(), g.steps.ref(), g.branches.ref());
  return tree_bond_display(kToday, 5.25, 0.05, 100.0, 2, c.option_maturity, c.strike, c.call,
                           c.american, c.clean, curve, c.volatility, 0.1, c.steps, c.model, grids);
}

RatePrice price(const BondCase& c) {
  PointList curve = curve_in_years(kRisingCurve);
  return tree_bond_option_price(kToday, 5.25, 0.05, 100.0, 2, c.option_maturity, c.strike, c.call,
                                c.american, c.clean, curve, c.volatility, 0.1, c.steps, c.model);
}

// Adds every cell of the first rows x columns of got and want to the comparison, each named
// by its grid and index, so that a failure lists every cell that differs.
void compare_cells(zelt_test::ExportComparison& comparison, const char* grid, const HostArray& got,
                   const HostArray& want, int rows, int columns) {
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const std::string cell =
          std::string(grid) + "(" + std::to_string(r) + ", " + std::to_string(c) + ")";
      comparison.value(cell.c_str(), got.at(r, c), want.at(r, c));
    }
  }
}

// Every cell of the three grids of got against want's.
testing::AssertionResult same_grids(const Grids& got, const Grids& want) {
  zelt_test::ExportComparison comparison;
  compare_cells(comparison, "nodes", got.nodes, want.nodes, 121, 4);
  compare_cells(comparison, "steps", got.steps, want.steps, 11, 3);
  compare_cells(comparison, "branches", got.branches, want.branches, 21, 3);
  return comparison.result();
}

// Row 0 of the node grid is the option's price on the same tree: the display's three value
// slots change what else is recorded, not the option value.
TEST(TreeBondDisplay, RowZeroIsThePrice) {
  for (int model : {0, 1, 3}) {
    for (bool american : {false, true}) {
      for (int steps : {1, 4, 10}) {
        BondCase c;
        c.model = model;
        c.american = american;
        c.steps = steps;
        c.call = !american;  // an American put, a European call
        c.strike = american ? 103.0 : 100.0;
        if (model == 1) c.volatility = 0.2;
        Grids g;
        ASSERT_EQ(display(c, g), kOk);
        const RatePrice p = price(c);
        ASSERT_EQ(p.status, kOk);
        EXPECT_EQ(g.nodes.at(0, 0), p.value)
            << "model " << model << (american ? " American" : " European") << ", steps " << steps;
      }
    }
  }
}

// steps above 10 build the 10-step tree: every cell of the three grids is the same.
TEST(TreeBondDisplay, StepsAboveTenBuildTheTenStepTree) {
  BondCase c;
  Grids ten, many;
  ASSERT_EQ(display(c, ten), kOk);
  c.steps = 25;
  ASSERT_EQ(display(c, many), kOk);
  EXPECT_TRUE(same_grids(many, ten));
  // A huge step count is capped the same way, without building anything larger.
  c.steps = 1000000;
  Grids huge;
  ASSERT_EQ(display(c, huge), kOk);
  EXPECT_TRUE(same_grids(huge, ten));
  EXPECT_EQ(huge.nodes.at(0, 0), price(BondCase{}).value);
}

// The rows: 11 steps of 1, 3, 5, ... 21 nodes (the width limit is not reached with
// reversion 0.1 over 36.5-day steps), the step times in years from today, the accrued
// interest, node rows in step order with exercise marks of +-1, and the branch rows of
// step 9, whose probabilities sum to 1.
TEST(TreeBondDisplay, RowsHoldTheTree) {
  BondCase c;
  c.clean = true;
  Grids g;
  ASSERT_EQ(display(c, g), kOk);
  EXPECT_EQ(g.steps.at(0, 0), 0.0);
  int rows = 0;
  for (int i = 0; i <= 10; ++i) {
    EXPECT_EQ(g.steps.at(i, 2), 2 * i + 1) << "step " << i;
    EXPECT_NEAR(g.steps.at(i, 0), 0.1 * i, 1e-12) << "step " << i;  // 36.5-day steps
    rows += 2 * i + 1;
  }
  EXPECT_EQ(rows, 121);
  // The bond accrues from 91 days before today over a 182- or 184-day stub paying 2.5.
  EXPECT_NEAR(g.steps.at(0, 1), 2.5 * 91 / 182.0, 0.02);
  EXPECT_GT(g.steps.at(5, 1), 0.0);
  // Every node row written: the option value at least 0, the bond's value, a mark of +-1,
  // a rate; at the expiry step (the last 21 rows) a call is exercised exactly where the
  // bond is worth more than the strike.
  for (int r = 0; r < 121; ++r) {
    EXPECT_GE(g.nodes.at(r, 0), 0.0) << "row " << r;
    EXPECT_GT(g.nodes.at(r, 1), 80.0) << "row " << r;
    EXPECT_TRUE(g.nodes.at(r, 2) == 1.0 || g.nodes.at(r, 2) == -1.0) << "row " << r;
    EXPECT_GT(g.nodes.at(r, 3), -0.1) << "row " << r;
    EXPECT_LT(g.nodes.at(r, 3), 0.2) << "row " << r;
  }
  for (int r = 100; r < 121; ++r) {
    const double clean_bond = g.nodes.at(r, 1) - g.steps.at(10, 1);
    EXPECT_EQ(g.nodes.at(r, 2) == 1.0, clean_bond > 100.0) << "row " << r;
    EXPECT_NEAR(g.nodes.at(r, 0), clean_bond > 100.0 ? clean_bond - 100.0 : 0.0, 1e-12);
  }
  // Rates rise with the node within a step.
  EXPECT_LT(g.nodes.at(1, 3), g.nodes.at(2, 3));
  EXPECT_LT(g.nodes.at(2, 3), g.nodes.at(3, 3));
  // Step 9 has 19 nodes: branch rows 0..18, row 19 onwards untouched.
  for (int j = 0; j < 19; ++j) {
    const double up = g.branches.at(j, 0), middle = g.branches.at(j, 1), down = g.branches.at(j, 2);
    EXPECT_NEAR(up + middle + down, 1.0, 1e-15) << "node " << j;
    EXPECT_GE(up, 0.0);
    EXPECT_GE(middle, 0.0);
    EXPECT_GE(down, 0.0);
  }
  EXPECT_NEAR(g.branches.at(9, 0), 1.0 / 6, 1e-3);  // the centre, nearly 1/6, 2/3, 1/6
  EXPECT_EQ(g.branches.at(9, 0), g.branches.at(9, 2));
  EXPECT_EQ(g.branches.at(19, 0), kUnwritten);
  EXPECT_EQ(g.branches.at(20, 2), kUnwritten);
}

// American exercise is tested at every step, so a deep in-the-money put is marked
// exercised before the expiry (once the coupon due in about three months is paid, which
// drops the dirty bond by more than the strike earns meanwhile); the European put only at
// the expiry step (rows 100..120).
TEST(TreeBondDisplay, AmericanMarksExerciseBeforeTheExpiry) {
  BondCase c;
  c.call = false;
  c.strike = 150.0;
  for (bool american : {false, true}) {
    c.american = american;
    Grids g;
    ASSERT_EQ(display(c, g), kOk);
    int early = 0;
    for (int r = 0; r < 121; ++r) {
      if (g.nodes.at(r, 2) != 1.0) continue;
      early += r < 100;
      // A node marked exercised holds the exercise value, the strike less the dirty bond.
      EXPECT_NEAR(g.nodes.at(r, 0), 150.0 - g.nodes.at(r, 1), 1e-12) << "row " << r;
    }
    if (american) {
      EXPECT_GT(early, 0);
    } else {
      EXPECT_EQ(early, 0);
    }
  }
}

// An expiry today leaves a tree whose last date is step 0: one step row, one node row, and
// no step before the expiry, so no branch row.
TEST(TreeBondDisplay, ExpiryTodayWritesNoBranchRows) {
  BondCase c;
  c.option_maturity = 0.0;
  Grids g;
  ASSERT_EQ(display(c, g), kOk);
  EXPECT_EQ(g.steps.at(0, 0), 0.0);
  EXPECT_EQ(g.steps.at(0, 2), 1.0);
  EXPECT_EQ(g.steps.at(1, 0), kUnwritten);
  EXPECT_NE(g.nodes.at(0, 0), kUnwritten);
  EXPECT_EQ(g.nodes.at(1, 0), kUnwritten);
  for (int c2 = 0; c2 < 3; ++c2) EXPECT_EQ(g.branches.at(0, c2), kUnwritten);
}

// Each grid fault gives its status. Checks run one kind at a time across the node, step
// and branch grids, so a missing branch grid is found before a one-dimensional node grid;
// nothing is written when a check fails (-4 to -7). A failed write (-8) keeps the cells
// written before it.
TEST(TreeBondDisplay, GridFaultsAndTheirStatuses) {
  struct Row {
    const char* what;
    int status;
    HostArray nodes, steps, branches;
  };
  std::vector<Row> rows;
  auto add = [&rows](const char* what, int status, HostArray n, HostArray s, HostArray b) {
    rows.push_back(Row{what, status, std::move(n), std::move(s), std::move(b)});
  };
  add("node grid missing", kNoArray, HostArray(), grid(11, 3), grid(21, 3));
  add("step grid missing", kNoArray, grid(121, 4), HostArray(), grid(21, 3));
  add("branch grid missing", kNoArray, grid(121, 4), grid(11, 3), HostArray());
  add("branch grid missing, node grid one-dimensional", kNoArray, HostArray({{121, 0}}),
      grid(11, 3), HostArray());
  add("node grid one-dimensional", kNotTwoDimensional, HostArray({{121, 0}}), grid(11, 3),
      grid(21, 3));
  add("step grid three-dimensional", kNotTwoDimensional, grid(121, 4),
      HostArray({{11, 0}, {3, 0}, {2, 0}}), grid(21, 3));
  add("branch grid one-dimensional", kNotTwoDimensional, grid(121, 4), grid(11, 3),
      HostArray({{21, 0}}));
  add("node grid of 120 rows", kGridTooSmall, grid(120, 4), grid(11, 3), grid(21, 3));
  add("step grid of 10 rows", kGridTooSmall, grid(121, 4), grid(10, 3), grid(21, 3));
  add("branch grid of 20 rows", kGridTooSmall, grid(121, 4), grid(11, 3), grid(20, 3));
  for (Row& r : rows) {
    PointList curve = curve_in_years(kRisingCurve);
    HostGrids<3> grids(r.nodes.ref(), r.steps.ref(), r.branches.ref());
    const int status = tree_bond_display(kToday, 5.25, 0.05, 100.0, 2, 1.0, 100.0, true, false,
                                         false, curve, 0.01, 0.1, 10, 0, grids);
    EXPECT_EQ(status, r.status) << r.what;
    for (HostArray* a : {&r.nodes, &r.steps, &r.branches}) {
      if (*a && SafeArrayGetDim(a->get()) == 2) {
        EXPECT_EQ(a->at(0, 0), kUnwritten) << r.what;
      }
    }
  }
  // A null reference is no grid either.
  Grids g;
  PointList curve = curve_in_years(kRisingCurve);
  HostGrids<3> no_branches(g.nodes.ref(), g.steps.ref(), nullptr);
  EXPECT_EQ(tree_bond_display(kToday, 5.25, 0.05, 100.0, 2, 1.0, 100.0, true, false, false, curve,
                              0.01, 0.1, 10, 0, no_branches),
            kNoArray);
}

TEST(TreeBondDisplay, FailedWritesKeepTheCellsBefore) {
  const BondCase c;
  {
    // Rows from 1: the size check passes, row 0 fails after step row 0 is written.
    Grids g;
    g.nodes = grid(200, 4, 1);
    EXPECT_EQ(display(c, g), kGridWrite);
    EXPECT_EQ(g.steps.at(0, 0), 0.0);
    EXPECT_EQ(g.steps.at(0, 2), 1.0);
    EXPECT_EQ(g.steps.at(1, 0), kUnwritten);
    EXPECT_EQ(g.nodes.at(1, 0), kUnwritten);
  }
  {
    // Three columns: columns 0 to 2 of the first node are written, column 3 fails.
    Grids g;
    g.nodes = grid(121, 3);
    EXPECT_EQ(display(c, g), kGridWrite);
    EXPECT_EQ(g.nodes.at(0, 0), price(c).value);
    EXPECT_NE(g.nodes.at(0, 2), kUnwritten);
    EXPECT_EQ(g.nodes.at(1, 0), kUnwritten);
  }
  {
    // A two-column step grid fails at step 0, column 2, before any node row.
    Grids g;
    g.steps = grid(11, 2);
    EXPECT_EQ(display(c, g), kGridWrite);
    EXPECT_EQ(g.steps.at(0, 1) == kUnwritten, false);
    EXPECT_EQ(g.nodes.at(0, 0), kUnwritten);
  }
  {
    // A two-column branch grid fails last: nodes and steps complete, branch row 0 has two.
    Grids g;
    g.branches = grid(21, 2);
    EXPECT_EQ(display(c, g), kGridWrite);
    EXPECT_NE(g.nodes.at(120, 3), kUnwritten);
    EXPECT_NE(g.steps.at(10, 2), kUnwritten);
    EXPECT_NE(g.branches.at(0, 1), kUnwritten);
    EXPECT_EQ(g.branches.at(1, 0), kUnwritten);
  }
}

// The valuation runs first: its statuses win over any grid fault.
TEST(TreeBondDisplay, ValuationStatusesComeFirst) {
  struct Row {
    const char* what;
    BondCase c;
    int status;
  };
  BondCase no_steps;
  no_steps.steps = 0;
  BondCase no_volatility;
  no_volatility.volatility = 0.0;
  BondCase nan_expiry;
  nan_expiry.option_maturity = std::nan("");
  BondCase before_today;
  before_today.option_maturity = -1.0;
  const Row rows[] = {{"steps 0", no_steps, kBadBounds},
                      {"volatility 0", no_volatility, kBadBounds},
                      {"NaN expiry", nan_expiry, kOutOfDomain},
                      {"expiry before today", before_today, kBadBounds}};
  for (const Row& r : rows) {
    PointList curve = curve_in_years(kRisingCurve);
    HostGrids<3> none(nullptr, nullptr, nullptr);
    EXPECT_EQ(tree_bond_display(kToday, 5.25, 0.05, 100.0, 2, r.c.option_maturity, 100.0, true,
                                false, false, curve, r.c.volatility, 0.1, r.c.steps, 0, none),
              r.status)
        << r.what;
  }
}

// The export: the reader's statuses unchanged, and the grids as the pricing code fills them
// on the clock's day.
TEST(TreeBondDisplayExport, FillsTheGridsAsThePricingCode) {
  HostArray curve = zelt_test::host_curve(kRisingCurve);
  const testing::AssertionResult export_and_code = zelt_test::on_one_day([&](int today) {
    Grids from_export, from_code;
    const int status = ZQ_TreeBondDisplay(5.25, 0.05, 100.0, 2, 1.0, 100.0, 1, 0, 0, curve.ref(),
                                          0.01, 0.1, 10, 0, from_export.nodes.ref(),
                                          from_export.steps.ref(), from_export.branches.ref());
    PointList c = curve_in_years(kRisingCurve);
    HostGrids<3> grids(from_code.nodes.ref(), from_code.steps.ref(), from_code.branches.ref());
    const int code_status = tree_bond_display(today, 5.25, 0.05, 100.0, 2, 1.0, 100.0, true, false,
                                              false, c, 0.01, 0.1, 10, 0, grids);
    zelt_test::ExportComparison comparison;
    comparison.status("ZQ_TreeBondDisplay status", status, kOk)
        .status("tree_bond_display status", code_status, kOk);
    compare_cells(comparison, "nodes", from_export.nodes, from_code.nodes, 121, 4);
    compare_cells(comparison, "steps", from_export.steps, from_code.steps, 11, 3);
    compare_cells(comparison, "branches", from_export.branches, from_code.branches, 21, 3);
    return comparison.result();
  });
  EXPECT_TRUE(export_and_code);
  Grids g;
  EXPECT_EQ(ZQ_TreeBondDisplay(5.25, 0.05, 100.0, 2, 1.0, 100.0, 1, 0, 0, nullptr, 0.01, 0.1, 10, 0,
                               g.nodes.ref(), g.steps.ref(), g.branches.ref()),
            kNoArray);
  EXPECT_EQ(g.steps.at(0, 0), kUnwritten);
}

}  // namespace
}  // namespace zelt

// The short-rate tree: its time grids, branching geometry, fit to the curve, node yields,
// rejections and work bounds. Today is pinned through the start argument.
#include "tree/short_rate_tree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "frame/calendar.h"
#include "frame/constants.h"
#include "tree/tree_walker.h"

namespace {

using zelt::kOptionGrid;
using zelt::kProductGrid;
using zelt::PointList;
using zelt::ShortRateTree;
using zelt::TreeWalker;

const double kToday = zelt::to_day_number(15, 3, 2024);

struct TreeInputs {
  int model = 0;
  int steps = 10;
  double end = 730;                                              // days after today
  std::vector<double> dates = {100};                             // days after today
  std::vector<std::pair<double, double>> curve = {{365, 0.05}};  // (days after today, rate)
  double reversion = 0.1;                                        // per year
  double volatility = 0.01;                                      // per year
  int grid_mode = kOptionGrid;
};

PointList days_list(const std::vector<double>& offsets) {
  PointList l;
  for (double d : offsets) l.insert(kToday + d, 0.0);
  return l;
}

ShortRateTree build(const TreeInputs& s) {
  PointList curve;
  for (const auto& p : s.curve) curve.insert(kToday + p.first, p.second);
  PointList reversion;
  reversion.insert(kToday, s.reversion);
  PointList volatility;
  volatility.insert(kToday, s.volatility);
  PointList table;
  table.insert(0.01, 0.01);
  return ShortRateTree(s.model, s.steps, kToday, kToday + s.end, days_list(s.dates), curve,
                       reversion, volatility, table, s.grid_mode);
}

std::vector<double> grid_offsets(const ShortRateTree& t) {
  std::vector<double> v;
  for (const zelt::Point& p : t.grid()) v.push_back(p.x - kToday);
  return v;
}

std::vector<double> maturity_offsets(const ShortRateTree& t) {
  std::vector<double> v;
  for (const zelt::Point& p : t.maturity_curve()) v.push_back(p.x - kToday);
  return v;
}

// A rising curve in days after today, and the same rates as the tree reads them.
const std::vector<std::pair<double, double>> kRising = {
    {30, 0.030}, {182.5, 0.032}, {365, 0.035}, {730, 0.039}, {1825, 0.045}, {3650, 0.050}};

// A one-year option's tree reaching ten years on the rising curve.
TreeInputs ten_year_tree(int model, int steps) {
  TreeInputs s;
  s.model = model;
  s.curve = kRising;
  s.steps = steps;
  s.dates = {365};
  s.end = 3650;
  return s;
}

// ---- Time grids -------------------------------------------------------------------------

TEST(ShortRateTreeGrid, OptionGridWithFourStepsToADayHundredDaysOut) {
  // Dense part today, +25, ..., +100 and grid_end +125; points up to +125 snap to the
  // nearest of them (+37.5 is a tie and goes to the earlier +25); +300 and the maturity +730
  // stay; 125 -> 300 gets floor(175*8/365) = 3 fillers of 43.75 days and 300 -> 730
  // floor(430*8/365) = 9 of 43 days. The point after +730 is cut by the truncation.
  TreeInputs s;
  s.steps = 4;
  s.dates = {100};
  s.end = 730;
  s.curve = {{10, 0.02},  {12, 0.09},   {37.5, 0.03}, {60, 0.035},
             {124, 0.04}, {300, 0.045}, {730, 0.05},  {1000, 0.055}};
  const ShortRateTree t = build(s);
  ASSERT_EQ(t.status(), 0);
  EXPECT_EQ(t.grid_end(), kToday + 125);
  EXPECT_EQ(t.end(), kToday + 730);
  std::vector<double> expected = {0, 25, 50, 75, 100, 125, 168.75, 212.5, 256.25, 300};
  for (int m = 1; m <= 9; ++m) expected.push_back(300 + m * 43.0);
  expected.push_back(730);
  EXPECT_EQ(grid_offsets(t), expected);
  EXPECT_EQ(maturity_offsets(t), (std::vector<double>{0, 25, 50, 125, 300, 730}));
  EXPECT_EQ(t.maturity_curve()[0].y, 0.02);  // +10 and +12 both land on today: first wins
  EXPECT_EQ(t.step_count(), 20);
  EXPECT_EQ(t.last_date_step(), 4);
  EXPECT_EQ(t.time(4), kToday + 100);
  EXPECT_EQ(t.step(20).time, 2 * t.step(19).time - t.step(18).time);  // extrapolated record
}

TEST(ShortRateTreeGrid, OptionGridSnapsPointsJustBeyondTheDensePart) {
  // h = 1 day, grid_end = +101. A point at +102 first moves to the earliest grid time
  // within 5 days (+98), then the nearest-time rule takes over from +99 and stops there
  // (+100 is farther from +98). A point at +105 reaches +101, the last grid time, and
  // stays. +106.5 has no grid time within 5 days and stays a grid time of its own.
  TreeInputs s;
  s.steps = 100;
  s.dates = {100};
  s.end = 400;
  s.curve = {{102, 0.03}, {105, 0.04}, {106.5, 0.045}, {400, 0.05}};
  const ShortRateTree t = build(s);
  ASSERT_EQ(t.status(), 0);
  EXPECT_EQ(maturity_offsets(t), (std::vector<double>{99, 101, 106.5, 400}));
}

TEST(ShortRateTreeGrid, ProductGridCutsGapsByStepsPerYearThenByAFar45Days) {
  // Steps per year 12, dates +400 and +500, curve points +30 and +1000: +30 is more than 5
  // days from every date and stays a grid time; gaps up to +500 are cut into pieces of at
  // most 365/12 days, from +500 to +1000 into pieces of at most 45.625 days.
  TreeInputs s;
  s.grid_mode = kProductGrid;
  s.steps = 12;
  s.dates = {400, 500};
  s.end = 1000;
  s.curve = {{30, 0.03}, {1000, 0.05}};
  const ShortRateTree t = build(s);
  ASSERT_EQ(t.status(), 0);
  const std::vector<double> g = grid_offsets(t);
  EXPECT_EQ(t.grid_end(), kToday + 500);
  EXPECT_EQ(t.last_date_step(), 1 + 1 + 12 + 1 + 3);  // today, +30, 12 fillers, +400, 3
  EXPECT_EQ(g[1], 30.0);
  // floor(370/(365/12)) = 12 fillers, floor(100/(365/12)) = 3, floor(500/45.625) = 10.
  EXPECT_EQ(g.size(), size_t{5 + 12 + 3 + 10});
  for (size_t k = 0; k + 1 < g.size(); ++k) {
    const double limit = g[k + 1] <= 500 ? 365.0 / 12 : 45.625;
    EXPECT_LE(g[k + 1] - g[k], limit) << g[k];
  }
  EXPECT_EQ(maturity_offsets(t), (std::vector<double>{30, 1000}));
}

TEST(ShortRateTreeGrid, ProductGridSnapsMaturitiesOntoDatesAndIgnoresPastDates) {
  // A date before start is no grid time; a maturity 3 days after a date moves onto it and
  // its own day is no grid time; a run of dates less than 5 days apart carries a point along.
  TreeInputs s;
  s.grid_mode = kProductGrid;
  s.steps = 4;
  s.dates = {-20, 200, 204, 208, 300};
  s.end = 600;
  s.curve = {{203, 0.03}, {197, 0.035}, {600, 0.05}};
  const ShortRateTree t = build(s);
  ASSERT_EQ(t.status(), 0);
  const std::vector<double> g = grid_offsets(t);
  EXPECT_EQ(g.front(), 0.0);
  for (double d : g) {
    EXPECT_NE(d, -20.0);
    EXPECT_NE(d, 203.0);
    EXPECT_NE(d, 197.0);
  }
  // 197 -> 200 -> 204 -> 208 (each move within 5 days of the next date) and 203 -> 200 ->
  // 204 -> 208 as well; the first point of equal x in day order (197's) wins.
  EXPECT_EQ(maturity_offsets(t), (std::vector<double>{208, 600}));
  EXPECT_EQ(t.maturity_curve()[0].y, 0.035);
}

TEST(ShortRateTreeGrid, LastDateOnOrBeforeStartGivesStepZero) {
  TreeInputs s;
  s.grid_mode = kProductGrid;
  s.dates = {-30, 0};
  s.curve = {{100, 0.03}, {400, 0.04}};
  s.end = 400;
  const ShortRateTree t = build(s);
  ASSERT_EQ(t.status(), 0);
  EXPECT_EQ(t.last_date_step(), 0);
  EXPECT_EQ(t.node_count(0), 1);
  EXPECT_EQ(t.node_count(1), 0);  // released with every step after the last date
  EXPECT_TRUE(std::isnan(t.rate(1, 0)));
}

TEST(ShortRateTreeGrid, TruncatedMaturityCurve) {
  // At most one curve point at or beyond the caller's end, and end moves to it; a curve
  // ending before the caller's end pulls end back, and the option grid raises it to
  // grid_end when that is later.
  TreeInputs s;
  s.dates = {100};
  s.steps = 4;
  s.curve = {{128, 0.03}, {200, 0.035}, {300, 0.04}, {400, 0.045}};
  s.end = 250;
  const ShortRateTree cut = build(s);
  ASSERT_EQ(cut.status(), 0);
  EXPECT_EQ(maturity_offsets(cut), (std::vector<double>{125, 200, 300}));
  EXPECT_EQ(cut.end(), kToday + 300);

  s.curve = {{110, 0.03}, {118, 0.035}};
  s.end = 500;
  const ShortRateTree short_curve = build(s);
  ASSERT_EQ(short_curve.status(), 0);
  EXPECT_EQ(short_curve.end(), kToday + 125);  // 118, raised to grid_end
  EXPECT_EQ(maturity_offsets(short_curve), (std::vector<double>{100, 125}));
}

// ---- Geometry -----------------------------------------------------------------------------

TEST(ShortRateTreeGeometry, RootAndFirstStep) {
  // Step 0 has one node and step 1 three, whatever the inputs; with constant a, sigma and
  // L, the centre branches with 1/6, 2/3, 1/6.
  for (double reversion : {0.0, 0.1, 2.0}) {
    for (double volatility : {0.001, 0.01, 0.2}) {
      TreeInputs s;
      s.reversion = reversion;
      s.volatility = volatility;
      s.model = volatility > 0.1 ? 1 : 0;
      const ShortRateTree t = build(s);
      ASSERT_EQ(t.status(), 0);
      EXPECT_EQ(t.node_count(0), 1);
      EXPECT_EQ(t.node_count(1), 3);
      for (int i = 0; i < t.last_date_step(); ++i) {
        const int centre = -t.step(i).lowest_level;
        EXPECT_NEAR(t.p_up(i, centre), 1.0 / 6, 1e-15);
        EXPECT_NEAR(t.p_down(i, centre), 1.0 / 6, 1e-15);
        EXPECT_NEAR(t.p_middle(i, centre), 2.0 / 3, 1e-15);
      }
    }
  }
}

TEST(ShortRateTreeGeometry, WidthGrowsUntilTheTopNodeBranchesDown) {
  // Constant a, sigma, L: the width grows by 2 a step until the top level j first meets
  // j a L >= 1 - sqrt(2/3), then stays 2j + 1. With a = 0.5 a year and L = 3.65 days,
  // aL = 0.005 and j = 37. With no reversion it grows by 2 at every step.
  TreeInputs s;
  s.steps = 100;
  s.dates = {365};
  s.end = 800;
  s.reversion = 0.5;
  const ShortRateTree t = build(s);
  ASSERT_EQ(t.status(), 0);
  const double a_l = t.step(1).reversion * t.step(1).length;
  int j_limit = 1;
  while (j_limit * a_l < 1 - std::sqrt(2.0 / 3)) ++j_limit;
  ASSERT_EQ(j_limit, 37);
  for (int i = 0; i <= t.last_date_step(); ++i) {
    EXPECT_EQ(t.node_count(i), 2 * std::min(i, j_limit) + 1) << i;
  }

  s.reversion = 0.0;
  const ShortRateTree free = build(s);
  ASSERT_EQ(free.status(), 0);
  for (int i = 0; i <= free.last_date_step(); ++i) EXPECT_EQ(free.node_count(i), 2 * i + 1);
}

TEST(ShortRateTreeGeometry, MirrorStructureAndBranchesInsideTheNextStep) {
  // Node c + j and node c - j branch to levels k and -k of the next step with swapped
  // probabilities; every branch lands on a node, and the probabilities are valid.
  TreeInputs s;
  s.steps = 60;
  s.dates = {365};
  s.reversion = 1.5;
  s.curve = kRising;
  s.end = 3650;
  const ShortRateTree t = build(s);
  ASSERT_EQ(t.status(), 0);
  for (int i = 0; i < t.last_date_step(); ++i) {
    const int c = -t.step(i).lowest_level;
    const int c_next = -t.step(i + 1).lowest_level;
    for (int j = 0; j <= c; ++j) {
      EXPECT_EQ(t.target(i, c + j) - c_next, -(t.target(i, c - j) - c_next)) << i << " " << j;
      EXPECT_EQ(t.p_up(i, c + j), t.p_down(i, c - j));
      EXPECT_EQ(t.p_down(i, c + j), t.p_up(i, c - j));
    }
    for (int j = 0; j < t.node_count(i); ++j) {
      EXPECT_GE(t.target(i, j) - 1, 0);
      EXPECT_LE(t.target(i, j) + 1, t.node_count(i + 1) - 1);
      EXPECT_GE(t.p_up(i, j), 0.0);
      EXPECT_GE(t.p_down(i, j), 0.0);
      EXPECT_GE(t.p_middle(i, j), -1e-15);
    }
  }
}

TEST(ShortRateTreeGeometry, BranchRowsTakenFromStepsOfTheSameShapeAreTheFormedOnes) {
  // A row is partly copied from an earlier (the fit) or later (a walk of a large tree)
  // step of the same shape. Every row, as the fit keeps it and as a walk forms it into one
  // reused buffer, equals the per-node branches formed from scratch, bit for bit: equal
  // option-grid steps (a handful of shapes whose lengths differ in the last bits), a
  // product grid whose quarters have different lengths, and a tree too large to keep its
  // branches.
  struct Case {
    const char* name;
    int steps;
    int grid_mode;
    double reversion;
  };
  const Case cases[] = {{"option grid, growing", 100, kOptionGrid, 0.1},
                        {"option grid, at full width", 100, kOptionGrid, 3.0},
                        {"product grid", 20, kProductGrid, 0.5},
                        {"branches not kept", 2000, kOptionGrid, 0.1}};
  for (const Case& c : cases) {
    TreeInputs s = ten_year_tree(0, c.steps);
    s.grid_mode = c.grid_mode;
    s.reversion = c.reversion;
    if (c.grid_mode == kProductGrid) s.dates = {91, 182, 274, 365, 456, 547};
    const ShortRateTree t = build(s);
    ASSERT_EQ(t.status(), 0) << c.name;
    std::vector<zelt::TreeBranch> work(static_cast<size_t>(t.widest_step()));
    int work_step = -1;
    for (int i = t.last_date_step() - 1; i >= 0; --i) {
      const zelt::TreeBranch* row = t.branches(i, work.data(), work_step);
      if (row == work.data()) work_step = i;
      for (int j = 0; j < t.node_count(i); ++j) {
        ASSERT_EQ(row[j].p_up, t.p_up(i, j)) << c.name << " step " << i << " node " << j;
        ASSERT_EQ(row[j].p_down, t.p_down(i, j)) << c.name << " step " << i << " node " << j;
        ASSERT_EQ(row[j].target, t.target(i, j)) << c.name << " step " << i << " node " << j;
      }
    }
    EXPECT_EQ(work_step >= 0, c.steps == 2000) << c.name;  // only the large tree forms rows
  }
}

// ---- Fit ----------------------------------------------------------------------------------

TEST(ShortRateTreeFit, EveryStepRepricesTheCurve) {
  // Arrow-Debreu prices carried forward from the accessors: at every step the sum of
  // Q(i, j) exp(-r_ij L_i/365) equals the curve's discount factor to t_(i+1) within the
  // Newton tolerance 1e-7, in every model.
  for (int model : {0, 1, 2, 3}) {
    TreeInputs s;
    s.model = model;
    s.steps = 40;
    s.dates = {730};
    s.end = 3650;
    s.curve = kRising;
    s.volatility = model == 1 || model == 2 ? 0.2 : 0.01;
    const ShortRateTree t = build(s);
    ASSERT_EQ(t.status(), 0) << model;
    std::vector<double> q = {1.0};
    for (int i = 0; i <= t.last_date_step(); ++i) {
      const double tau = t.step(i).length * zelt::kOneOverDays;
      double sum = 0.0;
      for (int j = 0; j < t.node_count(i); ++j) sum += q[j] * std::exp(-t.rate(i, j) * tau);
      const double t_next = t.step(i + 1).time;
      const double expected =
          std::exp(-t.curve().interpolate(t_next) * (t_next - kToday) * zelt::kOneOverDays);
      EXPECT_NEAR(sum, expected, 1e-7) << "model " << model << " step " << i;
      EXPECT_NEAR(t.discount(i, 0), std::exp(-t.rate(i, 0) * tau), 1e-16);
      if (i == t.last_date_step()) break;
      std::vector<double> next(static_cast<size_t>(t.node_count(i + 1)), 0.0);
      for (int j = 0; j < t.node_count(i); ++j) {
        const double w = t.discount(i, j) * q[j];
        const int k = t.target(i, j);
        next[k + 1] += t.p_up(i, j) * w;
        next[k] += t.p_middle(i, j) * w;
        next[k - 1] += t.p_down(i, j) * w;
      }
      q = next;
    }
  }
}

TEST(ShortRateTreeFit, NodeSpacingInEachModel) {
  // Model 0: neighbouring rates differ by sigma sqrt(3 L_(i-1)/365); model 1: their ratio
  // is exp(dx_i) whatever the curve.
  TreeInputs s;
  s.curve = kRising;
  s.steps = 20;
  s.dates = {365};
  const ShortRateTree normal = build(s);
  ASSERT_EQ(normal.status(), 0);
  const double gap = 0.01 * std::sqrt(3 * (365.0 / 20) / 365);
  EXPECT_NEAR(normal.rate(1, 2) - normal.rate(1, 1), gap, 1e-15);
  EXPECT_NEAR(normal.rate(7, 9) - normal.rate(7, 8), gap, 1e-15);
  s.model = 1;
  s.volatility = 0.2;
  const ShortRateTree lognormal = build(s);
  ASSERT_EQ(lognormal.status(), 0);
  const double ratio = std::exp(0.2 * std::sqrt(3 * (365.0 / 20) / 365));
  EXPECT_NEAR(lognormal.rate(1, 2) / lognormal.rate(1, 1), ratio, 1e-13);
  EXPECT_NEAR(lognormal.rate(9, 5) / lognormal.rate(9, 4), ratio, 1e-13);
}

// ---- Node yields --------------------------------------------------------------------------

TEST(ShortRateTreeYields, NormalModelCurveGivesTheNodeRateOverTheStep) {
  // Model 0: term_rate over L_i undoes its own conversion, so the node curve's yield at
  // t_(i+1) is the node's rate (steps of at least a day).
  TreeInputs s;
  s.curve = kRising;
  s.steps = 12;
  s.dates = {365};
  s.end = 1825;
  const ShortRateTree t = build(s);
  ASSERT_EQ(t.status(), 0);
  PointList curve;
  TreeWalker w(t, 1);
  for (int i = t.last_date_step(); i >= 0; --i, w.step_back()) {
    ASSERT_EQ(w.step(), i);
    for (int j = 0; j < t.node_count(i); ++j) {
      ASSERT_EQ(w.node_curve(j, curve), 0);
      const zelt::Point* p = curve.find(t.step(i + 1).time);
      ASSERT_NE(p, nullptr);
      EXPECT_NEAR(p->y, t.rate(i, j), 1e-13) << i << " " << j;
      EXPECT_EQ(t.term_rate(i, j, p->x - t.time(i)), p->y);
    }
  }
}

TEST(ShortRateTreeYields, TreeYieldsAtTheRootReproduceTheCurve) {
  // Model 3 (identity, the tree's own yields): walking the node curves from the last date
  // down to the root, the root's yields are the curve's zero rates to within the fit's
  // tolerance, and the node curve holds exactly the maturities at or after t_0.
  TreeInputs s;
  s.model = 3;
  s.curve = kRising;
  s.steps = 30;
  s.dates = {365};
  s.end = 3650;
  const ShortRateTree t = build(s);
  ASSERT_EQ(t.status(), 0);
  PointList curve;
  TreeWalker w(t, 1);
  do {
    for (int j = 0; j < t.node_count(w.step()); ++j) ASSERT_EQ(w.node_curve(j, curve), 0);
  } while (w.step_back() == 0);
  ASSERT_EQ(w.step(), 0);
  ASSERT_EQ(w.node_curve(0, curve), 0);
  int checked = 0;
  for (const zelt::Point& p : curve) {
    if (p.x - kToday < 30) continue;
    EXPECT_NEAR(p.y, t.curve().interpolate(p.x), 2e-6) << p.x - kToday;
    ++checked;
  }
  EXPECT_EQ(checked, 5);
  // The walk ends at the root, and a node outside the step has no curve.
  EXPECT_EQ(w.step_back(), -1);
  EXPECT_EQ(w.node_curve(1, curve), -1);
  EXPECT_EQ(w.status(), 0);
}

TEST(ShortRateTreeYields, NodeCurveAtGivesTheFullCurvesValuesAtItsDays) {
  // node_curve_at keeps only the points interpolation at its days reads: at those days the
  // short curve interpolates to the full curve's doubles, at every node of every step, in
  // the normal model and a swept one. Days before the first point, on points, between
  // them, past the last and NaN; the days change within a step and come back.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (int model : {0, 3}) {
    const ShortRateTree t = build(ten_year_tree(model, 24));
    ASSERT_EQ(t.status(), 0) << model;
    TreeWalker w(t, 1);
    PointList full;
    PointList part;
    do {
      const double ti = w.time();
      const double t_next = t.step(w.step() + 1).time;
      const std::vector<std::vector<double>> day_sets = {
          {ti, kToday + 730},
          {ti - 3, t_next, (ti + t_next) / 2, kToday + 5000, nan},
          {(ti + t_next) / 2},
          {kToday + 1000},
          {ti, kToday + 730}};
      for (int j = 0; j < w.node_count(); ++j) {
        ASSERT_EQ(w.node_curve(j, full), 0);
        for (const std::vector<double>& days : day_sets) {
          ASSERT_EQ(w.node_curve_at(j, days.data(), static_cast<int>(days.size()), part), 0);
          EXPECT_LE(part.count(), 2 * static_cast<int>(days.size()));
          for (double d : days) {
            ASSERT_EQ(part.interpolate(d), full.interpolate(d))
                << "model " << model << " step " << w.step() << " node " << j << " day "
                << d - kToday;
          }
        }
      }
    } while (w.step_back() == 0);
    const double day = kToday;
    EXPECT_EQ(w.node_curve_at(1, &day, 1, part), -1);  // no node 1 at the root
  }
}

TEST(ShortRateTreeYields, MaturityAtTheStepsOwnTime) {
  // Price 1 there: the yield is the node's rate, or 0 when it is the step's only maturity.
  TreeInputs s;
  s.model = 3;
  s.grid_mode = kProductGrid;
  s.steps = 4;
  s.curve = {{100, 0.03}, {200, 0.04}};
  s.dates = {200};
  s.end = 200;
  const ShortRateTree t = build(s);
  ASSERT_EQ(t.status(), 0);
  const int last = t.last_date_step();
  ASSERT_EQ(t.time(last), kToday + 200);
  ASSERT_EQ(t.step(last).maturity_count, 1);
  PointList curve;
  TreeWalker w(t, 1);
  ASSERT_EQ(w.node_curve(0, curve), 0);
  EXPECT_EQ(curve.find(kToday + 200)->y, 0.0);
  EXPECT_EQ(curve.find(t.step(last + 1).time)->y, t.rate(last, 0));
  // The step at +100 sees +200 and its own time: the latter gets the node's rate.
  int at_100 = 0;
  while (t.time(at_100) < kToday + 100) ++at_100;
  while (w.step() > at_100) {
    ASSERT_EQ(w.step_back(), 0);
    ASSERT_EQ(w.node_curve(0, curve), 0);
  }
  EXPECT_EQ(curve.find(kToday + 100)->y, t.rate(at_100, 0));
}

TEST(ShortRateTreeYields, UnderflowedPricesGiveFiniteYields) {
  // A lognormal tree with a large volatility: the top nodes' rates are in the thousands of
  // percent, and their zero-bond prices to the far maturities underflow to 0. Their yields
  // are those of the least positive double: finite and huge.
  TreeInputs s;
  s.model = 1;
  s.volatility = 2.0;
  s.steps = 50;
  s.dates = {365};
  s.curve = kRising;
  s.end = 3650;
  const ShortRateTree t = build(s);
  ASSERT_EQ(t.status(), 0);
  const int last = t.last_date_step();
  PointList curve;
  TreeWalker w(t, 1);
  ASSERT_EQ(w.node_curve(t.node_count(last) - 1, curve), 0);
  const zelt::Point& latest = *curve.last();
  const double years = (latest.x - t.time(last)) * zelt::kOneOverDays;
  EXPECT_EQ(latest.y, -std::log(std::numeric_limits<double>::denorm_min()) / years);
  for (const zelt::Point& p : curve) EXPECT_TRUE(std::isfinite(p.y)) << p.x - kToday;
  EXPECT_EQ(w.status(), 0);
}

TEST(ShortRateTreeYields, ReversionBelowTheThresholdUsesTheLimits) {
  // tree_b is T - t, and ln A takes its no-reversion form, for a reversion of exactly 0
  // and for 1e-11 a day alike.
  TreeInputs s;
  s.curve = kRising;
  s.reversion = 0.0;
  const ShortRateTree zero = build(s);
  s.reversion = 1e-11 * 365;
  const ShortRateTree tiny = build(s);
  ASSERT_EQ(zero.status(), 0);
  ASSERT_EQ(tiny.status(), 0);
  ASSERT_NE(tiny.reversion_now(), 0.0);
  const double t = kToday + 50;
  EXPECT_EQ(zero.tree_b(t, t + 400), 400.0);
  EXPECT_EQ(tiny.tree_b(t, t + 400), 400.0);
  EXPECT_EQ(zero.tree_ln_a(t, t + 400), tiny.tree_ln_a(t, t + 400));
}

// ---- Rejections and work bounds -------------------------------------------------------------

TEST(ShortRateTreeLimits, InputsThatCannotMakeATree) {
  struct Case {
    const char* name;
    TreeInputs inputs;
  };
  std::vector<Case> cases;
  auto add = [&cases](const char* name, auto change) {
    TreeInputs s;
    s.curve = kRising;
    change(s);
    cases.push_back({name, s});
  };
  add("no steps", [](TreeInputs& s) { s.steps = 0; });
  add("negative steps", [](TreeInputs& s) { s.steps = -5; });
  add("zero volatility", [](TreeInputs& s) { s.volatility = 0.0; });
  add("negative volatility", [](TreeInputs& s) { s.volatility = -0.01; });
  add("NaN volatility", [](TreeInputs& s) { s.volatility = std::nan(""); });
  add("infinite volatility", [](TreeInputs& s) { s.volatility = INFINITY; });
  add("NaN reversion", [](TreeInputs& s) { s.reversion = std::nan(""); });
  add("reversion times length 1", [](TreeInputs& s) { s.reversion = 365.0 / 10; });
  add("empty curve", [](TreeInputs& s) { s.curve.clear(); });
  add("expiry before today", [](TreeInputs& s) { s.dates = {-10}; });
  add("no dates", [](TreeInputs& s) { s.dates.clear(); });
  add("one grid time", [](TreeInputs& s) {
    s.grid_mode = kProductGrid;
    s.dates = {0};
    s.curve = {{0, 0.03}};
    s.end = 0;
  });
  add("NaN rates", [](TreeInputs& s) { s.curve = {{365, std::nan("")}}; });
  // A lognormal rate cannot reprice a discount factor above 1: no shift fits.
  add("lognormal fit without a solution", [](TreeInputs& s) {
    s.model = 1;
    s.curve = {{365, -0.05}};
  });
  for (const Case& c : cases) {
    const ShortRateTree t = build(c.inputs);
    EXPECT_EQ(t.status(), zelt::kTreeNotBuilt) << c.name;
    EXPECT_EQ(t.node_count(0), 0) << c.name;
    EXPECT_TRUE(std::isnan(t.rate(0, 0))) << c.name;
  }
}

TEST(ShortRateTreeLimits, WorkBoundsAreCheckedBeforeBuilding) {
  struct Case {
    const char* name;
    TreeInputs inputs;
  };
  std::vector<Case> cases;
  auto add = [&cases](const char* name, auto change) {
    TreeInputs s;
    change(s);
    cases.push_back({name, s});
  };
  add("steps beyond the grid bound", [](TreeInputs& s) { s.steps = 2000000000; });
  add("nodes beyond the node bound", [](TreeInputs& s) {  // about 49 million nodes
    s.steps = 7000;
    s.reversion = 0.0;
  });
  add("a maturity a billion days out", [](TreeInputs& s) { s.curve = {{1e9, 0.05}}; });
  add("fillers beyond the grid bound", [](TreeInputs& s) {
    s.grid_mode = kProductGrid;
    s.steps = 1000000;
    s.dates = {3650};
  });
  add("node-maturity pairs beyond the bound", [](TreeInputs& s) {  // 1.8e6 nodes x 1200 maturities
    s.steps = 1340;
    s.dates = {365};
    s.end = 36000;
    s.curve.clear();
    for (int k = 1; k <= 1200; ++k) s.curve.push_back({400 + 29.0 * k, 0.05});
  });
  for (const Case& c : cases) {
    const ShortRateTree t = build(c.inputs);
    EXPECT_EQ(t.status(), zelt::kTreeTooLarge) << c.name;
  }
}

TEST(ShortRateTreeLimits, FiveThousandStepsAreWithinTheBounds) {
  // A one-year option on a ten-year bond at 5,000 steps: about 25 million nodes, under the
  // 40 million bound; the normal model fits only the steps up to the expiry.
  const ShortRateTree t = build(ten_year_tree(0, 5000));
  ASSERT_EQ(t.status(), 0);
  EXPECT_EQ(t.last_date_step(), 5000);
  EXPECT_EQ(t.fitted_steps(), t.last_date_step() + 1);
  EXPECT_GT(t.step_count(), t.fitted_steps());
}

TEST(ShortRateTreeFit, StoppingAtTheLastDateChangesNoFittedStep) {
  // Model 0 fits up to the last date, model 3 (the same identity state) every step: the
  // steps both fit are the same to the last bit, since a step's fit reads only earlier ones.
  const ShortRateTree normal = build(ten_year_tree(0, 40));
  const ShortRateTree swept = build(ten_year_tree(3, 40));
  ASSERT_EQ(normal.status(), 0);
  ASSERT_EQ(swept.status(), 0);
  EXPECT_EQ(swept.fitted_steps(), swept.step_count());
  for (int i = 0; i <= normal.last_date_step(); ++i) {
    for (int j = 0; j < normal.node_count(i); ++j) {
      ASSERT_EQ(normal.rate(i, j), swept.rate(i, j)) << i << " " << j;
      ASSERT_EQ(normal.discount(i, j), swept.discount(i, j)) << i << " " << j;
      ASSERT_EQ(normal.p_up(i, j), swept.p_up(i, j)) << i << " " << j;
      ASSERT_EQ(normal.target(i, j), swept.target(i, j)) << i << " " << j;
    }
  }
}

}  // namespace

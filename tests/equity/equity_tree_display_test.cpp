// ZQ_EquityTreeDisplay: the equity tree copied into the caller's node, time and parameter
// grids, with the checks of the grids and the cells written before a failed write.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "equity/equity_tree.h"
#include "frame/point_list.h"
#include "frame/status.h"
#include "host_array.hpp"
#include "zelt.h"

namespace zelt {
namespace {

using zelt_host::HostArray;

constexpr double kHostValue = -777.0;  // what the host left in a cell the call must not touch

// A grid of rows x columns, rows from `lower`, every cell holding kHostValue.
HostArray host_grid(uint32_t rows, uint32_t columns, int32_t lower = 0) {
  HostArray a({{rows, lower}, {columns, 0}});
  for (int64_t r = lower; r < int64_t{lower} + rows; ++r) {
    for (int32_t c = 0; c < static_cast<int32_t>(columns); ++c)
      a.put(static_cast<int32_t>(r), c, kHostValue);
  }
  return a;
}

HostArray host_vector(uint32_t rows) {
  HostArray a({{rows, 0}});
  for (int32_t r = 0; r < static_cast<int32_t>(rows); ++r) {
    const int32_t at[1] = {r};
    const double v = kHostValue;
    SafeArrayPutElement(a.get(), at, &v);
  }
  return a;
}

// The option the display draws: an American put with a cash dividend, the schedule used.
struct Terms {
  double spot = 100, strike = 105, rate = 0.05, exercise_start = 0.1, maturity = 1.0;
  double dividend_yield = 0.01, volatility = 0.25;
  int steps = 10, american_flag = 1, is_call = 0, dividends_flag = 1;
};

struct Grids {
  HostArray nodes = host_grid(169, 3);
  HostArray times = host_grid(13, 1);
  HostArray parameters = host_grid(7, 1);
};

HostArray dividend_table() { return HostArray::table({{0.45, 2.0}}); }

int display(const Terms& t, SAFEARRAY** node_grid, SAFEARRAY** time_grid,
            SAFEARRAY** parameter_grid) {
  HostArray dividends = dividend_table();
  return ZQ_EquityTreeDisplay(t.spot, t.strike, t.rate, t.exercise_start, t.maturity,
                              t.dividend_yield, dividends.ref(), t.volatility, t.steps,
                              t.american_flag, t.is_call, t.dividends_flag, node_grid, time_grid,
                              parameter_grid);
}

int display(const Terms& t, Grids& g) {
  return display(t, g.nodes.ref(), g.times.ref(), g.parameters.ref());
}

// The whole tree for the same terms, every step kept.
EquityTree whole_tree(const Terms& t) {
  PointList dividends;
  dividends.insert(0.45, 2.0);
  EquityTree tree;
  EXPECT_EQ(build_option_tree(tree, t.spot, t.strike, t.rate, t.exercise_start, t.maturity,
                              t.dividend_yield, dividends, t.volatility, t.steps, t.american_flag,
                              t.is_call, t.dividends_flag, t.steps),
            kOk);
  return tree;
}

// Node rows [0, rows) hold the whole tree's nodes, and the grid's later rows the host's values.
void expect_node_rows(const HostArray& grid, const EquityTree& tree, int64_t rows,
                      int64_t grid_rows) {
  int64_t row = 0;
  for (int k = 0; k <= tree.steps() && row < rows; ++k) {
    for (int n = 0; n <= k && row < rows; ++n, ++row) {
      const int32_t r = static_cast<int32_t>(row);
      ASSERT_EQ(grid.at(r, 0), tree.value_at(k, n)) << "row " << row;
      ASSERT_EQ(grid.at(r, 1), tree.stock_at(k, n)) << "row " << row;
      ASSERT_EQ(grid.at(r, 2), tree.exercised_at(k, n) == 1 ? 1.0 : 0.0) << "row " << row;
    }
  }
  for (; row < grid_rows; ++row) {
    ASSERT_EQ(grid.at(static_cast<int32_t>(row), 0), kHostValue) << "row " << row;
  }
}

// Time rows 2..2 + steps_written - 1 hold k dt; rows 0, 1 and those after keep the host's.
void expect_time_rows(const HostArray& grid, double dt, int steps_written, int grid_rows) {
  EXPECT_EQ(grid.at(0, 0), kHostValue);
  EXPECT_EQ(grid.at(1, 0), kHostValue);
  for (int row = 2; row < grid_rows; ++row) {
    const int k = row - 2;
    EXPECT_EQ(grid.at(row, 0), k < steps_written ? k * dt : kHostValue) << "row " << row;
  }
}

TEST(EquityTreeDisplay, TenStepsFillMinimumGridsAndMatchThePricer) {
  const Terms t;
  Grids g;
  ASSERT_EQ(display(t, g), kOk);
  const EquityTree tree = whole_tree(t);
  expect_node_rows(g.nodes, tree, 66, 169);
  expect_time_rows(g.times, tree.dt(), 11, 13);
  const double parameters[6] = {tree.dt(),      tree.discount(), tree.growth(),
                                tree.prob_up(), tree.up(),       tree.down()};
  for (int row = 0; row < 6; ++row) EXPECT_EQ(g.parameters.at(row, 0), parameters[row]) << row;
  EXPECT_EQ(g.parameters.at(6, 0), kHostValue);
  EXPECT_EQ(tree.dt(), 0.1);

  // Row 0, column 0 is the price of ZQ_TreeEquityOpt for the same arguments, to the bit.
  HostArray dividends = dividend_table();
  double price = 0, delta = 0, gamma = 0, theta = 0;
  ASSERT_EQ(
      ZQ_TreeEquityOpt(t.spot, t.strike, t.rate, t.exercise_start, t.maturity, t.dividend_yield,
                       dividends.ref(), t.volatility, t.steps, t.american_flag, t.is_call,
                       t.dividends_flag, &price, &delta, &gamma, &theta),
      kOk);
  EXPECT_EQ(g.nodes.at(0, 0), price);
  EXPECT_NEAR(g.nodes.at(0, 1), t.spot, 1e-12);  // the root's stock adds the dividends back
}

TEST(EquityTreeDisplay, EuropeanMarksOnlyMaturityNodesInTheMoney) {
  Terms t;
  t.american_flag = 0;
  Grids g;
  ASSERT_EQ(display(t, g), kOk);
  int row = 0;
  for (int k = 0; k <= t.steps; ++k) {
    for (int n = 0; n <= k; ++n, ++row) {
      const bool in_the_money = k == t.steps && g.nodes.at(row, 1) < t.strike;
      EXPECT_EQ(g.nodes.at(row, 2), in_the_money ? 1.0 : 0.0) << k << "," << n;
    }
  }
}

TEST(EquityTreeDisplay, OneStepIsEnough) {
  Terms t;
  t.steps = 1;
  Grids g;
  ASSERT_EQ(display(t, g), kOk);
  expect_node_rows(g.nodes, whole_tree(t), 3, 169);
  expect_time_rows(g.times, 1.0, 2, 13);
}

// ---- A write that fails: -8, the cells written before it stay written -----------------------

TEST(EquityTreeDisplay, FailedWritesKeepTheCellsWrittenBefore) {
  {
    SCOPED_TRACE("11 steps: the time of step 11 falls on row 13, past the 13-row time grid");
    Terms t;
    t.steps = 11;
    Grids g;
    EXPECT_EQ(display(t, g), kGridWrite);
    const EquityTree tree = whole_tree(t);
    expect_node_rows(g.nodes, tree, 66, 169);
    expect_time_rows(g.times, tree.dt(), 11, 13);
    EXPECT_EQ(g.parameters.at(0, 0), kHostValue);
  }
  {
    SCOPED_TRACE("node grid rows 1..200: row 0 fails, after the time of step 0");
    const Terms t;
    Grids g;
    g.nodes = host_grid(200, 3, 1);
    EXPECT_EQ(display(t, g), kGridWrite);
    expect_time_rows(g.times, 0.1, 1, 13);
    for (int32_t row = 1; row <= 200; ++row) ASSERT_EQ(g.nodes.at(row, 0), kHostValue) << row;
  }
  {
    SCOPED_TRACE("node grid of two columns: column 2 of row 0 fails");
    const Terms t;
    Grids g;
    g.nodes = host_grid(169, 2);
    EXPECT_EQ(display(t, g), kGridWrite);
    const EquityTree tree = whole_tree(t);
    EXPECT_EQ(g.nodes.at(0, 0), tree.value_at(0, 0));
    EXPECT_EQ(g.nodes.at(0, 1), tree.stock_at(0, 0));
    EXPECT_EQ(g.nodes.at(1, 0), kHostValue);
    expect_time_rows(g.times, tree.dt(), 1, 13);
  }
  {
    SCOPED_TRACE(
        "three-dimensional parameter grid: its first write fails, nodes and times written");
    const Terms t;
    Grids g;
    g.parameters = HostArray({{7, 0}, {1, 0}, {1, 0}});
    EXPECT_EQ(display(t, g), kGridWrite);
    const EquityTree tree = whole_tree(t);
    expect_node_rows(g.nodes, tree, 66, 169);
    expect_time_rows(g.times, tree.dt(), 11, 13);
  }
  {
    SCOPED_TRACE("one-dimensional parameter grid of 7 rows: only its bounds are examined");
    const Terms t;
    Grids g;
    g.parameters = host_vector(7);
    EXPECT_EQ(display(t, g), kOk);
    const int32_t at[1] = {5};
    double down = 0;
    ASSERT_EQ(SafeArrayGetElement(g.parameters.get(), at, &down), 0);
    EXPECT_EQ(down, whole_tree(t).down());
  }
}

// Trees larger than the grids: only the steps the grids can take are kept in memory, and the
// cells written and the status are those of the whole tree.
TEST(EquityTreeDisplay, TreesLargerThanTheGridsWriteWhatTheWholeTreeWould) {
  struct Case {
    const char* name;
    int steps;
    uint32_t node_rows, time_rows;
    int64_t node_rows_written;
    int times_written;
  };
  const Case cases[] = {
      // The time grid ends first: step 11's time fails, after steps 0..10.
      {"600 steps, minimum grids", 600, 169, 13, 66, 11},
      // The node grid ends inside step 17 (rows 153..170 of a 169-row grid).
      {"node grid ends within a step", 50, 169, 100, 169, 18},
      // The node grid ends with step 17 (171 rows): step 18's time is written, then its
      // first node row fails.
      {"node grid ends with a step", 30, 171, 40, 171, 19},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Terms t;
    t.steps = c.steps;
    Grids g;
    g.nodes = host_grid(c.node_rows, 3);
    g.times = host_grid(c.time_rows, 1);
    EXPECT_EQ(display(t, g), kGridWrite);
    const EquityTree tree = whole_tree(t);
    expect_node_rows(g.nodes, tree, c.node_rows_written, c.node_rows);
    expect_time_rows(g.times, tree.dt(), c.times_written, static_cast<int>(c.time_rows));
    EXPECT_EQ(g.parameters.at(0, 0), kHostValue);
  }
}

// ---- Statuses before any write: no grid is touched ----------------------------------------

TEST(EquityTreeDisplay, ChecksRunInOrderBeforeAnyCellIsWritten) {
  struct Case {
    const char* name;
    int steps;
    int node, time, parameter;  // the grid kind given, see make() below
    int expected;
  };
  // Grid kinds: 0 missing, 1 one-dimensional, 2 three-dimensional, 3 minimum size,
  // 4 one row short.
  enum { kMissing, kOneDim, kThreeDim, kMinimum, kShort };
  const Case cases[] = {
      {"0 steps", 0, kMinimum, kMinimum, kMinimum, kOutOfDomain},
      {"negative steps", -3, kMinimum, kMinimum, kMinimum, kOutOfDomain},
      {"steps past the maximum", kEquityTreeMaxSteps + 1, kMinimum, kMinimum, kMinimum,
       kOutOfDomain},
      {"0 steps, grids missing too", 0, kMissing, kMissing, kMissing, kOutOfDomain},
      {"node grid missing", 10, kMissing, kMinimum, kMinimum, kNoArray},
      {"time grid missing", 10, kMinimum, kMissing, kMinimum, kNoArray},
      {"missing before not two-dimensional", 10, kOneDim, kMissing, kMinimum, kNoArray},
      {"node grid one-dimensional", 10, kOneDim, kMinimum, kMinimum, kNotTwoDimensional},
      {"time grid three-dimensional", 10, kMinimum, kThreeDim, kMinimum, kNotTwoDimensional},
      {"parameter grid missing", 10, kMinimum, kMinimum, kMissing, kGridBounds},
      {"bounds before size", 10, kShort, kMinimum, kMissing, kGridBounds},
      {"node grid 168 rows", 10, kShort, kMinimum, kMinimum, kGridTooSmall},
      {"time grid 12 rows", 10, kMinimum, kShort, kMinimum, kGridTooSmall},
      {"parameter grid 6 rows", 10, kMinimum, kMinimum, kShort, kGridTooSmall},
  };
  const uint32_t minimum[3] = {169, 13, 7};
  const auto make = [](int kind, uint32_t rows) {
    switch (kind) {
      case kMissing: return HostArray();
      case kOneDim: return host_vector(rows);
      case kThreeDim: return HostArray({{rows, 0}, {3, 0}, {1, 0}});
      case kShort: return host_grid(rows - 1, 3);
      default: return host_grid(rows, 3);
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Terms t;
    t.steps = c.steps;
    HostArray nodes = make(c.node, minimum[0]);
    HostArray times = make(c.time, minimum[1]);
    HostArray parameters = make(c.parameter, minimum[2]);
    EXPECT_EQ(display(t, nodes.ref(), times.ref(), parameters.ref()), c.expected);
    if (c.node >= kMinimum) {
      EXPECT_EQ(nodes.at(0, 0), kHostValue);
    }
    if (c.time >= kMinimum) {
      EXPECT_EQ(times.at(2, 0), kHostValue);
    }
    if (c.parameter >= kMinimum) {
      EXPECT_EQ(parameters.at(0, 0), kHostValue);
    }
  }
  // A null reference is no array, like a reference to a null array.
  Grids g;
  EXPECT_EQ(display(Terms{}, nullptr, g.times.ref(), g.parameters.ref()), kNoArray);
  EXPECT_EQ(display(Terms{}, g.nodes.ref(), g.times.ref(), nullptr), kGridBounds);
}

// A price that is not finite is -9, as ZQ_TreeEquityOpt gives it for the same arguments, and
// no cell is written; the grid checks come before it.
TEST(EquityTreeDisplay, APriceThatIsNotFiniteIsOutOfDomainAsInTheTree) {
  struct Case {
    const char* name;
    double maturity, volatility, strike;  // of the American put of Terms
  };
  const Case cases[] = {
      {"maturity 0: p = 0/0", 0, 0.25, 105},
      {"volatility 0: p = 0/0", 1, 0, 105},
      {"infinite strike: an infinite put", 1, 0.25, std::numeric_limits<double>::infinity()},
      {"NaN volatility", 1, std::numeric_limits<double>::quiet_NaN(), 105},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Terms t;
    t.steps = 3;
    t.maturity = c.maturity;
    t.volatility = c.volatility;
    t.strike = c.strike;
    HostArray dividends = dividend_table();
    double price = kHostValue, delta = kHostValue, gamma = kHostValue, theta = kHostValue;
    EXPECT_EQ(
        ZQ_TreeEquityOpt(t.spot, t.strike, t.rate, t.exercise_start, t.maturity, t.dividend_yield,
                         dividends.ref(), t.volatility, t.steps, t.american_flag, t.is_call,
                         t.dividends_flag, &price, &delta, &gamma, &theta),
        kOutOfDomain);
    Grids g;
    EXPECT_EQ(display(t, g), kOutOfDomain);
    expect_node_rows(g.nodes, whole_tree(t), 0, 169);
    expect_time_rows(g.times, 0, 0, 13);
    EXPECT_EQ(g.parameters.at(0, 0), kHostValue);
    g.times = host_grid(12, 1);
    EXPECT_EQ(display(t, g), kGridTooSmall) << "the grids are checked first";
  }
}

TEST(EquityTreeDisplay, DividendArrayFailuresComeFirstWhateverTheFlag) {
  Grids g;
  HostArray one_dimensional({{2, 0}});
  SAFEARRAY* no_array = nullptr;
  const struct {
    SAFEARRAY** ref;
    int expected;
  } cases[] = {{one_dimensional.ref(), kNotTwoDimensional}, {&no_array, kNoArray}};
  for (const auto& c : cases) {
    // dividends_flag 0: the schedule is not used, but must still be readable. The steps are
    // out of range too: the reader's status comes first.
    EXPECT_EQ(ZQ_EquityTreeDisplay(100, 100, 0.05, 0, 1, 0, c.ref, 0.2, 0, 1, 0, 0, g.nodes.ref(),
                                   g.times.ref(), g.parameters.ref()),
              c.expected);
    EXPECT_EQ(g.nodes.at(0, 0), kHostValue);
    EXPECT_EQ(g.times.at(2, 0), kHostValue);
  }
}

}  // namespace
}  // namespace zelt

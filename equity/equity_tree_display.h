// The equity option tree copied into three caller grids for display: one row per node
// (value, asset price, exercise mark), the time of every step, and the tree's parameters.
#pragma once

#include "frame/grid_writer.h"
#include "frame/point_list.h"

namespace zelt {

// Least upper-minus-lower bound of dimension 1 of each grid.
constexpr int kEquityNodeGridSpan = 168;     // 169 rows: the nodes of a 12-step tree
constexpr int kEquityTimeGridSpan = 12;      // 13 rows
constexpr int kEquityParameterGridSpan = 6;  // 7 rows

// The grids of `grids`, in this order.
constexpr size_t kEquityNodeGrid = 0;
constexpr size_t kEquityTimeGrid = 1;
constexpr size_t kEquityParameterGrid = 2;

// Builds the tree of equity_tree_option's arguments and writes into the three grids of
// `grids`, from index 0 whatever bounds the grids declare:
//   node_grid (k(k+1)/2 + n, 0..2): value, stock, 1.0 when exercised else 0.0, for
//     k = 0..steps step by step, n = 0..k within a step;
//   time_grid (k + 2, 0): k dt (the time of step k is written before its nodes);
//   parameter_grid (0..5, 0): dt, discount, growth, p, u, d.
// Statuses, in the order checked: -9 steps outside 1..kEquityTreeMaxSteps (no grid is
// touched); -4, -5 node_grid or time_grid missing or not two-dimensional; -6 a bound of
// dimension 1 of node_grid, time_grid, parameter_grid unreadable (parameter_grid missing
// included); -7 a grid below its least span; -1 memory short for the tree; -9 a root value
// (the price) that is not finite, no cell written; -8 a write failed, the cells written
// before it keeping their values; 0 when every cell is written.
// Only the steps whose node rows the grids can take are stored; the cells written and the
// status are those of the whole tree.
int equity_tree_display(double spot, double strike, double rate, double exercise_start,
                        double maturity, double dividend_yield, const PointList& dividends,
                        double volatility, int steps, int american_flag, int is_call,
                        int dividends_flag, GridWriter& grids);

}  // namespace zelt

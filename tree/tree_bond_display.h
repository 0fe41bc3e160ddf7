// The short-rate tree behind a bond option, copied into three caller grids for display:
// one row per node (option value, bond value, exercise mark, short rate), one row per time
// step (time in years, the bond's accrued interest, the node count), and one row per node
// of the step before the expiry (the three branch probabilities).
#pragma once

#include "frame/grid_writer.h"
#include "frame/point_list.h"

namespace zelt {

// The display's tree has at most this many steps to the expiry: at most 11 steps of
// 1 + 3 + ... + 21 = 121 nodes.
constexpr int kBondDisplayMaxSteps = 10;

// Least upper-minus-lower bound of dimension 1 of each grid.
constexpr int kBondNodeGridSpan = 120;   // 121 rows: every node of the largest tree
constexpr int kBondStepGridSpan = 10;    // 11 rows: its steps
constexpr int kBondBranchGridSpan = 20;  // 21 rows: the nodes of its step before the expiry

// The grids of `grids`, in this order.
constexpr size_t kBondNodeGrid = 0;
constexpr size_t kBondStepGrid = 1;
constexpr size_t kBondBranchGrid = 2;

// Values the option as tree_bond_option_price does (its arguments, in its order), on a
// tree of min(steps, 10) steps to the expiry with three value slots, then writes into the
// three grids of `grids` from index 0, whatever lower bounds the grids declare:
//   step_grid (i, 0..2) for i = 0 ... last_date_step: (t_i - today)*(1/365), the bond's
//     accrued_interest(t_i), node_count(i);
//   node_grid (row, 0..3), rows running on across the steps, after step i's row of
//     step_grid: value slots 0 (option), 1 (bond), 2 (1.0 exercised, -1.0 held), rate;
//   branch_grid (j, 0..2) for the nodes of step last_date_step - 1: p_up,
//     p_middle = (1 - p_up) - p_down, p_down; nothing when last_date_step is 0.
// Statuses, in the order checked: those of tree_bond_option_price (-9 a maturity outside
// the valuation horizon, a tree beyond the work bounds or a value that is not finite; -1
// a tree that cannot be built); then, one kind of fault at a time across node_grid,
// step_grid and branch_grid in that order, -4 a grid missing, -5 a grid not
// two-dimensional, -6 a bound of dimension 1 unreadable, -7 a grid below its least span
// (nothing written); -8 the first write that fails, the cells written before it keeping
// their values; 0 when every cell is written.
int tree_bond_display(int today, double bond_maturity, double coupon_rate, double principal,
                      int frequency, double option_maturity, double strike, bool call,
                      bool american, bool clean_strike, PointList& curve, double volatility,
                      double reversion, int steps, int model, GridWriter& grids) noexcept;

}  // namespace zelt

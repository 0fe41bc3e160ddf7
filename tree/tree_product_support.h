// What the tree's products share: the constant parameter lists every
// tree export passes, the exercise test of a step, and the result of a valuation.
#pragma once

#include <vector>

#include "frame/point_list.h"
#include "rates/zero_curve.h"
#include "tree/short_rate_tree.h"

namespace zelt {

// The one-point reversion and volatility lists at today (per year, as the tree takes
// them) and the transform table (0.01, 0.01) of the table model.
struct TreeParameters {
  PointList reversion;
  PointList volatility;
  PointList table;
  TreeParameters(int today, double volatility_per_year, double reversion_per_year);
};

// Whether a step at day t is an exercise step of dates (x = day, y = strike), and its
// strike: with american, first.x <= t <= last.x at the first point's strike; otherwise a
// date equal to t, at its strike. An empty list has no exercise step.
bool exercise_strike(const PointList& dates, bool american, double t, double& strike) noexcept;

// Sizes row to the widest step from 0 to last_date_step, for a step's holding values
// (ShortRateTree::discounted_expectations). False when memory is short.
bool holding_row(const ShortRateTree& tree, std::vector<double>& row) noexcept;

// What a pricing entry returns for value, valued on tree: {tree.status(), 0} when a node
// curve marked the tree failed (a zero-bond price that is not positive and finite),
// {-9, 0} for a value that is not finite, {0, value} otherwise.
RatePrice tree_value_result(const ShortRateTree& tree, double value) noexcept;

}  // namespace zelt

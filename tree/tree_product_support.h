// What the tree's products share: the constant parameter lists every
// tree export passes, the exercise test of a step, and the result of a valuation.
#pragma once

#include <vector>

#include "frame/point_list.h"
#include "rates/zero_curve.h"
#include "tree/short_rate_tree.h"
#include "tree/tree_walker.h"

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

// What a valuation returns for the value it walked to: {walker.status(), 0} when the walk
// failed (memory, or a node curve whose zero-bond price is not positive and finite),
// {-9, 0} for a value that is not finite, {0, value} otherwise.
RatePrice walk_result(const TreeWalker& walker, double value) noexcept;

}  // namespace zelt

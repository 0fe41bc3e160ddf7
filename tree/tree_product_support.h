// What the tree's products share: the constant parameter lists every
// tree export passes, the exercise test of a step, and the result of a valuation.
#pragma once

#include <cmath>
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

// Whether the products (bond options, swap options, caps and the bond display) price on a
// tree of this reversion per year: not below 0. The lattice itself is built for a negative
// reversion (its branching stays in range), but its width then grows geometrically with the
// steps, and the node curves stop repricing the zero curve: the sum over the nodes of an
// expiry step of Arrow-Debreu price times node zero-bond price, against the curve's discount
// factor to 2..5 years, is out by at most 4e-6 for reversions 0..0.5 (25 steps a year, a 1-year
// expiry), by 1e-5 at -0.1, 6e-4 at -0.5, 4.5% at -1, 51% at -1.3 and 100% from -1.5 on,
// where swap options and caps priced 0 or erratic values. B(t, T) grows as exp(|a| (T - t))
// and the node zero-bond prices' spread with it, until their mean lies in tails the lattice
// does not reach. The rate deltas read only the spacing at step 1 and keep any reversion.
// A NaN or infinite reversion is left to the tree (-1).
inline bool priced_reversion(double reversion_per_year) noexcept {
  return !(reversion_per_year < 0) || !std::isfinite(reversion_per_year);
}

// Whether a step at day t is an exercise step of dates (x = day, y = strike), and its
// strike: with american, first.x <= t <= last.x at the first point's strike; otherwise a
// date equal to t, at its strike. An empty list has no exercise step.
bool exercise_strike(const PointList& dates, bool american, double t, double& strike) noexcept;

// What a valuation returns for the value it walked to: {walker.status(), 0} when the walk
// failed (memory, or a node curve whose zero-bond price is not positive and finite),
// {-9, 0} for a value that is not finite, {0, value} otherwise.
RatePrice walk_result(const TreeWalker& walker, double value) noexcept;

}  // namespace zelt

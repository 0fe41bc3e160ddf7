// What the tree's products share: the constant parameter lists every tree export passes,
// the seeding of the zero curve with a schedule's days, and the exercise test of a step.
#pragma once

#include "frame/point_list.h"

namespace zelt {

// The one-point reversion and volatility lists at today (per year, as the tree takes
// them) and the transform table (0.01, 0.01) of the table model.
struct TreeParameters {
  PointList reversion;
  PointList volatility;
  PointList table;
  TreeParameters(int today, double volatility_per_year, double reversion_per_year);
};

// Adds every day of days to curve with the curve's own interpolated rate, all rates read
// on the curve as it was before the first insertion; a day already on the curve keeps its
// point. The curve's values do not change, but the days become its points (and so the
// tree's maturities). Returns 0, or -1 when memory is short.
int seed_curve(PointList& curve, const PointList& days);

// Whether a step at day t is an exercise step of dates (x = day, y = strike), and its
// strike: with american, first.x <= t <= last.x at the first point's strike; otherwise a
// date equal to t, at its strike. An empty list has no exercise step.
bool exercise_strike(const PointList& dates, bool american, double t, double& strike) noexcept;

}  // namespace zelt

// The time grid of the short-rate tree: which days (day numbers as doubles, possibly
// fractional) become time steps, and which days the nodes carry zero yields for.
//
// Two layouts:
//   - option grid: step_parameter equal steps h from start to the last product date, one
//     more step to grid_end = last date + h, the curve's maturities snapped onto that dense
//     part, and beyond it the maturities themselves with fillers of about 365/8 days.
//   - product grid: the product's dates after start, the maturities within 5 days of a date
//     snapped onto it, gaps cut into pieces of at most 365/step_parameter days up to the
//     last date and of at most 45.625 days beyond it.
// Both work in place on the tree's copies: grid (its y values carry no meaning) and
// maturity_curve (only its x values matter afterwards), and adjust end.
#pragma once

#include "frame/point_list.h"
#include "tree/tree_status.h"

namespace zelt {

// Bound on the work of one tree: more grid times (or more maturities) than this gives
// kTreeTooLarge before anything large is allocated. The node limits are in short_rate_tree.h.
constexpr int kMaxTreeGridTimes = 20000;

struct GridBounds {
  double end;       // last day the tree must reach, as adjusted by the grid
  double grid_end;  // end of the dense part
};

// The maturity curve keeps its first point and every point whose predecessor lies before
// end, so at most one point at or beyond end; end becomes the x of its last point.
// Requires a non-empty maturity_curve. Returns 0 or -1 (memory).
int truncate_maturity_curve(PointList& maturity_curve, double& end);

// The option grid for product dates up to last_date >= start. grid is replaced.
// Returns 0, -1 (memory) or kTreeTooLarge (more than kMaxTreeGridTimes grid times).
int build_option_grid(double start, double last_date, int step_parameter, PointList& grid,
                      PointList& maturity_curve, GridBounds& bounds);

// The product grid; grid holds the caller's dates on entry and is replaced.
// Returns 0, -1 (memory) or kTreeTooLarge.
int build_product_grid(double start, int step_parameter, PointList& grid, PointList& maturity_curve,
                       GridBounds& bounds);

}  // namespace zelt

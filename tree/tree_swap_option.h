// European (or American) options to enter a fixed-for-floating swap, by backward induction
// on the fitted short-rate tree: at each exercise node the swap is valued on the node's own
// zero curve, from the side that receives fixed (Hull and White, 1994, "Numerical
// procedures for implementing term structure models I", J. Derivatives 2, 7-16, on
// valuing interest-rate options on the tree).
#pragma once

#include "frame/point_list.h"
#include "rates/swap_schedule.h"
#include "rates/zero_curve.h"
#include "tree/short_rate_tree.h"
#include "tree/tree_walker.h"

namespace zelt {

// The option's value at the root. dates holds the exercise days (x = day, y = strike X).
// With american, exercise is possible at every step t with first.x <= t <= last.x, at the
// first point's strike; otherwise at a step whose time equals a date exactly, at that
// date's strike. At an exercise node (i, j) the swap is worth V = swap_value(d, d, node
// curve) with d = trunc(t_i); the exercise value is max(V - X, 0) with receive_fixed (the
// right to receive fixed) and max(X - V, 0) otherwise. Each node keeps the larger of it and the
// discounted expectation of step i + 1 (slot 0 only), walking from the walker's step (the
// tree's last date) to the root.
// Returns {0, value}; {-1, 0.0} when the walk fails (memory, or a zero-bond price that is
// negative or not finite); {-9, 0.0} for a value that is not finite.
RatePrice tree_swap_option_value(const PointList& dates, bool american, bool receive_fixed,
                                 const SwapSchedule& schedule, TreeWalker& walker);

// The option ZQ_TreeSwapOption prices. curve is the zero curve as read (x in years),
// converted to day numbers in place and seeded with the swap's period days. The swap runs
// from the expiry, years_to_day of option_maturity, to years_to_day of swap_maturity, both
// legs at the given frequency; the tree is laid out at steps per year up to the expiry
// (product grid) and reaches the swap's end.
// Statuses (value 0.0 on all but kOk): -2 a swap schedule that cannot be built (a frequency
// other than 1, 2, 4 or 12, no memory, or a maturity outside the valuation horizon: NaN,
// infinite, beyond 1000 years); -1 a tree that cannot be built (steps <= 0, volatility not
// above 0, a curve with no point, refused before seeding, ..., a node whose zero-bond price
// is not positive and finite, or memory during the walk); -9 a tree beyond the tree's work bounds
// (a huge steps or maturity) or a value that is not finite. A swap ending on or before the expiry
// is worth 0 with status 0.
RatePrice tree_swap_option_price(int today, double option_maturity, double swap_maturity,
                                 double fixed_rate, double principal, int frequency,
                                 bool receive_fixed, double volatility, double reversion, int steps,
                                 int model, PointList& curve) noexcept;

}  // namespace zelt

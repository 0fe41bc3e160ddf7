// The rate gap between neighbouring nodes at the short-rate tree's first time step,
// rate(1, 2) - rate(1, 1): the move in the short rate that one node up from the centre
// represents, on the trees the bond-option and cap exports build. Step 1 always has three
// nodes. In the normal model the gap is the node spacing volatility*sqrt(3*L_0/365), with
// L_0 the first step's length in days; in the lognormal and table models it is
// r*(exp(dx_1) - 1), with r the middle node's rate (Hull and White, 1994, "Numerical
// procedures for implementing term structure models I", J. Derivatives 2, 7-16).
#pragma once

#include "frame/point_list.h"
#include "rates/zero_curve.h"
#include "tree/short_rate_tree.h"

namespace zelt {

// rate(1, 2) - rate(1, 1) of a built tree, as {kOk, gap}; {kOutOfDomain, 0} when step 1
// has no nodes (the tree's last date is at step 0). In the models with the tree's own
// yields, {-1, 0} first when the zero-bond prices cannot be brought down to the last date.
RatePrice step_one_rate_gap(const ShortRateTree& tree) noexcept;

// The gap on the tree ZQ_TreeBondOption builds for the same maturities, steps and model:
// option grid of steps equal steps up to the expiry (years_to_day of option_maturity),
// reaching years_to_day of bond_maturity. curve is the zero curve as read (x in years),
// converted to day numbers in place and not seeded: steps 0 and 1 of an option grid do not
// depend on the curve's points.
// Statuses (delta 0.0 on all but kOk): -1 a tree that cannot be built (steps <= 0, an
// expiry before today, ...); -9 a tree beyond the tree's work bounds, a maturity outside
// the valuation horizon (NaN, infinite, beyond 1000 years), or an expiry today (no step 1).
RatePrice bond_tree_rate_delta(int today, double bond_maturity, double option_maturity,
                               double volatility, double reversion, int steps, int model,
                               PointList& curve) noexcept;

// The gap on the tree ZQ_TreeCap builds: the reset days of a cap from years_to_day of
// cap_start to that of cap_maturity (principal 100, cap rate 0: neither plays a part) as
// dates, at cap_steps_per_year(steps, cap_maturity) steps per year. curve as above, not
// seeded.
// Statuses (delta 0.0 on all but kOk): -3 a schedule or reset days that cannot be built (a
// frequency other than 1, 2, 4 or 12, no caplets, or a time outside the valuation
// horizon); -1 a tree that cannot be built; -9 a tree beyond the work bounds, or a last
// reset on or before today (no step 1).
RatePrice cap_tree_rate_delta(int today, double cap_start, double cap_maturity, int frequency,
                              double volatility, double reversion, int steps, int model,
                              PointList& curve) noexcept;

}  // namespace zelt

// Caps and floors on the fitted short-rate tree: a strip of caplets valued by backward
// induction, each caplet's payoff taken at the nodes of its reset day on the node's own zero
// curve and carried back to the root with the others (Hull and White, 1994, "Numerical
// procedures for implementing term structure models I", J. Derivatives 2, 7-16).
#pragma once

#include <optional>

#include "frame/point_list.h"
#include "rates/cap_schedule.h"
#include "rates/zero_curve.h"
#include "tree/short_rate_tree.h"
#include "tree/tree_walker.h"

namespace zelt {

// The bounds on the tree's steps per year for a cap.
constexpr int kMinCapStepsPerYear = 1;
constexpr int kMaxCapStepsPerYear = 20;

// Steps per year of a cap's tree from the caller's total over the cap's life:
// n = trunc(steps / cap_maturity + 0.5), with steps as a double and cap_maturity in years,
// bounded to 1 ... 20.
// Special cases: a quotient that is not finite or lies beyond the int range (cap_maturity
// 0, tiny or negative) is bounded directly, without converting it to an int first:
// +infinity and anything from 21 up give 20; -infinity, anything below 1 and NaN give 1.
int cap_steps_per_year(int steps, double cap_maturity) noexcept;

// The strip's value at the root. A step at time t is a reset step when caplet
// c = caplet_index(trunc(t)) exists and starts on trunc(t); each of its nodes then adds
// max(e, 0) for a cap, max(-e, 0) for a floor, with e = caplet_payoff_value(c, t, node
// curve), to the discounted expectation of step i + 1 (slot 0 only), walking from the
// walker's step (the tree's last date) to the root.
// Returns {0, value}; {-1, 0.0} when the walk fails (memory, or a zero-bond price that is
// negative or not finite); {-9, 0.0} for a value that is not finite.
RatePrice tree_cap_value(const CapSchedule& schedule, TreeWalker& walker, bool floor);

// A cap's caplets and its tree, laid out as ZQ_TreeCap lays them out (and
// ZQ_CapTreeRateDelta, which does not seed the curve). curve is the zero curve as read (x in
// years): it is converted to day numbers in place and, with seed, gets the caplets' start and
// end days. The caplets run from years_to_day of cap_start to that of cap_maturity, at the
// given notional and cap rate; the tree's dates are their reset days, at
// cap_steps_per_year(steps, cap_maturity) steps per year (product grid), one value slot.
// status(): 0; -3 a schedule or reset days that cannot be built (a frequency other than 1,
// 2, 4 or 12, no caplets, no memory, or a time outside the valuation horizon: NaN,
// infinite, beyond 1000 years); -1 a tree that cannot be built; -9 a tree beyond the
// tree's work bounds. tree() exists only with status 0.
class CapTree {
 public:
  CapTree(int today, double cap_start, double cap_maturity, double notional, double cap_rate,
          int frequency, double volatility, double reversion, int steps, int model, bool seed,
          PointList& curve);
  int status() const noexcept { return status_; }
  const CapSchedule& schedule() const noexcept { return schedule_; }
  const ShortRateTree& tree() const noexcept { return *tree_; }

 private:
  CapSchedule schedule_;
  std::optional<ShortRateTree> tree_;
  int status_;
};

// The cap (or floor) ZQ_TreeCap prices: tree_cap_value on the CapTree of the arguments with
// the curve seeded. A caplet resetting today is valued at the root; one resetting before
// today is no grid date and contributes nothing.
// Statuses (value 0.0 on all but kOk): those of CapTree; -1 also for a curve with no point
// (refused before seeding), a node whose zero-bond price is not positive and finite, or
// memory during the walk; -9 also for a value that is not finite.
RatePrice tree_cap_price(int today, double cap_start, double cap_maturity, double cap_rate,
                         double principal, int frequency, bool floor, double volatility,
                         double reversion, int steps, int model, PointList& curve) noexcept;

}  // namespace zelt

/*
 * Values an option on a swap by walking a fitted short-rate tree backward from the expiry step to
 * the root. The pricing entry turns the inputs into day numbers, seeds the curve with the swap's
 * payment days, and only then builds the tree from that curve. The walk it starts values the swap
 * on each exercise node's own curve and carries the result down in the walker's single slot.
 */
#include "tree/tree_swap_option.h"

#include <new>

#include "frame/status.h"
#include "tree/seed_curve.h"
#include "tree/tree_product_support.h"
#include "tree/tree_status.h"

namespace zelt {

RatePrice tree_swap_option_value(const PointList& dates, bool american, bool receive_fixed,
                                 const SwapSchedule& schedule, TreeWalker& walker) {
  PointList node_curve;  // reused at every exercise node
  if (walker.status() != kOk) return walk_result(walker, 0.0);
  const int last = walker.step();
  do {
    const double t = walker.time();
    double strike = 0.0;
    const bool exercise = exercise_strike(dates, american, t, strike);
    const bool at_last = walker.step() == last;
    const int d = static_cast<int>(t);  // trunc: the node's whole day
    for (int j = 0; j < walker.node_count(); ++j) {
      double g = 0.0;  // exercise value
      if (exercise) {
        // A failure here has already set the walker's status, which walk_result returns; the 0.0
        // is ignored.
        if (walker.node_curve(j, node_curve) != 0) return walk_result(walker, 0.0);
        const double v = schedule.swap_value(d, d, node_curve);
        if (receive_fixed) {
          g = v - strike > 0 ? v - strike : 0.0;
        } else {
          g = strike - v > 0 ? strike - v : 0.0;
        }
      }
      const double h = at_last ? 0.0 : walker.held(j);
      // With g = 3 and h = 2.5 the node keeps 3. A NaN h compares false and is stored, so it is
      // carried on rather than hidden by g.
      walker.set_value(j, 0, g > h ? g : h);
    }
  } while (walker.step_back() == 0);
  return walk_result(walker, walker.root_value());
}

RatePrice tree_swap_option_price(int today, double option_maturity, double swap_maturity,
                                 double fixed_rate, double principal, int frequency,
                                 bool receive_fixed, double volatility, double reversion, int steps,
                                 int model, PointList& curve) noexcept {
  try {
    curve_to_days(curve, today);
    if (!years_in_horizon(option_maturity) || !years_in_horizon(swap_maturity)) {
      return {kBadElement, 0.0};
    }
    const int swap_end = years_to_day(today, swap_maturity);
    const int expiry = years_to_day(today, option_maturity);
    const TreeParameters parameters(today, volatility, reversion);

    const SwapSchedule schedule(principal, fixed_rate, 0.0, expiry, swap_end, frequency, frequency);
    if (schedule.status() != kOk) return {kBadElement, 0.0};
    PointList days;
    schedule.add_payment_days(days);
    // A curve with no usable point (none given, or every time NaN) makes no tree; it is
    // refused before the schedule's days are seeded into it at rate 0.
    if (curve.empty() || seed_curve(curve, days) != kOk) return {kTreeNotBuilt, 0.0};

    PointList dates;
    // Strike 0, since the fixed rate is already in the schedule: a swap worth 2.5 gives 2.5 with
    // receive_fixed and 0 without.
    dates.insert(expiry, 0.0);
    const ShortRateTree tree(model, steps, today, swap_end, dates, curve, parameters.reversion,
                             parameters.volatility, parameters.table, kProductGrid);
    if (tree.status() != kOk) return {tree.status(), 0.0};
    // Tested after the tree's status, so a tree that cannot be built reports its own status even
    // when the reversion is negative.
    if (!priced_reversion(reversion)) return {kOutOfDomain, 0.0};
    TreeWalker walker(tree, 1);
    return tree_swap_option_value(dates, false, receive_fixed, schedule, walker);
  } catch (const std::bad_alloc&) {
    return {kTreeNotBuilt, 0.0};
  }
}

}  // namespace zelt

#include "tree/tree_swap_option.h"

#include <new>
#include <vector>

#include "frame/status.h"
#include "tree/seed_curve.h"
#include "tree/tree_product_support.h"
#include "tree/tree_status.h"

namespace zelt {

double tree_swap_option_value(const PointList& dates, bool american, int pay_side,
                              const SwapSchedule& schedule, ShortRateTree& tree) {
  PointList node_curve;      // reused at every exercise node
  std::vector<double> held;  // the step's holding values
  // A row that cannot be allocated ends the valuation as a node curve that cannot be built.
  if (!holding_row(tree, held)) return 0.0;
  for (int i = tree.last_date_step(); i >= 0; --i) {
    const double t = tree.time(i);
    double strike = 0.0;
    const bool exercise = exercise_strike(dates, american, t, strike);
    const bool last = i == tree.last_date_step();
    const int d = static_cast<int>(t);  // trunc: the node's whole day
    if (!last) tree.discounted_expectations(i, 0, held.data());
    for (int j = 0; j < tree.node_count(i); ++j) {
      double g = 0.0;  // exercise value
      if (exercise) {
        if (tree.node_curve(i, j, node_curve) != 0) return 0.0;
        const double v = schedule.swap_value(d, d, node_curve);
        if (pay_side == 0) {
          g = v - strike > 0 ? v - strike : 0.0;
        } else {
          g = strike - v > 0 ? strike - v : 0.0;
        }
      }
      const double h = last ? 0.0 : held[static_cast<size_t>(j)];
      tree.set_value(i, j, 0, g > h ? g : h);
    }
  }
  return tree.value(0, 0, 0);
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
    if (seed_curve(curve, days) != kOk) return {kTreeNotBuilt, 0.0};

    PointList dates;
    dates.insert(expiry, 0.0);
    ShortRateTree tree(model, steps, 1, today, swap_end, dates, curve, parameters.reversion,
                       parameters.volatility, parameters.table, kProductGrid);
    if (tree.status() != kOk) return {tree.status(), 0.0};
    return tree_value_result(
        tree, tree_swap_option_value(dates, false, receive_fixed ? 0 : 1, schedule, tree));
  } catch (const std::bad_alloc&) {
    return {kTreeNotBuilt, 0.0};
  }
}

}  // namespace zelt

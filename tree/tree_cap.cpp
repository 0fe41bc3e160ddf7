#include "tree/tree_cap.h"

#include <new>
#include <vector>

#include "frame/status.h"
#include "tree/seed_curve.h"
#include "tree/tree_product_support.h"
#include "tree/tree_status.h"

namespace zelt {

int cap_steps_per_year(int steps, double cap_maturity) noexcept {
  // q truncates to n; every q below 1 truncates to 0 or less and is raised to 1, every q
  // from 21 up truncates past 20 and is cut to 20. Testing q itself keeps the conversion to
  // int inside its range, and !(q >= 1) also catches NaN.
  const double q = static_cast<double>(steps) / cap_maturity + 0.5;
  if (!(q >= 1.0)) return kMinCapStepsPerYear;
  if (q >= 21.0) return kMaxCapStepsPerYear;
  return static_cast<int>(q);
}

double tree_cap_value(const CapSchedule& schedule, ShortRateTree& tree, bool floor) {
  PointList node_curve;      // reused at every reset node
  std::vector<double> held;  // the step's holding values
  // A row that cannot be allocated ends the valuation as a node curve that cannot be built.
  if (!holding_row(tree, held)) return 0.0;
  for (int i = tree.last_date_step(); i >= 0; --i) {
    const double t = tree.time(i);
    const int d = static_cast<int>(t);  // trunc: the step's whole day
    const int c = schedule.caplet_index(d);
    const bool reset =
        c >= 0 && c < schedule.count() && schedule.caplets()[static_cast<size_t>(c)].start_day == d;
    const bool last = i == tree.last_date_step();
    if (!last) tree.discounted_expectations(i, 0, held.data());
    for (int j = 0; j < tree.node_count(i); ++j) {
      double p = 0.0;  // the caplet's payoff at the node
      if (reset) {
        if (tree.node_curve(i, j, node_curve) != 0) return 0.0;
        const double e = schedule.caplet_payoff_value(c, t, node_curve);
        if (floor) {
          p = -e > 0 ? -e : 0.0;
        } else {
          p = e > 0 ? e : 0.0;
        }
      }
      const double h = last ? 0.0 : held[static_cast<size_t>(j)];
      tree.set_value(i, j, 0, h + p);
    }
  }
  return tree.value(0, 0, 0);
}

CapTree::CapTree(int today, double cap_start, double cap_maturity, double notional, double cap_rate,
                 int frequency, double volatility, double reversion, int steps, int model,
                 bool seed, PointList& curve)
    : schedule_(notional, cap_rate, 0, 0, frequency, 0.0), status_(kBadCapSchedule) {
  curve_to_days(curve, today);
  if (!years_in_horizon(cap_start) || !years_in_horizon(cap_maturity)) return;
  const int end_day = years_to_day(today, cap_maturity);
  const int start_day = years_to_day(today, cap_start);
  if (schedule_.build(notional, cap_rate, start_day, end_day, frequency, 0.0) != kOk) return;
  if (seed) {
    PointList days;
    schedule_.add_payment_days(days);
    if (seed_curve(curve, days) != kOk) {
      status_ = kTreeNotBuilt;
      return;
    }
  }
  PointList resets;
  if (schedule_.add_reset_days(resets) != kOk) return;
  const TreeParameters parameters(today, volatility, reversion);
  tree_.emplace(model, cap_steps_per_year(steps, cap_maturity), 1, today, end_day, resets, curve,
                parameters.reversion, parameters.volatility, parameters.table, kProductGrid);
  status_ = tree_->status();
}

RatePrice tree_cap_price(int today, double cap_start, double cap_maturity, double cap_rate,
                         double principal, int frequency, bool floor, double volatility,
                         double reversion, int steps, int model, PointList& curve) noexcept {
  try {
    CapTree cap(today, cap_start, cap_maturity, principal, cap_rate, frequency, volatility,
                reversion, steps, model, true, curve);
    if (cap.status() != kOk) return {cap.status(), 0.0};
    return tree_value_result(cap.tree(), tree_cap_value(cap.schedule(), cap.tree(), floor));
  } catch (const std::bad_alloc&) {
    return {kTreeNotBuilt, 0.0};
  }
}

}  // namespace zelt

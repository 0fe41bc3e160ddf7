#include "tree/tree_cap.h"

#include <new>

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

RatePrice tree_cap_value(const CapSchedule& schedule, TreeWalker& walker, bool floor) {
  PointList node_curve;  // reused at every reset node
  if (walker.status() != kOk) return walk_result(walker, 0.0);
  const int last = walker.step();
  do {
    const double t = walker.time();
    const int d = static_cast<int>(t);  // trunc: the step's whole day
    const int c = schedule.caplet_index(d);
    const bool reset =
        c >= 0 && c < schedule.count() && schedule.caplets()[static_cast<size_t>(c)].start_day == d;
    const bool at_last = walker.step() == last;
    const int count = walker.node_count();
    if (!reset) {
      // No caplet resets here: each node holds its expectation (plus a payoff of 0).
      for (int j = 0; j < count; ++j) {
        walker.set_value(j, 0, (at_last ? 0.0 : walker.held(j)) + 0.0);
      }
      continue;  // to the step back
    }
    // The caplet reads its node curve at its start and end days only.
    const Caplet& caplet = schedule.caplets()[static_cast<size_t>(c)];
    const double caplet_days[2] = {static_cast<double>(caplet.start_day),
                                   static_cast<double>(caplet.end_day)};
    for (int j = 0; j < count; ++j) {
      if (walker.node_curve_at(j, caplet_days, 2, node_curve) != 0) {
        return walk_result(walker, 0.0);
      }
      const double e = schedule.caplet_payoff_value(c, t, node_curve);
      double p = 0.0;  // the caplet's payoff at the node
      if (floor) {
        p = -e > 0 ? -e : 0.0;
      } else {
        p = e > 0 ? e : 0.0;
      }
      const double h = at_last ? 0.0 : walker.held(j);
      walker.set_value(j, 0, h + p);
    }
  } while (walker.step_back() == 0);
  return walk_result(walker, walker.root_value());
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
    // A curve with no usable point (none given, or every time NaN) makes no tree; it is
    // refused before the caplets' days are seeded into it at rate 0.
    if (curve.empty()) {
      status_ = kTreeNotBuilt;
      return;
    }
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
  tree_.emplace(model, cap_steps_per_year(steps, cap_maturity), today, end_day, resets, curve,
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
    if (!priced_reversion(reversion)) return {kOutOfDomain, 0.0};
    TreeWalker walker(cap.tree(), 1);
    return tree_cap_value(cap.schedule(), walker, floor);
  } catch (const std::bad_alloc&) {
    return {kTreeNotBuilt, 0.0};
  }
}

}  // namespace zelt

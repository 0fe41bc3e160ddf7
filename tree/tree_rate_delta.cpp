#include "tree/tree_rate_delta.h"

#include <new>

#include "frame/status.h"
#include "tree/tree_cap.h"
#include "tree/tree_product_support.h"
#include "tree/tree_status.h"
#include "tree/tree_walker.h"

namespace zelt {

namespace {
constexpr double kDeltaCapNotional = 100.0;  // the internal cap's terms: they give only the
constexpr double kDeltaCapRate = 0.0;        // reset days and play no part in the result
}  // namespace

RatePrice step_one_rate_gap(const ShortRateTree& tree) noexcept {
  if (sweeps_zero_bonds(tree.short_rate_model())) {
    // The models with the tree's own yields bring their zero-bond prices down to the last
    // date as any product on the tree would: a price there that is negative or not finite
    // makes the tree unusable, and the delta says so.
    const TreeWalker walker(tree, 1);
    if (walker.status() != kOk) return {walker.status(), 0.0};
  }
  if (tree.last_date_step() < 1) return {kOutOfDomain, 0.0};
  return {kOk, tree.rate(1, 2) - tree.rate(1, 1)};
}

RatePrice bond_tree_rate_delta(int today, double bond_maturity, double option_maturity,
                               double volatility, double reversion, int steps, int model,
                               PointList& curve) noexcept {
  try {
    curve_to_days(curve, today);
    if (!years_in_horizon(bond_maturity) || !years_in_horizon(option_maturity)) {
      return {kOutOfDomain, 0.0};
    }
    const int expiry = years_to_day(today, option_maturity);
    PointList dates;
    dates.insert(expiry, 0.0);
    const TreeParameters parameters(today, volatility, reversion);
    const ShortRateTree tree(model, steps, today, years_to_day(today, bond_maturity), dates,
                             curve, parameters.reversion, parameters.volatility, parameters.table,
                             kOptionGrid);
    if (tree.status() != kOk) return {tree.status(), 0.0};
    return step_one_rate_gap(tree);
  } catch (const std::bad_alloc&) {
    return {kTreeNotBuilt, 0.0};
  }
}

RatePrice cap_tree_rate_delta(int today, double cap_start, double cap_maturity, int frequency,
                              double volatility, double reversion, int steps, int model,
                              PointList& curve) noexcept {
  try {
    CapTree cap(today, cap_start, cap_maturity, kDeltaCapNotional, kDeltaCapRate, frequency,
                volatility, reversion, steps, model, false, curve);
    if (cap.status() != kOk) return {cap.status(), 0.0};
    return step_one_rate_gap(cap.tree());
  } catch (const std::bad_alloc&) {
    return {kTreeNotBuilt, 0.0};
  }
}

}  // namespace zelt

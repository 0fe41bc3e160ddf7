#include "calls/calls.h"
#include "exports/rate_export.h"
#include "zelt.h"

// rate(1, 2) - rate(1, 1) on the tree ZQ_TreeBondOption builds; delta is 0.0 on every
// failure (-1: the tree cannot be built; -9: the tree exceeds its work bounds, a maturity is
// outside the valuation horizon, or the expiry is today, leaving no step 1).
extern "C" ZQ_API int32_t ZQ_CALL ZQ_BondTreeRateDelta(double bond_maturity, double option_maturity,
                                                       SAFEARRAY** zero_curve, double volatility,
                                                       double reversion, int32_t steps,
                                                       int32_t model, double* delta) {
  return zelt::price_off_zero_curve(zero_curve, delta, [&](int today, zelt::PointList& curve) {
    return zelt::call_bond_tree_rate_delta(today, bond_maturity, option_maturity, curve, volatility,
                                           reversion, steps, model, delta);
  });
}

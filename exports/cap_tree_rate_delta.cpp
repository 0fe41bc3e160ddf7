#include "calls/calls.h"
#include "exports/rate_export.h"
#include "zelt.h"

// rate(1, 2) - rate(1, 1) on the tree ZQ_TreeCap builds; delta is 0.0 on every failure (-3:
// the caplets or their reset days cannot be laid out; -1: the tree cannot be built; -9: the
// tree exceeds its work bounds, or the last reset is on or before today, leaving no step 1).
extern "C" ZQ_API int32_t ZQ_CALL ZQ_CapTreeRateDelta(double cap_start, double cap_maturity,
                                                      int32_t frequency, SAFEARRAY** zero_curve,
                                                      double volatility, double reversion,
                                                      int32_t steps, int32_t model, double* delta) {
  return zelt::price_off_zero_curve(zero_curve, delta, [&](int today, zelt::PointList& curve) {
    return zelt::call_cap_tree_rate_delta(today, cap_start, cap_maturity, frequency, curve,
                                          volatility, reversion, steps, model, delta);
  });
}

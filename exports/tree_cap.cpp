#include "calls/calls.h"
#include "exports/rate_export.h"
#include "zelt.h"

// Cap, or floor when cap_flag is 0 (any other value is a cap), by backward induction on the
// fitted short-rate tree; price is 0.0 on every failure (-3: the caplets or their reset days
// cannot be laid out; -1: the tree cannot be built; -9: the tree exceeds its work bounds).
extern "C" ZQ_API int32_t ZQ_CALL ZQ_TreeCap(double cap_start, double cap_maturity, double cap_rate,
                                             double principal, int32_t frequency, int32_t cap_flag,
                                             SAFEARRAY** zero_curve, double volatility,
                                             double reversion, int32_t steps, int32_t model,
                                             double* price) {
  return zelt::price_off_zero_curve(zero_curve, price, [&](int today, zelt::PointList& curve) {
    return zelt::call_tree_cap(today, cap_start, cap_maturity, cap_rate, principal, frequency,
                               cap_flag, curve, volatility, reversion, steps, model, price);
  });
}

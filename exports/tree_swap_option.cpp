#include "calls/calls.h"
#include "exports/rate_export.h"
#include "zelt.h"

// Option to enter a swap at expiry (receive_fixed_flag 1: receiving fixed), by backward
// induction on the fitted short-rate tree; price is 0.0 on every failure (-2: the swap
// cannot be laid out; -1: the tree cannot be built; -9: the tree exceeds its work bounds).
extern "C" ZQ_API int32_t ZQ_CALL ZQ_TreeSwapOption(double option_maturity, double swap_maturity,
                                                    double fixed_rate, double principal,
                                                    int32_t frequency, int32_t receive_fixed_flag,
                                                    SAFEARRAY** zero_curve, double volatility,
                                                    double reversion, int32_t steps, int32_t model,
                                                    double* price) {
  return zelt::price_off_zero_curve(zero_curve, price, [&](int today, zelt::PointList& curve) {
    return zelt::call_tree_swap_option(today, option_maturity, swap_maturity, fixed_rate, principal,
                                       frequency, receive_fixed_flag, curve, volatility, reversion,
                                       steps, model, price);
  });
}

#include "calls/calls.h"
#include "exports/rate_export.h"
#include "zelt.h"

// European or American call (call_flag 1) or put on a coupon bond, by backward induction on
// a short-rate tree fitted to the zero curve; price is 0.0 on every failure.
extern "C" ZQ_API int32_t ZQ_CALL
ZQ_TreeBondOption(double bond_maturity, double coupon_rate, double principal, int32_t frequency,
                  double option_maturity, double strike, int32_t call_flag, int32_t american_flag,
                  int32_t clean_strike_flag, SAFEARRAY** zero_curve, double volatility,
                  double reversion, int32_t steps, int32_t model, double* price) {
  return zelt::price_off_zero_curve(zero_curve, price, [&](int today, zelt::PointList& curve) {
    return zelt::call_tree_bond_option(
        today, bond_maturity, coupon_rate, principal, frequency, option_maturity, strike, call_flag,
        american_flag, clean_strike_flag, curve, volatility, reversion, steps, model, price);
  });
}

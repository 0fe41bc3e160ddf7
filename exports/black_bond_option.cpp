#include "calls/calls.h"
#include "exports/rate_export.h"
#include "zelt.h"

// European call (call_flag 1) or put on a coupon bond under Black's model, from a yield
// volatility; price is 0.0 on every failure.
extern "C" ZQ_API int32_t ZQ_CALL ZQ_BlackBondOption(double bond_maturity, double coupon_rate,
                                                     double principal, int32_t frequency,
                                                     double option_maturity, double strike,
                                                     double yield_volatility, int32_t call_flag,
                                                     int32_t clean_strike_flag,
                                                     SAFEARRAY** zero_curve, double* price) {
  return zelt::price_off_zero_curve(zero_curve, price, [&](int today, zelt::PointList& curve) {
    return zelt::call_black_bond_option(today, bond_maturity, coupon_rate, principal, frequency,
                                        option_maturity, strike, yield_volatility, call_flag,
                                        clean_strike_flag, curve, price);
  });
}

/*
 * Runs the bond option through price_off_zero_curve, which reads the zero curve and then the
 * clock, and returns the first failing status without reaching call_vorlex_bond_option.
 */
#include "calls/calls.h"
#include "exports/rate_export.h"
#include "zelt.h"

// European option on a coupon bond under the Vorlex model; price is 0.0 on every failure.
extern "C" ZQ_API int32_t ZQ_CALL ZQ_VorlexBondOption(double bond_maturity, double coupon_rate,
                                                      double principal, int32_t frequency,
                                                      double option_maturity, double strike,
                                                      double volatility, double reversion,
                                                      int32_t call_flag, int32_t clean_strike_flag,
                                                      SAFEARRAY** zero_curve, double* price) {
  // Capturing by reference is sound because the lambda runs before price_off_zero_curve returns;
  // curve is a local there and must not be kept.
  return zelt::price_off_zero_curve(zero_curve, price, [&](int today, zelt::PointList& curve) {
    return zelt::call_vorlex_bond_option(today, bond_maturity, coupon_rate, principal, frequency,
                                         option_maturity, strike, volatility, reversion, call_flag,
                                         clean_strike_flag, curve, price);
  });
}

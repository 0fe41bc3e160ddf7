#include "calls/calls.h"
#include "exports/rate_export.h"
#include "zelt.h"

// European option on a fixed-for-floating swap under the Vorlex model, as an option on the
// fixed-rate bond; price is 0.0 on every failure.
extern "C" ZQ_API int32_t ZQ_CALL ZQ_VorlexSwapOption(double option_maturity, double swap_maturity,
                                                      double fixed_rate, double principal,
                                                      int32_t frequency, double volatility,
                                                      double reversion, int32_t receive_fixed_flag,
                                                      SAFEARRAY** zero_curve, double* price) {
  return zelt::price_off_zero_curve(zero_curve, price, [&](int today, zelt::PointList& curve) {
    return zelt::call_vorlex_swap_option(today, option_maturity, swap_maturity, fixed_rate,
                                         principal, frequency, volatility, reversion,
                                         receive_fixed_flag, curve, price);
  });
}

#include "calls/calls.h"
#include "exports/rate_export.h"
#include "zelt.h"

// European receiver (receive_fixed_flag 1) or payer swap option under Black's model on the
// forward swap rate; price is 0.0 on every failure (-2: the swap cannot be laid out).
extern "C" ZQ_API int32_t ZQ_CALL ZQ_BlackSwapOption(double option_maturity, double swap_maturity,
                                                     double fixed_rate, double principal,
                                                     int32_t frequency, double volatility,
                                                     int32_t receive_fixed_flag,
                                                     SAFEARRAY** zero_curve, double* price) {
  return zelt::price_off_zero_curve(zero_curve, price, [&](int today, zelt::PointList& curve) {
    return zelt::call_black_swap_option(today, option_maturity, swap_maturity, fixed_rate,
                                        principal, frequency, volatility, receive_fixed_flag, curve,
                                        price);
  });
}

/*
 * Supplies the pricing step for a cap or floor; the shared rate frame calls it only once the curve
 * and today's date have been read.
 */
#include "calls/calls.h"
#include "exports/rate_export.h"
#include "zelt.h"

// Cap or floor under the Vorlex model; price is 0.0 on every failure.
extern "C" ZQ_API int32_t ZQ_CALL ZQ_VorlexCap(double start_years, double end_years,
                                               double cap_rate, double principal, int32_t frequency,
                                               double volatility, double reversion,
                                               int32_t cap_flag, SAFEARRAY** zero_curve,
                                               double* price) {
  return zelt::price_off_zero_curve(zero_curve, price, [&](int today, zelt::PointList& curve) {
    // today is a day number, while start_years, end_years and the curve's times are handed over
    // unconverted.
    return zelt::call_vorlex_cap(today, start_years, end_years, cap_rate, principal, frequency,
                                 volatility, reversion, cap_flag, curve, price);
  });
}

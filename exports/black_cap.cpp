#include "calls/calls.h"
#include "exports/rate_export.h"
#include "zelt.h"

// Cap (cap_flag 1) or floor under Black's model on the caplets' forward rates; price is 0.0
// on every failure (-3: the cap cannot be laid out).
extern "C" ZQ_API int32_t ZQ_CALL ZQ_BlackCap(double start_years, double end_years, double cap_rate,
                                              double principal, int32_t frequency,
                                              double volatility, int32_t cap_flag,
                                              SAFEARRAY** zero_curve, double* price) {
  return zelt::price_off_zero_curve(zero_curve, price, [&](int today, zelt::PointList& curve) {
    return zelt::call_black_cap(today, start_years, end_years, cap_rate, principal, frequency,
                                volatility, cap_flag, curve, price);
  });
}

#include "calls/calls.h"
#include "exports/rate_export.h"
#include "zelt.h"

// Value today of a fixed-for-floating swap to the receiver of fixed, from its next period
// day on; value is 0.0 on every failure (-2: the schedule cannot be built).
extern "C" ZQ_API int32_t ZQ_CALL ZQ_Swap(double swap_start, double swap_maturity,
                                          double fixed_rate, double principal, int32_t frequency,
                                          SAFEARRAY** zero_curve, double* value) {
  return zelt::price_off_zero_curve(zero_curve, value, [&](int today, zelt::PointList& curve) {
    return zelt::call_swap(today, swap_start, swap_maturity, fixed_rate, principal, frequency,
                           curve, value);
  });
}

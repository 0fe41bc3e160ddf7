#include "zelt.h"

#include "equity/barrier.h"
#include "exports/export_support.h"
#include "frame/status.h"

// Writes the value of a single-barrier option. A barrier_type outside 5..8 has no value:
// the price written is NaN and the status is out of domain.
extern "C" ZQ_API int32_t ZQ_CALL ZQ_barrier_compute(double spot, double strike, double rate,
                                                     double maturity, double dividend_yield,
                                                     double barrier, double volatility,
                                                     int32_t barrier_type, int32_t is_call,
                                                     double* price_out) {
  if (zelt::any_null(price_out)) return zelt::kOutOfDomain;
  *price_out = zelt::barrier_option(spot, strike, rate, maturity, dividend_yield, barrier,
                                    volatility, barrier_type, is_call);
  if (!zelt::is_barrier_type(barrier_type)) return zelt::kOutOfDomain;
  return zelt::price_status(*price_out);  // -9 with the price written when it is not finite
}

#include "calls/calls.h"
#include "exports/export_support.h"
#include "frame/status.h"
#include "zelt.h"

// Writes the value of a single-barrier option. A barrier_type outside 5..8 has no value:
// the price written is NaN and the status is out of domain.
extern "C" ZQ_API int32_t ZQ_CALL ZQ_barrier_compute(double spot, double strike, double rate,
                                                     double maturity, double dividend_yield,
                                                     double barrier, double volatility,
                                                     int32_t barrier_type, int32_t is_call,
                                                     double* price_out) {
  if (zelt::any_null(price_out)) return zelt::kOutOfDomain;
  return zelt::call_barrier(spot, strike, rate, maturity, dividend_yield, barrier, volatility,
                            barrier_type, is_call, price_out);
}

/*
 * Exported C entry that guards its single result pointer, then leaves the pricing and the returned
 * status to call_lookback.
 */
#include "calls/calls.h"
#include "exports/export_support.h"
#include "frame/status.h"
#include "zelt.h"

// Writes the value of a floating-strike lookback; always succeeds once price_out is given.
extern "C" ZQ_API int32_t ZQ_CALL ZQ_lookback_compute(double spot, double rate,
                                                      double dividend_yield, double volatility,
                                                      double maturity, double maximum_so_far,
                                                      double minimum_so_far, int32_t is_call,
                                                      double* price_out) {
  if (zelt::any_null(price_out)) return zelt::kOutOfDomain;
  // Both extremes are passed on whatever is_call holds, maximum first; they are neighbouring
  // doubles, so swapping them would still compile.
  return zelt::call_lookback(spot, rate, dividend_yield, volatility, maturity, maximum_so_far,
                             minimum_so_far, is_call, price_out);
}

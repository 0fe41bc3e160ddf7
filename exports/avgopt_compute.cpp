/*
 * Guards the output pointer, then forwards the pricing inputs unchanged to call_average_price and
 * returns that call's status as its own.
 */
#include "calls/calls.h"
#include "exports/export_support.h"
#include "frame/status.h"
#include "zelt.h"

// Writes the value of an arithmetic average-price option; always succeeds once price_out
// is given.
extern "C" ZQ_API int32_t ZQ_CALL ZQ_avgopt_compute(double spot, double strike, double rate,
                                                    double dividend_yield, double volatility,
                                                    double maturity, double average_so_far,
                                                    double elapsed_time, int32_t is_call,
                                                    double* price_out) {
  // This test must stay ahead of the call, which is handed price_out; a null pointer ends here
  // with kOutOfDomain.
  if (zelt::any_null(price_out)) return zelt::kOutOfDomain;
  return zelt::call_average_price(spot, strike, rate, dividend_yield, volatility, maturity,
                                  average_so_far, elapsed_time, is_call, price_out);
}

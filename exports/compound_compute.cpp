#include "calls/calls.h"
#include "exports/export_support.h"
#include "frame/status.h"
#include "zelt.h"

// Writes the value of an option on an option; always succeeds once price_out is given.
extern "C" ZQ_API int32_t ZQ_CALL ZQ_compound_compute(
    double spot, double compound_strike, double underlying_strike, double rate,
    double dividend_yield, double volatility, double compound_maturity, double underlying_maturity,
    int32_t underlying_kind, int32_t is_call, double* price_out) {
  if (zelt::any_null(price_out)) return zelt::kOutOfDomain;
  return zelt::call_compound(spot, compound_strike, underlying_strike, rate, dividend_yield,
                             volatility, compound_maturity, underlying_maturity, underlying_kind,
                             is_call, price_out);
}

/*
 * Exported C entry that forwards its seven numeric inputs unchanged to call_chooser and returns
 * that call's status as its own.
 */
#include "calls/calls.h"
#include "exports/export_support.h"
#include "frame/status.h"
#include "zelt.h"

// Writes the value of a simple chooser; always succeeds once price_out is given.
extern "C" ZQ_API int32_t ZQ_CALL ZQ_chooser_compute(double spot, double strike, double rate,
                                                     double dividend_yield, double volatility,
                                                     double maturity, double choice_time,
                                                     double* price_out) {
  // Must come before the call, which is handed this pointer for its result; null gives -9.
  if (zelt::any_null(price_out)) return zelt::kOutOfDomain;
  return zelt::call_chooser(spot, strike, rate, dividend_yield, volatility, maturity, choice_time,
                            price_out);
}

#include "zelt.h"

#include "equity/chooser.h"
#include "exports/export_support.h"
#include "frame/status.h"

// Writes the value of a simple chooser; always succeeds once price_out is given.
extern "C" ZQ_API int32_t ZQ_CALL ZQ_chooser_compute(double spot, double strike, double rate,
                                                     double dividend_yield, double volatility,
                                                     double maturity, double choice_time,
                                                     double* price_out) {
  if (zelt::any_null(price_out)) return zelt::kOutOfDomain;
  *price_out = zelt::chooser_option(spot, strike, rate, dividend_yield, volatility, maturity,
                                    choice_time);
  return zelt::price_status(*price_out);  // -9 with the price written when it is not finite
}

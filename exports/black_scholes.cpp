#include "calls/calls.h"
#include "exports/export_support.h"
#include "frame/status.h"
#include "frame/two_column_reader.h"
#include "zelt.h"

// Price and the five Greeks of a European option; outputs untouched on a reader failure.
// A missing dividend array is an empty schedule.
extern "C" ZQ_API int32_t ZQ_CALL ZQ_BlackScholes(
    double spot, double strike, double rate, double maturity, double dividend_yield,
    SAFEARRAY** dividends, double volatility, int32_t is_call, double* price_out, double* delta_out,
    double* gamma_out, double* vega_out, double* theta_out, double* rho_out) {
  if (zelt::any_null(price_out, delta_out, gamma_out, vega_out, theta_out, rho_out)) {
    return zelt::kOutOfDomain;
  }
  zelt::PointList schedule;
  const int status = zelt::read_two_column_array(dividends, schedule);
  if (status != zelt::kOk && status != zelt::kNoArray) return status;
  return zelt::call_black_scholes(spot, strike, rate, maturity, dividend_yield, schedule,
                                  volatility, is_call, price_out, delta_out, gamma_out, vega_out,
                                  theta_out, rho_out);
}

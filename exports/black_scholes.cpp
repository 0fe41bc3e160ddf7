#include "zelt.h"

#include "equity/black_scholes.h"
#include "exports/export_support.h"
#include "frame/status.h"
#include "frame/two_column_reader.h"

// Price and the five Greeks of a European option; outputs untouched on a reader failure.
// A missing dividend array is an empty schedule.
extern "C" ZQ_API int32_t ZQ_CALL ZQ_BlackScholes(double spot, double strike, double rate,
                                                  double maturity, double dividend_yield,
                                                  SAFEARRAY** dividends, double volatility,
                                                  int32_t is_call, double* price_out,
                                                  double* delta_out, double* gamma_out,
                                                  double* vega_out, double* theta_out,
                                                  double* rho_out) {
  if (zelt::any_null(price_out, delta_out, gamma_out, vega_out, theta_out, rho_out)) {
    return zelt::kOutOfDomain;
  }
  zelt::PointList schedule;
  const int status = zelt::read_two_column_array(dividends, schedule);
  if (status != zelt::kOk && status != zelt::kNoArray) return status;
  if (schedule.status() != zelt::kOk) return schedule.status();  // a dividend row was lost
  const zelt::BlackScholesResult r = zelt::black_scholes(spot, strike, rate, maturity,
                                                         dividend_yield, schedule, volatility,
                                                         is_call);
  // A price that is not finite is -9 with the results untouched; NaN Greeks of a finite
  // price (a gamma on the expiry day) are results like any other.
  if (zelt::price_status(r.price) != zelt::kOk) return zelt::kOutOfDomain;
  *price_out = r.price;
  *delta_out = r.delta;
  *gamma_out = r.gamma;
  *vega_out = r.vega;
  *theta_out = r.theta;
  *rho_out = r.rho;
  return zelt::kOk;
}

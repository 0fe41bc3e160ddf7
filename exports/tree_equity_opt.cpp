#include "calls/calls.h"
#include "exports/export_support.h"
#include "frame/status.h"
#include "frame/two_column_reader.h"
#include "zelt.h"

// Price, delta, gamma and theta of a European or American option on a binomial tree. The
// dividend array must be readable whatever dividends_flag says; on any failure (reader
// status, a dividend row lost to memory, steps outside 2..100000, memory short)
// the results are untouched.
extern "C" ZQ_API int32_t ZQ_CALL
ZQ_TreeEquityOpt(double spot, double strike, double rate, double exercise_start, double maturity,
                 double dividend_yield, SAFEARRAY** dividends, double volatility, int32_t steps,
                 int32_t american_flag, int32_t is_call, int32_t dividends_flag, double* price_out,
                 double* delta_out, double* gamma_out, double* theta_out) {
  if (zelt::any_null(price_out, delta_out, gamma_out, theta_out)) return zelt::kOutOfDomain;
  zelt::PointList schedule;
  const int status = zelt::read_two_column_array(dividends, schedule);
  if (status != zelt::kOk) return status;
  return zelt::call_equity_tree(spot, strike, rate, exercise_start, maturity, dividend_yield,
                                schedule, volatility, steps, american_flag, is_call, dividends_flag,
                                price_out, delta_out, gamma_out, theta_out);
}

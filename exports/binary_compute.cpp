#include "calls/calls.h"
#include "exports/export_support.h"
#include "frame/status.h"
#include "frame/two_column_reader.h"
#include "zelt.h"

// Writes the value of a binary option; the price is untouched on a reader failure. A missing
// dividend array is an empty schedule.
extern "C" ZQ_API int32_t ZQ_CALL ZQ_binary_compute(double spot, double strike, double rate,
                                                    double dividend_yield, SAFEARRAY** dividends,
                                                    double volatility, double maturity,
                                                    double cash_amount, int32_t binary_kind,
                                                    int32_t is_call, double* price_out) {
  if (zelt::any_null(price_out)) return zelt::kOutOfDomain;
  zelt::PointList schedule;
  const int status = zelt::read_two_column_array(dividends, schedule);
  if (status != zelt::kOk && status != zelt::kNoArray) return status;
  return zelt::call_binary(spot, strike, rate, dividend_yield, schedule, volatility, maturity,
                           cash_amount, binary_kind, is_call, price_out);
}

#include "zelt.h"

#include "exports/export_support.h"
#include "frame/calendar.h"
#include "frame/status.h"
#include "frame/two_column_reader.h"
#include "rates/vorlex_bond_option.h"

// European option on a fixed-for-floating swap under the Vorlex model, as an option on the
// fixed-rate bond; price is 0.0 on every failure.
extern "C" ZQ_API int32_t ZQ_CALL ZQ_VorlexSwapOption(double option_maturity, double swap_maturity,
                                                      double fixed_rate, double principal,
                                                      int32_t frequency, double volatility,
                                                      double reversion, int32_t receive_fixed_flag,
                                                      SAFEARRAY** zero_curve, double* price) {
  if (zelt::any_null(price)) return zelt::kOutOfDomain;
  *price = 0.0;
  zelt::PointList curve;
  const int status = zelt::read_two_column_array(zero_curve, curve);
  if (status != zelt::kOk) return status;
  const zelt::RatePrice r = zelt::vorlex_swap_option(
      zelt::today_day_number(), option_maturity, swap_maturity, fixed_rate, principal, frequency,
      volatility, reversion, receive_fixed_flag != 1, curve);
  *price = r.value;
  return r.status;
}

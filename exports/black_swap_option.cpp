#include "zelt.h"

#include "exports/export_support.h"
#include "frame/calendar.h"
#include "frame/status.h"
#include "frame/two_column_reader.h"
#include "rates/black_swap_option.h"

// European receiver (receive_fixed_flag 1) or payer swap option under Black's model on the
// forward swap rate; price is 0.0 on every failure (-2: the swap cannot be laid out).
extern "C" ZQ_API int32_t ZQ_CALL ZQ_BlackSwapOption(double option_maturity, double swap_maturity,
                                                     double fixed_rate, double principal,
                                                     int32_t frequency, double volatility,
                                                     int32_t receive_fixed_flag,
                                                     SAFEARRAY** zero_curve, double* price) {
  if (zelt::any_null(price)) return zelt::kOutOfDomain;
  *price = 0.0;
  zelt::PointList curve;
  const int status = zelt::read_two_column_array(zero_curve, curve);
  if (status != zelt::kOk) return status;
  const zelt::RatePrice r = zelt::black_swap_option_price(
      zelt::today_day_number(), option_maturity, swap_maturity, fixed_rate, principal,
      frequency, volatility, receive_fixed_flag == 1, curve);
  *price = r.value;
  return r.status;
}

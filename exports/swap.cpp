#include "zelt.h"

#include "exports/export_support.h"
#include "frame/calendar.h"
#include "frame/status.h"
#include "frame/two_column_reader.h"
#include "rates/swap_price.h"

// Value today of a fixed-for-floating swap to the receiver of fixed, from its next period
// day on; value is 0.0 on every failure (-2: the schedule cannot be built).
extern "C" ZQ_API int32_t ZQ_CALL ZQ_Swap(double swap_start, double swap_maturity,
                                          double fixed_rate, double principal, int32_t frequency,
                                          SAFEARRAY** zero_curve, double* value) {
  if (zelt::any_null(value)) return zelt::kOutOfDomain;
  *value = 0.0;
  zelt::PointList curve;
  const int status = zelt::read_two_column_array(zero_curve, curve);
  if (status != zelt::kOk) return status;
  const zelt::RatePrice r = zelt::swap_price(zelt::today_day_number(), swap_start,
                                             swap_maturity, fixed_rate, principal, frequency,
                                             curve);
  *value = r.value;
  return r.status;
}

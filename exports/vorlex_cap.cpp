#include "zelt.h"

#include "exports/export_support.h"
#include "frame/calendar.h"
#include "frame/status.h"
#include "frame/two_column_reader.h"
#include "rates/vorlex_cap.h"

// Cap or floor under the Vorlex model; price is 0.0 on every failure.
extern "C" ZQ_API int32_t ZQ_CALL ZQ_VorlexCap(double start_years, double end_years,
                                               double cap_rate, double principal, int32_t frequency,
                                               double volatility, double reversion,
                                               int32_t cap_flag, SAFEARRAY** zero_curve,
                                               double* price) {
  if (zelt::any_null(price)) return zelt::kOutOfDomain;
  *price = 0.0;
  zelt::PointList curve;
  const int status = zelt::read_two_column_array(zero_curve, curve);
  if (status != zelt::kOk) return status;
  const zelt::RatePrice r =
      zelt::vorlex_cap(zelt::today_day_number(), start_years, end_years, cap_rate, principal,
                       frequency, volatility, reversion, cap_flag != 1, curve);
  *price = r.value;
  return r.status;
}

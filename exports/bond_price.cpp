#include "zelt.h"

#include "exports/export_support.h"
#include "frame/calendar.h"
#include "frame/status.h"
#include "frame/two_column_reader.h"
#include "rates/bond_price.h"

// Clean price of a coupon bond off the zero curve; price is 0.0 on every failure.
extern "C" ZQ_API int32_t ZQ_CALL ZQ_BondPrice(double bond_maturity, double coupon_rate,
                                               double principal, int32_t frequency,
                                               SAFEARRAY** zero_curve, double* price) {
  if (zelt::any_null(price)) return zelt::kOutOfDomain;
  *price = 0.0;
  zelt::PointList curve;
  const int status = zelt::read_two_column_array(zero_curve, curve);
  if (status != zelt::kOk) return status;
  const zelt::RatePrice r = zelt::bond_price(zelt::today_day_number(), bond_maturity,
                                             coupon_rate, principal, frequency, false, curve);
  *price = r.value;
  return r.status;
}

#include "zelt.h"

#include "exports/export_support.h"
#include "frame/calendar.h"
#include "frame/status.h"
#include "frame/two_column_reader.h"
#include "rates/vorlex_bond_option.h"

// European option on a coupon bond under the Vorlex model; price is 0.0 on every failure.
extern "C" ZQ_API int32_t ZQ_CALL ZQ_VorlexBondOption(double bond_maturity, double coupon_rate,
                                                      double principal, int32_t frequency,
                                                      double option_maturity, double strike,
                                                      double volatility, double reversion,
                                                      int32_t call_flag, int32_t clean_strike_flag,
                                                      SAFEARRAY** zero_curve, double* price) {
  if (zelt::any_null(price)) return zelt::kOutOfDomain;
  *price = 0.0;
  zelt::PointList curve;
  const int status = zelt::read_two_column_array(zero_curve, curve);
  if (status != zelt::kOk) return status;
  const zelt::RatePrice r = zelt::vorlex_bond_option(
      zelt::today_day_number(), bond_maturity, coupon_rate, principal, frequency, option_maturity,
      strike, volatility, reversion, call_flag != 1, clean_strike_flag == 1, curve);
  *price = r.value;
  return r.status;
}

#include "zelt.h"

#include "exports/export_support.h"
#include "frame/calendar.h"
#include "frame/status.h"
#include "frame/two_column_reader.h"
#include "tree/tree_rate_delta.h"

// rate(1, 2) - rate(1, 1) on the tree ZQ_TreeBondOption builds; delta is 0.0 on every
// failure (-1: the tree cannot be built; -9: the tree exceeds its work bounds, a maturity is
// outside the valuation horizon, or the expiry is today, leaving no step 1).
extern "C" ZQ_API int32_t ZQ_CALL ZQ_BondTreeRateDelta(double bond_maturity,
                                                       double option_maturity,
                                                       SAFEARRAY** zero_curve, double volatility,
                                                       double reversion, int32_t steps,
                                                       int32_t model, double* delta) {
  if (zelt::any_null(delta)) return zelt::kOutOfDomain;
  *delta = 0.0;
  zelt::PointList curve;
  const int status = zelt::read_two_column_array(zero_curve, curve);
  if (status != zelt::kOk) return status;
  const zelt::RatePrice r =
      zelt::bond_tree_rate_delta(zelt::today_day_number(), bond_maturity, option_maturity,
                                 volatility, reversion, steps, model, curve);
  *delta = r.value;
  return r.status;
}

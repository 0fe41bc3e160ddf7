/*
 * Prices a coupon bond by laying out its schedule in day numbers and discounting the payments
 * after today, then taking off the accrued interest for a clean price.
 */
#include "rates/bond_price.h"

#include "frame/status.h"
#include "rates/bond_schedule.h"

namespace zelt {

RatePrice bond_price(int today, double bond_maturity, double coupon_rate, double principal,
                     int frequency, bool dirty, PointList& curve) noexcept {
  // Comes before the checks, so the caller's curve is converted even when a price is refused.
  curve_to_days(curve, today);
  if (!years_in_horizon(bond_maturity)) return RatePrice{kOutOfDomain, 0.0};
  const int maturity_day = years_to_day(today, bond_maturity);
  const int start_day = bond_start_day(today, bond_maturity);
  const BondSchedule bond(principal, coupon_rate, start_day, maturity_day, frequency);
  if (bond.status() != kOk) return RatePrice{bond.status(), 0.0};
  const double full = bond.forward_value(today, today, curve);
  if (dirty) return settled(RatePrice{kOk, full});
  return settled(RatePrice{kOk, full - bond.accrued_interest(today)});
}

}  // namespace zelt

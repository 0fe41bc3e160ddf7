#include "rates/bond_price.h"

#include "frame/status.h"
#include "rates/bond_schedule.h"

namespace zelt {

RatePrice bond_price(int today, double bond_maturity, double coupon_rate, double principal,
                     int frequency, bool dirty, PointList& curve) noexcept {
  curve_to_days(curve, today);
  if (!years_in_horizon(bond_maturity)) return RatePrice{kOutOfDomain, 0.0};
  const int maturity_day = years_to_day(today, bond_maturity);
  const int start_day = bond_start_day(today, bond_maturity);
  // An unbuilt schedule (invalid frequency) is empty: it values to 0 and accrues 0.
  const BondSchedule bond(principal, coupon_rate, start_day, maturity_day, frequency);
  const double full = bond.forward_value(today, today, curve);
  if (dirty) return RatePrice{kOk, full};
  return RatePrice{kOk, full - bond.accrued_interest(today)};
}

}  // namespace zelt

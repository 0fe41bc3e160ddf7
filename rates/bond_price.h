// The price of a coupon bond off the zero curve, clean or dirty, as the bond exports give it.
#pragma once

#include "frame/point_list.h"
#include "rates/zero_curve.h"

namespace zelt {

// curve: the zero curve as read (x in years), converted to day numbers in place. The bond
// accrues from bond_start_day and matures on years_to_day of bond_maturity; the dirty price
// is the present value of the payments strictly after today, the clean price that less the
// interest accrued at today.
// Special cases: a maturity not after the accrual start (0, any negative maturity, under
// half a day) gives price 0 with status 0: nothing is paid any more. Price 0 with status -9:
// a frequency other than 1, 2, 4 or 12; a maturity outside the valuation horizon (NaN,
// +-inf, beyond 1000 years); a schedule reaching past the year 9999; a price that is not
// finite. Price 0 with status -1: memory short for the schedule.
RatePrice bond_price(int today, double bond_maturity, double coupon_rate, double principal,
                     int frequency, bool dirty, PointList& curve) noexcept;

}  // namespace zelt

// Caps and floors under Black (1976): each caplet whose rate is still to be set is a call
// (a floorlet a put) on its simple forward rate, worth
// (F N(d1) - K N(d2)) accrual notional DF(today, end_day), and the caplets are summed
// (Hull, Options, Futures and Other Derivatives, on caps and floors in the standard market
// model).
#pragma once

#include "frame/normal.h"
#include "frame/point_list.h"
#include "rates/cap_schedule.h"
#include "rates/zero_curve.h"

namespace zelt {

// The cap's (floor false) or floor's (floor true) value today. A caplet resetting on or before
// today is already set and left out.
// Special cases: a volatility, cap rate or forward rate not above 0 is replaced by
// 0.000001. Both sums are always formed; the flag only selects one.
double cap_floor_value(int today, double sigma, bool floor, const PointList& curve,
                       const CapSchedule& cap,
                       const NormalDistribution& normal = kLibraryNormal) noexcept;

// The value ZQ_BlackCap gives. curve: the zero curve as read (x in years), converted to day
// numbers in place. The caplets run from years_to_day of start_years to that of end_years.
// Special cases: status -3 (value 0) for a frequency other than 1, 2, 4 or 12, no memory,
// or a start or end outside the valuation horizon (NaN, +-inf, beyond 1000 years).
RatePrice black_cap_price(int today, double start_years, double end_years, double cap_rate,
                          double principal, int frequency, double volatility, bool cap,
                          PointList& curve,
                          const NormalDistribution& normal = kLibraryNormal) noexcept;

}  // namespace zelt

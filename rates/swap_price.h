// The value of a fixed-for-floating swap off the zero curve, as ZQ_Swap gives it.
#pragma once

#include "frame/point_list.h"
#include "rates/swap_schedule.h"
#include "rates/zero_curve.h"

namespace zelt {

// The value start day of a swap valued on day today: the first period boundary of either
// leg on or after today, or today when there is none. A swap already running is thereby
// valued from its next payment day, without the period in progress.
int swap_value_start_day(const SwapSchedule& swap, int today) noexcept;

// curve: the zero curve as read (x in years), converted to day numbers in place. Both legs
// run from years_to_day of swap_start to that of swap_maturity with the same frequency;
// the value is swap_value(today, h) with h the value start day: the value today, to the
// receiver of fixed, of the periods paying after h.
// Special cases: status -2 (value 0) for a frequency other than 1, 2, 4 or 12, for no
// memory, and for a start or maturity outside the valuation horizon (NaN, +-inf, beyond
// 1000 years). A maturity not after the start, or a swap shorter than half a period,
// values to 0 with status 0.
RatePrice swap_price(int today, double swap_start, double swap_maturity, double fixed_rate,
                     double principal, int frequency, PointList& curve) noexcept;

}  // namespace zelt

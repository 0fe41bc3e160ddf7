// Caps and floors under the Vorlex model (rates/vorlex.h). A caplet that resets at the start
// of its period and pays at its end is worth (1 + K tau) puts on the zero-coupon bond over
// the period struck at 1/(1 + K tau); a floorlet the same number of calls (Hull and White
// 1990; Hull 2018, ch. 32).
#pragma once

#include "frame/normal.h"
#include "frame/point_list.h"
#include "rates/cap_schedule.h"
#include "rates/zero_curve.h"

namespace zelt {

// A volatility that is not above 0 (NaN included) is replaced by this, per year.
constexpr double kVorlexCapMinVolatility = 0.000001;

// The value today of the schedule's caplets (floor false) or floorlets (floor true): the
// sum over the caplets resetting strictly after today of notional * V / X, with
// X = 1/(cap_rate accrual + 1) and V the zero-bond option from start_day to end_day.
// Caplets resetting today or earlier are left out, fixed or not. An empty schedule gives 0.
double vorlex_cap_value(int today, double sigma, double a, bool floor, const PointList& curve,
                        const CapSchedule& schedule,
                        const NormalDistribution& normal = kLibraryNormal) noexcept;

// The cap as its export gives it. curve is the zero curve as read (x in years), converted to
// day numbers in place. The schedule runs from years_to_day of start_years to that of
// end_years, with caplet volatility 0. Special cases: a schedule that cannot be built
// (frequency not 1, 2, 4 or 12, no memory) or a time outside the valuation horizon (NaN,
// infinite, beyond 1000 years) {kBadCapSchedule, 0}; an end not after the start {kOk, 0}.
RatePrice vorlex_cap(int today, double start_years, double end_years, double cap_rate,
                     double principal, int frequency, double sigma, double a, bool floor,
                     PointList& curve, const NormalDistribution& normal = kLibraryNormal) noexcept;

}  // namespace zelt

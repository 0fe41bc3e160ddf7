// European swap option under Black (1976) on the forward swap rate (the market model of
// Black's formula applied to swap rates; see Hull, Options, Futures and Other Derivatives,
// on European swap options): value = A (F N(d1) - K N(d2)) for the option to pay fixed and
// A (K N(-d2) - F N(-d1)) for the option to receive fixed, with A the annuity of the swap
// from the expiry day and F its forward swap rate, both seen from today.
#pragma once

#include "frame/normal.h"
#include "frame/point_list.h"
#include "rates/swap_schedule.h"
#include "rates/zero_curve.h"

namespace zelt {

// The option's value today; payer true for the option to pay fixed, false for the option to
// receive fixed. The strike is the schedule's fixed_rate.
// Special cases: expiry on or before today: 0. F exactly 0 (an empty swap, or a fixed rate
// of 0, which makes the annuity 0): 0. A negative F is floored at 0.000001. A volatility
// not above 0 is floored at 0.000001. A negative strike K (Black's formula needs K > 0): the
// payer option is certain to be exercised against the positive F and is worth A (F - K);
// the receiver option is worth 0.
double swap_option_value(int today, int expiry_day, double sigma, bool payer,
                         const PointList& curve, const SwapSchedule& swap,
                         const NormalDistribution& normal = kLibraryNormal) noexcept;

// The value ZQ_BlackSwapOption gives. curve: the zero curve as read (x in years), converted
// to day numbers in place. The swap runs from the expiry day to years_to_day of
// swap_maturity on both legs at the given frequency.
// Special cases: status -2 (value 0) for a frequency other than 1, 2, 4 or 12, no memory,
// or an option or swap maturity outside the valuation horizon (NaN, +-inf, beyond 1000
// years).
RatePrice black_swap_option_price(int today, double option_maturity, double swap_maturity,
                                  double fixed_rate, double principal, int frequency,
                                  double volatility, bool receive_fixed, PointList& curve,
                                  const NormalDistribution& normal = kLibraryNormal) noexcept;

}  // namespace zelt

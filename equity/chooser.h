// Simple chooser options: at the choice time t the holder makes the option a European call
// or put, both with strike K and expiry T. Rubinstein (1991), "Options for the undecided",
// Risk 4(4): the value is the call to T plus a put to t on a reduced strike, on an asset with
// a continuous yield. Units: rates and yield continuously compounded per year, times in
// years from now, volatility per square root of a year.
#pragma once

#include "frame/normal.h"

namespace zelt {

// Special cases: maturity <= 0, choice_time <= 0 or volatility <= 0 can give non-finite
// values; a choice time after the maturity is priced by the same formula. At t = T the value
// is the straddle's; as t falls to 0 it tends to the larger of the call and the put.
double chooser_option(double spot, double strike, double rate, double dividend_yield,
                      double volatility, double maturity, double choice_time,
                      const NormalDistribution& normal = kLibraryNormal) noexcept;

}  // namespace zelt

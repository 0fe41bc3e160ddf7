// European floating-strike lookback options on an asset with a continuous yield:
// Goldman, Sosin and Gatto (1979), "Path dependent options: buy at the low, sell at the
// high", Journal of Finance 34, with the yield as in Garman (1989), "Recollection in
// tranquillity", Risk 2(3). The call pays S_T - min S, the put max S - S_T.
// Units: rates and yield continuously compounded per year, maturity in years, volatility
// per square root of a year.
#pragma once

#include "frame/normal.h"

namespace zelt {

// A new option passes the spot as the extreme so far; a running one the extreme observed.
// The call reads only minimum_so_far, the put only maximum_so_far.
// Special cases:
//   - rate == dividend_yield exactly: the rate is raised by 0.00001 (discounting included),
//     keeping the divisor 2 (r - q) away from zero;
//   - maturity <= 0, volatility <= 0, a non-positive spot or extreme: non-finite values.
// is_call == 1 prices the call, any other value the put.
double lookback_option(double spot, double rate, double dividend_yield, double volatility,
                       double maturity, double maximum_so_far, double minimum_so_far, int is_call,
                       const NormalDistribution& normal = kLibraryNormal) noexcept;

}  // namespace zelt

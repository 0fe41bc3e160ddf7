// European single-barrier options with a continuously monitored barrier and no rebate, in
// the closed form of Reiner and Rubinstein (1991), "Breaking down the barriers", Risk 4(8),
// on an asset with a continuous yield. A knocked-out option pays nothing.
// Units: rates and yield continuously compounded per year, maturity in years, volatility per
// square root of a year; spot, strike and barrier in the same currency.
#pragma once

#include "frame/normal.h"

namespace zelt {

// Barrier kinds as the host passes them.
constexpr int kUpAndIn = 5;
constexpr int kUpAndOut = 6;
constexpr int kDownAndIn = 7;
constexpr int kDownAndOut = 8;

// True for the four kinds above.
bool is_barrier_type(int barrier_type) noexcept;

// Special cases:
//   - maturity <= 0 or NaN: the discount factors use the maturity as given (so at 0 they are
//     1), every other quantity uses 0.00001 years;
//   - spot on or beyond the barrier (S >= H up, S <= H down): an in option is worth the plain
//     option, an out option 0;
//   - barrier_type outside 5..8: NaN (the export reports it as out of domain);
//   - zero volatility, non-positive spot, strike or barrier: infinities or NaN as they come.
// is_call == 1 prices a call, any other value a put.
// Accuracy: each of the eight N(x) carries the stored polynomial's error (below 8.4e-8), so a
// value is within 8.4e-8 * 2 (Sd + Kd + Sd (H/S)^(2 lambda) + Kd (H/S)^(2 lambda - 2)) of the
// same formula with an exact N. A knock-out whose terms nearly cancel (the barrier near the
// strike) can therefore come out slightly negative; it is returned as computed
// (docs/accuracy.md).
double barrier_option(double spot, double strike, double rate, double maturity,
                      double dividend_yield, double barrier, double volatility, int barrier_type,
                      int is_call, const NormalDistribution& normal = kLibraryNormal) noexcept;

}  // namespace zelt

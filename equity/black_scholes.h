// European options under Black and Scholes (1973) and Merton (1973), with a continuous
// yield or, when a cash-dividend schedule has a positive present value, the escrowed-
// dividend model (spot reduced by the dividends' present value, no yield).
#pragma once

#include "frame/normal.h"
#include "frame/point_list.h"

namespace zelt {

// Sum of y * exp(-(x * rate)) over the points with 0 < x <= maturity (a payment exactly at
// maturity counts); 0 for an empty list. x in years, y cash per unit of the underlying.
double dividend_present_value(const PointList& dividends, double rate, double maturity) noexcept;

struct BlackScholesResult {
  double price;
  double delta;  // per unit of spot
  double gamma;  // per unit of spot, squared
  double vega;   // per percentage point of volatility
  double theta;  // per calendar day
  double rho;    // per percentage point of the rate
};

// Special cases: T = 0, sigma = 0, K = 0 or a reduced spot <= 0 are not guarded; the
// results then carry infinities or NaN, as the formula gives them.
BlackScholesResult black_scholes(double spot, double strike, double rate, double maturity,
                                 double dividend_yield, const PointList& dividends,
                                 double volatility, int is_call,
                                 const NormalDistribution& normal = kLibraryNormal) noexcept;

}  // namespace zelt

/*
 * Prices either payoff from a single pair of normal arguments: the reduced and yield-discounted
 * asset is weighted by the cdf at d1, the discounted cash by the cdf at d2, and a put flips the
 * sign of the argument.
 */
#include "equity/binary.h"

#include <cmath>

#include "equity/black_scholes.h"
#include "frame/constants.h"
#include "frame/normal.h"

namespace zelt {

double binary_option(double spot, double strike, double rate, double dividend_yield,
                     const PointList& dividends, double volatility, double maturity,
                     double cash_amount, int binary_kind, int is_call,
                     const NormalDistribution& normal) noexcept {
  // S1: the spot less the dividends' present value, taken over the maturity as given.
  const double s1 = spot - dividend_present_value(dividends, rate, maturity);
  // Replaced only after s1 is formed, so the dividend window is unaffected; a positive volatility
  // then keeps v above zero for the division in d1.
  const double t = maturity <= 0 ? kShortestMaturity : maturity;
  const double sd = s1 * std::exp(-(t * dividend_yield));  // the yield applies as well
  const double er = std::exp(-(t * rate));
  const double v = std::sqrt(t) * volatility;
  const double d1 = std::log(sd / (strike * er)) / v + v / 2;
  const double d2 = d1 - v;
  const bool call = is_call == 1;
  if (binary_kind == kCashOrNothing) {
    return call ? cash_amount * er * normal.cdf(d2) : cash_amount * er * normal.cdf(-d2);
  }
  return call ? sd * normal.cdf(d1) : sd * normal.cdf(-d1);
}

}  // namespace zelt

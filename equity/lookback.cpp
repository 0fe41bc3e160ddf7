#include "equity/lookback.h"

#include <cmath>

#include "frame/normal.h"

namespace zelt {

namespace {

constexpr double kEqualRateShift = 0.00001;  // added to r when r equals q exactly

}  // namespace

double lookback_option(double spot, double rate, double dividend_yield, double volatility,
                       double maturity, double maximum_so_far, double minimum_so_far, int is_call,
                       const NormalDistribution& normal) noexcept {
  const double r = rate == dividend_yield ? rate + kEqualRateShift : rate;
  const double q = dividend_yield;
  const double t = maturity;
  const double v = volatility * std::sqrt(t);  // sigma sqrt(T)
  const double eq = std::exp(-(q * t));
  const double er = std::exp(-(r * t));
  const double g = r - q;
  const double var = volatility * volatility;  // sigma^2

  if (is_call == 1) {
    const double l = std::log(spot / minimum_so_far);
    const double a1 = (l + g * t) / v + v / 2;
    const double a2 = a1 - v;
    const double a3 = (l - g * t) / v + v / 2;
    const double y1 = -2 * (g - var / 2) * l / var;
    return spot * eq * normal.cdf(a1) - minimum_so_far * er * normal.cdf(a2) +
           var *
               (minimum_so_far * er * std::exp(y1) * normal.cdf(-a3) -
                spot * eq * normal.cdf(-a1)) /
               (2 * g);
  }
  const double l = std::log(maximum_so_far / spot);
  const double b1 = (l - g * t) / v + v / 2;
  const double b2 = b1 - v;
  const double b3 = (l + g * t) / v - v / 2;
  const double y2 = 2 * (g - var / 2) * l / var;
  return maximum_so_far * er * normal.cdf(b1) - spot * eq * normal.cdf(b2) +
         var *
             (spot * eq * normal.cdf(-b2) - maximum_so_far * er * std::exp(y2) * normal.cdf(-b3)) /
             (2 * g);
}

}  // namespace zelt

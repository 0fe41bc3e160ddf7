/*
 * Brings spot and strike to present values s and b, has black_formula turn them into prices and
 * normal terms, and builds the Greeks from those same terms. The dividend sum is taken first
 * because it decides which adjustment of the spot applies.
 */
#include "equity/black_scholes.h"

#include <cmath>

#include "frame/black_formula.h"
#include "frame/constants.h"
#include "frame/normal.h"

namespace zelt {

double dividend_present_value(const PointList& dividends, double rate, double maturity) noexcept {
  double d = 0;
  for (const Point& p : dividends) {
    // Of payments of 2 at 0, 0.5 and 1.5 years, with maturity 1 and rate 0.04, only the middle one
    // counts, as 2 * exp(-0.02), about 1.96.
    if (p.x > 0 && p.x <= maturity) d += p.y * std::exp(-(p.x * rate));
  }
  return d;
}

BlackScholesResult black_scholes(double spot, double strike, double rate, double maturity,
                                 double dividend_yield, const PointList& dividends,
                                 double volatility, int is_call,
                                 const NormalDistribution& normal) noexcept {
  // s = S', the spot the formula sees; v = the factor from S to S'; q = q' the yield that
  // remains. A positive dividend present value replaces the yield entirely.
  const double dpv = dividend_present_value(dividends, rate, maturity);
  double s = 0;
  double v = 0;
  double q = 0;
  // A sum of zero or less, as from an empty list, takes the yield branch, which leaves the
  // dividends out of the price.
  if (dpv > 0) {
    s = spot - dpv;
    v = 1;
    q = 0;
  } else {
    v = std::exp(-dividend_yield * maturity);
    s = spot * v;
    q = dividend_yield;
  }
  const double b = strike * std::exp(-rate * maturity);  // discounted strike
  const double sqrt_t = std::sqrt(maturity);
  const double w = volatility * sqrt_t;
  const double d1 = std::log(s / b) / w + w / 2;
  const BlackTerms black = black_formula(s, b, d1, w, normal);
  const NormPair& n1 = black.n1;
  const NormPair& n2 = black.n2;
  const double pdf1 = normal.pdf(d1);

  BlackScholesResult r{};
  if (is_call == 1) {
    r.price = black.call;
    r.delta = v * n1.at_x;
    r.theta = (q * s * n1.at_x - s * pdf1 * w / (2 * maturity) - rate * b * n2.at_x) * kOneOverDays;
    r.rho = maturity * b * n2.at_x * kOneHundredth;
  } else {
    r.price = black.put;
    r.delta = v * (n1.at_x - 1);
    r.theta = (rate * b * n2.at_minus - (q * s * n1.at_minus + s * pdf1 * w / (2 * maturity))) *
              kOneOverDays;
    r.rho = -(maturity * b * n2.at_minus) * kOneHundredth;
  }
  // v is the derivative of s by the spot, so it enters twice: pdf1 / (w * s) is the gamma in s,
  // and v * v converts it to the spot.
  r.gamma = v * pdf1 / (w * s / v);
  r.vega = s * pdf1 * sqrt_t * kOneHundredth;
  return r;
}

}  // namespace zelt

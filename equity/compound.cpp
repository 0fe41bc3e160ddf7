#include "equity/compound.h"

#include <cmath>

#include "frame/normal.h"

namespace zelt {

namespace {

constexpr double kShortestGap = 0.00001;  // years between t1 and T2 when T2 <= t1
constexpr int kMaxNewtonPasses = 27;
constexpr double kNewtonTolerance = 0.000001;  // on |underlying value - K1|
constexpr double kDeltaFloor = 0.00001;        // added to the delta in the step's denominator
constexpr double kLowestCriticalPrice = 0.01;  // keeps x positive for the logarithm

}  // namespace

CompoundUnderlying compound_underlying(double underlying_strike, double rate, double dividend_yield,
                                       double volatility, double tau) noexcept {
  return {volatility * std::sqrt(tau), std::exp(-(dividend_yield * tau)),
          underlying_strike * std::exp(-(rate * tau))};
}

CriticalPrice compound_critical_price(double spot, double compound_strike,
                                      const CompoundUnderlying& u, int underlying_kind,
                                      const NormalDistribution& normal) noexcept {
  // x: the trial asset price at t1; e: the underlying option's value at x less K1, taken
  // before the step; the denominator is the option's delta in x plus 0.00001, which keeps the
  // step finite where the delta vanishes.
  double x = spot;
  int pass = 0;
  while (pass < kMaxNewtonPasses) {
    ++pass;
    const double d1 = std::log(u.g * x / u.h) / u.f + u.f / 2;
    const double d2 = d1 - u.f;
    double e = 0;
    double step = 0;
    if (underlying_kind == kUnderlyingCall) {
      const double n1 = normal.cdf(d1);
      e = x * u.g * n1 - u.h * normal.cdf(d2) - compound_strike;
      step = e / (u.g * n1 + kDeltaFloor);
    } else {
      const double n1 = normal.cdf(-d1);
      e = u.h * normal.cdf(-d2) - x * u.g * n1 - compound_strike;
      step = -e / (u.g * n1 + kDeltaFloor);
    }
    x = x - step;
    if (x < kLowestCriticalPrice) x = kLowestCriticalPrice;
    if (std::fabs(e) <= kNewtonTolerance) break;
  }
  return {x, pass};
}

double compound_option(double spot, double compound_strike, double underlying_strike, double rate,
                       double dividend_yield, double volatility, double compound_maturity,
                       double underlying_maturity, int underlying_kind, int is_call,
                       const NormalDistribution& normal) noexcept {
  const double t1 = compound_maturity;
  // An underlying that expires with or before the compound option is moved just after it.
  const double t2 = underlying_maturity - t1 <= 0 ? t1 + kShortestGap : underlying_maturity;
  const CompoundUnderlying u =
      compound_underlying(underlying_strike, rate, dividend_yield, volatility, t2 - t1);
  // A put is worth at most H at t1, so a put on it with K1 > H is never exercised; the
  // call on it is then worthless too and is priced 0 as well.
  if (underlying_kind == kUnderlyingPut && u.h < compound_strike) return 0.0;
  const double s_star =
      compound_critical_price(spot, compound_strike, u, underlying_kind, normal).price;

  // Geske (1979): a = the exercise threshold at t1, b = the underlying's at T2.
  const double mu = rate - dividend_yield + volatility * volatility / 2;
  const double w1 = volatility * std::sqrt(t1);
  const double w2 = volatility * std::sqrt(t2);
  const double a1 = (std::log(spot / s_star) + mu * t1) / w1;
  const double a2 = a1 - w1;
  const double b1 = (std::log(spot / underlying_strike) + mu * t2) / w2;
  const double b2 = b1 - w2;
  const double rho = std::sqrt(t1 / t2);
  const double sq = spot * std::exp(-dividend_yield * t2);
  const double kr = underlying_strike * std::exp(-rate * t2);
  const double k1r = compound_strike * std::exp(-rate * t1);

  const bool call = is_call == 1;
  if (underlying_kind == kUnderlyingCall) {
    return call ? sq * normal.bivariate(a1, b1, rho) - kr * normal.bivariate(a2, b2, rho) -
                      k1r * normal.cdf(a2)
                : kr * normal.bivariate(-a2, b2, -rho) - sq * normal.bivariate(-a1, b1, -rho) +
                      k1r * normal.cdf(-a2);
  }
  return call ? kr * normal.bivariate(-a2, -b2, rho) - sq * normal.bivariate(-a1, -b1, rho) -
                    k1r * normal.cdf(-a2)
              : sq * normal.bivariate(a1, -b1, -rho) - kr * normal.bivariate(a2, -b2, -rho) +
                    k1r * normal.cdf(a2);
}

}  // namespace zelt

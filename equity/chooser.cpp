/*
 * Uses put-call parity at the choice time to split the larger of call and put into two plain
 * European values, so four univariate normal probabilities suffice.
 */
#include "equity/chooser.h"

#include <cmath>

#include "frame/normal.h"

namespace zelt {

double chooser_option(double spot, double strike, double rate, double dividend_yield,
                      double volatility, double maturity, double choice_time,
                      const NormalDistribution& normal) noexcept {
  const double t = choice_time;
  const double big_t = maturity;
  const double q = dividend_yield;
  // The call to T.
  const double sq = spot * std::exp(-(big_t * q));
  const double kr = strike * std::exp(-(big_t * rate));
  const double v = volatility * std::sqrt(big_t);
  const double d1 = std::log(sq / kr) / v + v / 2;
  const double d2 = d1 - v;
  const double call = sq * normal.cdf(d1) - kr * normal.cdf(d2);
  // The put to t on the strike K e^(-(r - q)(T - t)), discounted from t.
  const double w = volatility * std::sqrt(t);
  const double st = spot * std::exp(-(q * t));
  const double k2 = strike * std::exp(-((rate - q) * (big_t - t))) * std::exp(-(t * rate));
  const double y1 = std::log(st / k2) / w + w / 2;
  const double y2 = y1 - w;
  const double put = k2 * normal.cdf(-y2) - st * normal.cdf(-y1);
  // Parity at t leaves the put on exp(-q(T - t)) units of the asset, hence this factor: with q =
  // 0.02 and T - t = 0.5 it is exp(-0.01), about 0.99.
  return put * std::exp(-(q * (big_t - t))) + call;
}

}  // namespace zelt

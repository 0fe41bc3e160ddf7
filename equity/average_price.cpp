#include "equity/average_price.h"

#include <cmath>

#include "frame/normal.h"

namespace zelt {

namespace {

constexpr double kEqualYieldShift = 0.00001;  // added to q when it equals r exactly

}  // namespace

double average_price_option(double spot, double strike, double rate, double dividend_yield,
                            double volatility, double maturity, double average_so_far,
                            double elapsed_time, int is_call,
                            const NormalDistribution& normal) noexcept {
  const double t = maturity;
  const double t0 = elapsed_time;
  const double a0 = average_so_far;
  const double l = t0 + t;  // the whole averaging period
  // K*: what the average of the remaining period must beat for the whole average to beat K.
  const double k_star = strike * l / t - t0 * a0 / t;
  const bool call = is_call == 1;

  if (k_star > 0) {
    const double q = rate == dividend_yield ? dividend_yield + kEqualYieldShift : dividend_yield;
    const double b = rate - q;  // cost of carry
    const double ebt = std::exp(b * t);
    // S F and S^2 M: first and second moments of the remaining average.
    const double f = (ebt - 1) / (b * t);
    const double q_star = rate - std::log(f) / t;  // the yield that puts S forward to S F
    const double v = volatility * volatility;
    const double m = 2 * std::exp((v + 2 * b) * t) / ((v + 2 * b) * t * t * (v + b)) +
                     (1 / (v + 2 * b) - ebt / (v + b)) * 2 / (t * t * b);
    const double sigma_a = std::sqrt(std::log(m) / t - 2 * (rate - q_star));  // of the average
    const double w = sigma_a * std::sqrt(t);
    const double d1 = (std::log(spot / k_star) + ((rate - q_star) + sigma_a * sigma_a / 2) * t) / w;
    const double d2 = d1 - w;
    const double sq = spot * std::exp(-q_star * t);
    const double kr = k_star * std::exp(-rate * t);
    const double value = call ? sq * normal.cdf(d1) - kr * normal.cdf(d2)
                              : kr * normal.cdf(-d2) - sq * normal.cdf(-d1);
    return value * t / l;  // the remaining period's share of the average
  }

  if (!call) return 0.0;
  // x: the expected integral of the price over the remaining period (no shift of q here).
  const double g = rate - dividend_yield;
  const double x = rate == dividend_yield ? spot * t : spot * (std::exp(g * t) - 1) / g;
  return std::exp(-rate * t) * ((x + t0 * a0) / l - strike);
}

}  // namespace zelt

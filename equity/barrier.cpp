#include "equity/barrier.h"

#include <cmath>
#include <limits>

#include "frame/constants.h"
#include "frame/normal.h"

namespace zelt {

namespace {

constexpr double kLambdaCap = 500;  // bound on lambda inside the powers of H/S

// The quantities the four terms A, B, C, D share (Reiner and Rubinstein 1991; Haug 2007,
// "The Complete Guide to Option Pricing Formulas", ch. 4), in discounted form.
struct BarrierTerms {
  double sd;           // S e^(-qT), T as passed in
  double kd;           // K e^(-rT), T as passed in
  double s;            // sigma sqrt(T), T after the substitution
  double phi;          // 1 for a call, -1 for a put
  double eta;          // 1 for a down barrier, -1 for an up barrier
  double power_2l;     // (H/S)^(2 lambda)
  double power_2l_m2;  // (H/S)^(2 lambda - 2)
  const NormalDistribution* normal;
};

// A (x = x1), the plain option, or B (x = x2).
double barrier_vanilla(const BarrierTerms& t, double x) noexcept {
  return t.phi * (t.sd * t.normal->cdf(t.phi * x) - t.kd * t.normal->cdf(t.phi * (x - t.s)));
}

// C (y = y1) or D (y = y2): the reflected terms.
double barrier_reflection(const BarrierTerms& t, double y) noexcept {
  return t.phi * (t.sd * t.power_2l * t.normal->cdf(t.eta * y) -
                  t.kd * t.power_2l_m2 * t.normal->cdf(t.eta * (y - t.s)));
}

}  // namespace

bool is_barrier_type(int barrier_type) noexcept {
  return barrier_type >= kUpAndIn && barrier_type <= kDownAndOut;
}

double barrier_option(double spot, double strike, double rate, double maturity,
                      double dividend_yield, double barrier, double volatility, int barrier_type,
                      int is_call, const NormalDistribution& normal) noexcept {
  if (!is_barrier_type(barrier_type)) return std::numeric_limits<double>::quiet_NaN();
  const bool up = barrier_type == kUpAndIn || barrier_type == kUpAndOut;
  const bool knock_in = barrier_type == kUpAndIn || barrier_type == kDownAndIn;
  const bool call = is_call == 1;

  BarrierTerms t{};
  t.normal = &normal;
  t.sd = spot * std::exp(-dividend_yield * maturity);
  t.kd = strike * std::exp(-rate * maturity);
  // From here on a maturity that is not positive (NaN included) is 0.00001 years; the
  // discount factors above keep the maturity as given.
  const double tt = maturity > 0 ? maturity : kShortestMaturity;  // NaN as well
  t.s = volatility * std::sqrt(tt);
  t.phi = call ? 1.0 : -1.0;
  t.eta = up ? -1.0 : 1.0;
  const double x1 = std::log(t.sd / t.kd) / t.s - t.s * (-0.5);
  const double a = barrier_vanilla(t, x1);

  // Already on or beyond the barrier: the in option has become the plain one, the out
  // option has died, whatever the strike.
  const bool crossed = up ? spot >= barrier : spot <= barrier;
  if (crossed) return knock_in ? a : 0.0;

  const double var = volatility * volatility;  // sigma^2
  const double m = ((rate - dividend_yield) - var * 0.5) / var + 1;
  // lambda is capped only inside the powers; x2, y1 and y2 use m uncapped. The cap keeps
  // (H/S)^(2 lambda) finite when a small volatility makes m huge.
  const double lambda = m > kLambdaCap ? kLambdaCap : m;
  const double ratio = barrier / spot;  // H/S
  t.power_2l = std::pow(ratio, 2 * lambda);
  t.power_2l_m2 = std::pow(ratio, 2 * lambda - 2);
  const double x2 = std::log(spot / barrier) / t.s + m * t.s;
  const double y1 = std::log(barrier * barrier / (strike * spot)) / t.s + m * t.s;
  const double y2 = std::log(barrier / spot) / t.s + m * t.s;
  const double b = barrier_vanilla(t, x2);
  const double c = barrier_reflection(t, y1);
  const double d = barrier_reflection(t, y2);

  // The first value column applies to a call when K <= H and to a put when K < H, so a
  // strike exactly at the barrier takes the second column for a put.
  const bool low_strike = call ? strike <= barrier : strike < barrier;
  const int column = call ? (low_strike ? 0 : 1) : (low_strike ? 2 : 3);
  // Reiner and Rubinstein's table, one row per kind in the order of the codes 5 to 8.
  // clang-format off
  const double table[4][4] = {
      // call, K <= H  call, K > H  put, K < H  put, K >= H
      {b - c + d,      a,           c,          a - b + d},       // 5 up-and-in
      {a - b + c - d,  0.0,         a - c,      b - d},           // 6 up-and-out
      {a - b + d,      c,           a,          b - c + d},       // 7 down-and-in
      {b - d,          a - c,       0.0,        a - b + c - d}};  // 8 down-and-out
  // clang-format on
  return table[barrier_type - kUpAndIn][column];
}

}  // namespace zelt

#include "frame/normal.h"

#include <cmath>

#include "frame/constants.h"

namespace zelt {

namespace {

// Abramowitz and Stegun 26.2.17 stored constants.
constexpr double kP = 0.2316419;
constexpr double kZ = 0.3989423;  // stored 1/sqrt(2 pi) of the approximation, not norm_pdf's
constexpr double kB1 = 0.31938153;
constexpr double kB2 = 0.356563782;   // enters with a minus sign
constexpr double kB3 = -1.781477937;  // enters with a minus sign
constexpr double kB4 = 1.821255978;   // enters with a minus sign
constexpr double kB5 = 1.330274429;

// Upper tail t = Q(|x|) of the approximation.
inline double tail(double x) noexcept {
  const double a = x < 0 ? -x : x;
  const double k = 1 / (1 + kP * a);
  const double z = kZ * std::exp(-a * a / 2);
  return z * k * (kB1 - k * (kB2 + k * (kB3 + k * (kB4 - kB5 * k))));
}

// Drezner (1978) weights and nodes as stored.
constexpr double kA[4] = {0.325303, 0.4211071, 0.1334425, 0.006374323};
constexpr double kNodes[4] = {0.1337764, 0.6243247, 1.3425378, 2.2626645};
constexpr double kOneOverPi = 0.31830988619288864;  // stored 1/3.1415926535, not 1/M_PI
constexpr double kRhoClamp = 0.999999999;           // bound on the split correlations

// H(x, r) = M(x, 0, r).
double half_bound(double x, double r) noexcept {
  if (x > 0 && r >= 0) return 0.5 - drezner_phi(-x, 0, -r);
  if (x > 0 && r < 0) return norm_cdf(x) - 0.5 + drezner_phi(-x, 0, r);
  if (x < 0 && r >= 0) return norm_cdf(x) - drezner_phi(x, 0, -r);
  return drezner_phi(x, 0, r);
}

double clamp_rho(double r) noexcept {
  if (r > kRhoClamp) return kRhoClamp;
  if (r < -kRhoClamp) return -kRhoClamp;
  return r;
}

}  // namespace

double norm_cdf(double x) noexcept {
  const double t = tail(x);
  return x >= 0 ? 1 - t : t;
}

NormPair norm_cdf_pair(double x) noexcept {
  const double t = tail(x);  // tail(-x) == tail(x): |x| is all it sees
  const double upper = 1 - t;
  // x = 0 (and -0) is ">= 0" on both sides; NaN is on neither and gives 1 - t = NaN.
  if (x > 0) return {upper, t};
  if (x < 0) return {t, upper};
  return {upper, upper};
}

double norm_pdf(double x) noexcept { return std::exp(-0.5 * x * x) / std::sqrt(kTwoPi); }

double drezner_phi(double a, double b, double rho) noexcept {
  const double s = std::sqrt(2 * (1 - rho * rho));
  const double ap = a / s;
  const double bp = b / s;
  double sum = 0;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      sum += kA[i] * kA[j] *
             std::exp(ap * (2 * kNodes[i] - ap) + bp * (2 * kNodes[j] - bp) +
                      2 * rho * (kNodes[i] - ap) * (kNodes[j] - bp));
    }
  }
  return sum * std::sqrt(1 - rho * rho) * kOneOverPi;
}

double bivariate_norm_cdf(double a, double b, double rho) noexcept {
  const double p = a * (rho * b);
  if (p <= 0) {
    if (a <= 0 && b <= 0 && rho <= 0) return drezner_phi(a, b, rho);
    if (a <= 0 && b >= 0 && rho >= 0) return norm_cdf(a) - drezner_phi(a, -b, -rho);
    if (a >= 0 && b <= 0 && rho >= 0) return norm_cdf(b) - drezner_phi(-a, b, -rho);
    return norm_cdf(a) + norm_cdf(b) - 1 + drezner_phi(-a, -b, rho);
  }
  const double sign_a = a < 0 ? -1.0 : 1.0;
  const double sign_b = b < 0 ? -1.0 : 1.0;
  const double q = std::sqrt(a * a - 2 * p + b * b);
  const double rho1 = clamp_rho(sign_a * (rho * a - b) / q);
  const double rho2 = clamp_rho(sign_b * (rho * b - a) / q);
  const double delta = (1 - sign_a * sign_b) / 4;
  return half_bound(a, rho1) + half_bound(b, rho2) - delta;
}

const NormalDistribution kLibraryNormal = {norm_cdf, norm_cdf_pair, norm_pdf, bivariate_norm_cdf};

}  // namespace zelt

// Black's implied total standard deviation on exact prices (black_inverse.h): the regions,
// first guesses and Householder steps of Jaeckel, "Let's Be Rational" (Wilmott, 2015),
// written for zelt.
#include "risk/black_inverse.h"

#include <cmath>
#include <limits>

namespace zelt_risk {
namespace {

constexpr double kInvSqrt2 = 0.70710678118654752;    // 1/sqrt(2)
constexpr double kInvSqrt2Pi = 0.39894228040143268;  // 1/sqrt(2 pi)
constexpr double kSqrt2Pi = 2.5066282746310002;      // sqrt(2 pi)
constexpr int kMaxSteps = 12;                        // Householder steps; 2 to 4 are usual
// A step this small (relative) is the last: Householder's third-order step converges with
// order four, so the error it leaves is of the order of the step's fourth power.
constexpr double kLastStep = 1e-4;

double normal_cdf(double z) { return 0.5 * std::erfc(-z * kInvSqrt2); }

// The out-of-the-money call, x <= 0, s > 0, with h = x/s and t = s/2:
//   b(s)     = e^(x/2) N(h + t) - e^(-x/2) N(h - t)
//   g(s)     = e^(x/2) - b(s) = e^(x/2) N(-h - t) + e^(-x/2) N(h - t)   (two positive terms)
//   b'(s)    = n(h + t) e^(x/2) = exp(-(h^2 + t^2)/2) / sqrt(2 pi)
//   b''/b'   = x^2/s^3 - s/4
//   b'''/b'  = (x^2/s^3 - s/4)^2 - 3 x^2/s^4 - 1/4
// e = e^(x/2), computed once per solve.
double otm_b(double x, double e, double s) {
  const double h = x / s, t = s / 2;
  return e * normal_cdf(h + t) - normal_cdf(h - t) / e;
}
double otm_g(double x, double e, double s) {
  const double h = x / s, t = s / 2;
  return e * normal_cdf(-h - t) + normal_cdf(h - t) / e;
}
double otm_b1(double x, double s) {
  const double h = x / s, t = s / 2;
  return kInvSqrt2Pi * std::exp(-0.5 * (h * h + t * t));
}

enum class Region { kLower, kMiddle, kUpper };

// Objective of the region, increasing in s, with its first three derivatives.
struct Objective {
  double f, f1, f2, f3;
  bool ok;  // false where b has no usable digits left (s far below the root)
};

// inv_log_beta = 1 / ln(beta), for the lower region.
Objective objective(Region region, double x, double s, double beta, double bmax,
                    double inv_log_beta) {
  const double b1 = otm_b1(x, s);
  const double r2 = x * x / (s * s * s) - s / 4;  // b''/b'
  const double r3 = r2 * r2 - 3 * x * x / (s * s * s * s) - 0.25;
  const double b2 = b1 * r2, b3 = b1 * r3;
  Objective o{};
  o.ok = true;
  switch (region) {
    case Region::kMiddle: {
      o.f = otm_b(x, bmax, s) - beta;
      o.f1 = b1;
      o.f2 = b2;
      o.f3 = b3;
      break;
    }
    case Region::kLower: {
      // f = 1/ln(beta) - 1/ln(b), with L = ln b and its derivatives.
      const double b = otm_b(x, bmax, s);
      if (!(b > 0)) {
        o.ok = false;
        break;
      }
      const double L = std::log(b);
      const double L1 = b1 / b, L2 = b2 / b - L1 * L1;
      const double L3 = b3 / b - 3 * L1 * (b2 / b) + 2 * L1 * L1 * L1;
      const double L_2 = L * L;
      o.f = inv_log_beta - 1 / L;
      o.f1 = L1 / L_2;
      o.f2 = (L * L2 - 2 * L1 * L1) / (L_2 * L);
      o.f3 = L3 / L_2 - 6 * L1 * L2 / (L_2 * L) + 6 * L1 * L1 * L1 / (L_2 * L_2);
      break;
    }
    case Region::kUpper: {
      // f = ln(bmax - beta) - ln(g), g = bmax - b.
      const double g = otm_g(x, bmax, s);
      if (!(g > 0)) {
        o.f = std::numeric_limits<double>::infinity();
        o.ok = false;
        break;
      }
      const double q1 = b1 / g;
      o.f = std::log(bmax - beta) - std::log(g);
      o.f1 = q1;
      o.f2 = b2 / g + q1 * q1;
      o.f3 = b3 / g + 3 * q1 * (b2 / g) + 2 * q1 * q1 * q1;
      break;
    }
  }
  return o;
}

// Delbourgo and Gregory's rational cubic ("Shape preserving piecewise rational interpolation",
// SIAM J. Sci. Stat. Comput. 6, 1985) on [xl, xr] through (xl, yl) and (xr, yr) with slopes dl
// and dr; r = 3 is the cubic Hermite, a larger r draws it towards the chord.
double rational_cubic(double v, double xl, double xr, double yl, double yr, double dl, double dr,
                      double r) {
  const double h = xr - xl, t = (v - xl) / h, u = 1 - t;
  return (yr * t * t * t + (r * yr - h * dr) * t * t * u + (r * yl + h * dl) * t * u * u +
          yl * u * u * u) /
         (1 + (r - 3) * t * u);
}

// The control r that gives the rational cubic the second derivative y2 at its left end
// (`left`) or at its right end, raised where needed to Delbourgo and Gregory's bounds for a
// monotone and a convex (or concave) curve on monotone, convex (concave) data.
double rational_cubic_control(double xl, double xr, double yl, double yr, double dl, double dr,
                              double y2, bool left) {
  const double h = xr - xl, delta = (yr - yl) / h;
  const double fit = (h * y2 / 2 + dr - dl) / ((left ? delta - dl : dr - delta));
  double r_min = 0;
  if (dl * delta > 0 && dr * delta > 0) r_min = (dl + dr) / delta;  // monotone
  const double a = delta - dl, b = dr - delta;
  if (a * b > 0) r_min = std::fmax(r_min, 1 + std::fmax(b / a, a / b));  // convex or concave
  constexpr double kLargest = 1e6;                                       // as good as the chord
  return std::isfinite(fit) && fit > r_min ? std::fmin(fit, kLargest) : std::fmin(r_min, kLargest);
}

// The lower map of Jaeckel (2015): F(s) = 2 pi |x| / (3 sqrt 3) N(-z)^3, z = |x| / (sqrt(3) s),
// which matches b(s) to first order as s -> 0 and so is nearly linear in beta; returns F(s)
// and, as functions of beta, dF/dbeta and d2F/dbeta2 (with b' = b1 and b''/b' = r2 at s).
struct Map {
  double f, f1, f2;
};
constexpr double kLowerMapScale = 1.2091995761561452;  // 2 pi / (3 sqrt 3)
constexpr double kInvSqrt3 = 0.57735026918962576;      // 1/sqrt(3)
Map lower_map(double x, double s) {
  const double ax = std::fabs(x), z = kInvSqrt3 * ax / s;
  const double a = normal_cdf(-z), phi = kInvSqrt2Pi * std::exp(-0.5 * z * z);
  const double a1 = phi * z / s, a2 = phi * z * (z * z - 2) / (s * s);  // dN(-z)/ds, d2/ds2
  const double f1s = 3 * kLowerMapScale * ax * a * a * a1;
  const double f2s = 3 * kLowerMapScale * ax * (2 * a * a1 * a1 + a * a * a2);
  const double b1 = otm_b1(x, s), r2 = x * x / (s * s * s) - s / 4;
  return {kLowerMapScale * ax * a * a * a, f1s / b1, (f2s - f1s * r2) / (b1 * b1)};
}
double lower_map_inverse(double x, double f) {
  const double z = -inverse_normal(std::cbrt(f / (kLowerMapScale * std::fabs(x))));
  return kInvSqrt3 * std::fabs(x) / z;
}

// The upper map F(s) = N(-s/2): bmax - b(s) ~ (e^(x/2) + e^(-x/2)) N(-s/2) as s grows.
Map upper_map(double x, double s) {
  const double phi = kInvSqrt2Pi * std::exp(-s * s / 8);
  const double f1s = -phi / 2, f2s = s * phi / 8;
  const double b1 = otm_b1(x, s), r2 = x * x / (s * s * s) - s / 4;
  return {normal_cdf(-s / 2), f1s / b1, (f2s - f1s * r2) / (b1 * b1)};
}

// The first guess of Jaeckel (2015), section 4: four rational cubics in beta split at
// b_l = b(s_l), b_c = b(s_c) and b_u = b(s_u), where s_l and s_u are where the tangent at the
// inflection s_c meets 0 and bmax. Between b_l and b_u the cubic interpolates s itself
// (ds/dbeta = 1/b', d2s/dbeta2 = -b''/b'^3); below b_l it interpolates the lower map from
// (0, 0) with slope 1, above b_u the upper map to (bmax, 0), each then inverted for s.
double first_guess(double beta, double x, double bmax, double sc, double bc, double b1c) {
  const double sl = sc - bc / b1c, su = sc + (bmax - bc) / b1c;
  if (beta < bc) {
    const double bl = sl > 0 ? otm_b(x, bmax, sl) : 0.0;
    if (beta < bl) {
      const Map m = lower_map(x, sl);
      const double r = rational_cubic_control(0, bl, 0, m.f, 1, m.f1, m.f2, false);
      const double f = rational_cubic(beta, 0, bl, 0, m.f, 1, m.f1, r);
      if (f > 0) return lower_map_inverse(x, f);
      return 1 / std::sqrt(1 / (sc * sc) + 2 * std::log(bc / beta) / (x * x));
    }
    const double b1l = otm_b1(x, sl), r2l = x * x / (sl * sl * sl) - sl / 4;
    const double r =
        rational_cubic_control(bl, bc, sl, sc, 1 / b1l, 1 / b1c, -r2l / (b1l * b1l), true);
    return rational_cubic(beta, bl, bc, sl, sc, 1 / b1l, 1 / b1c, r);
  }
  const double bu = otm_b(x, bmax, su);
  if (beta <= bu) {
    const double b1u = otm_b1(x, su), r2u = x * x / (su * su * su) - su / 4;
    const double r =
        rational_cubic_control(bc, bu, sc, su, 1 / b1c, 1 / b1u, -r2u / (b1u * b1u), false);
    return rational_cubic(beta, bc, bu, sc, su, 1 / b1c, 1 / b1u, r);
  }
  const Map m = upper_map(x, su);
  const double d_top = -1 / (bmax + 1 / bmax);
  const double r = rational_cubic_control(bu, bmax, m.f, 0, m.f1, d_top, m.f2, true);
  const double f = rational_cubic(beta, bu, bmax, m.f, 0, m.f1, d_top, r);
  if (f > 0 && f < 0.5) return -2 * inverse_normal(f);
  return -2 * inverse_normal((bmax - beta) / (bmax + 1 / bmax));
}

// s for 0 < beta < bmax = e^(x/2), x <= 0; `steps` counts the Householder steps taken.
double solve_otm(double beta, double x, double bmax, double last_step, int* steps) {
  if (x == 0) return -2 * inverse_normal((1 - beta) / 2);  // b(0, s) = 1 - 2 N(-s/2)
  // The inflection s_c and the tangent there.
  const double sc = std::sqrt(-2 * x);
  const double bc = otm_b(x, bmax, sc), b1c = otm_b1(x, sc);
  // The objective by region: below b_c the logarithmic one, above the upper map's b_u the
  // saturating one, b itself between.
  const Region region = beta < bc                                        ? Region::kLower
                        : beta <= otm_b(x, bmax, sc + (bmax - bc) / b1c) ? Region::kMiddle
                                                                         : Region::kUpper;
  double s = first_guess(beta, x, bmax, sc, bc, b1c);
  const double inv_log_beta = region == Region::kLower ? 1 / std::log(beta) : 0.0;
  // Householder steps inside a bracket kept from the objective's signs; a step that leaves
  // the bracket is replaced by its midpoint (or a doubling while no upper end is known).
  double lo = 0, hi = std::numeric_limits<double>::infinity();
  for (int k = 0; k < kMaxSteps; ++k) {
    if (!(s > lo && s < hi)) s = std::isinf(hi) ? 2 * std::fmax(lo, sc) : 0.5 * (lo + hi);
    const Objective o = objective(region, x, s, beta, bmax, inv_log_beta);
    if (!o.ok) {
      // No digits left in b (too low) or g (too high).
      if (region == Region::kUpper)
        hi = s;
      else
        lo = s;
      s = std::isinf(hi) ? 2 * s : 0.5 * (lo + hi);
      continue;
    }
    if (o.f == 0) return s;
    if (o.f > 0)
      hi = s;
    else
      lo = s;
    const double nu = -o.f / o.f1, h2 = o.f2 / o.f1, h3 = o.f3 / o.f1;
    const double step = nu * (1 + 0.5 * h2 * nu) / (1 + nu * (h2 + h3 * nu / 6));
    const double next = std::isfinite(step) ? s + step : s + nu;
    if (steps) ++*steps;
    if (std::fabs(next - s) <= last_step * s) return next;
    s = next;
  }
  return s;
}

}  // namespace

double inverse_normal(double p) {
  // Acklam's coefficients: central region and tails, relative error below 1.15e-9.
  static const double a[6] = {-3.969683028665376e+01, 2.209460984245205e+02,
                              -2.759285104469687e+02, 1.383577518672690e+02,
                              -3.066479806614716e+01, 2.506628277459239e+00};
  static const double b[5] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                              6.680131188771972e+01, -1.328068155288572e+01};
  static const double c[6] = {-7.784894002430293e-03, -3.223964580411365e-01,
                              -2.400758277161838e+00, -2.549732539343734e+00,
                              4.374664141464968e+00,  2.938163982698783e+00};
  static const double d[4] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                              3.754408661907416e+00};
  constexpr double kLowTail = 0.02425;
  if (!(p > 0 && p < 1)) {
    if (p == 0) return -std::numeric_limits<double>::infinity();
    if (p == 1) return std::numeric_limits<double>::infinity();
    return std::numeric_limits<double>::quiet_NaN();
  }
  double z;
  if (p < kLowTail || p > 1 - kLowTail) {
    const double q = std::sqrt(-2 * std::log(p < kLowTail ? p : 1 - p));
    z = (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
        ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
    if (p > kLowTail) z = -z;
  } else {
    const double q = p - 0.5, r = q * q;
    z = (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
        (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
  }
  // One Halley step on N(z) - p (the error of N here is the error of std::erfc).
  const double e = normal_cdf(z) - p;
  const double u = e * kSqrt2Pi * std::exp(z * z / 2);
  return z - u / (1 + z * u / 2);
}

double black_price(double f, double k, double s, bool call) {
  const double intrinsic = call ? std::fmax(f - k, 0.0) : std::fmax(k - f, 0.0);
  if (!(s > 0)) return intrinsic;
  const double x = -std::fabs(std::log(f / k));
  return intrinsic + std::sqrt(f * k) * otm_b(x, std::exp(x / 2), s);
}

double black_term_scale(double f, double k, double s, bool call) {
  const double d1 = std::log(f / k) / s + s / 2, d2 = d1 - s;
  const double sign = call ? 1 : -1;
  return std::fmax(f * normal_cdf(sign * d1), k * normal_cdf(sign * d2));
}

double black_vega(double f, double k, double s) {
  return std::sqrt(f * k) * otm_b1(std::log(f / k), s);
}

double black_total_sd(double price, double f, double k, bool call, double accuracy, int* steps) {
  if (std::isnan(price) || !(f > 0 && k > 0)) return std::numeric_limits<double>::quiet_NaN();
  const double intrinsic = call ? std::fmax(f - k, 0.0) : std::fmax(k - f, 0.0);
  const double top = call ? f : k;
  if (price <= intrinsic) return 0;
  if (price >= top) return std::numeric_limits<double>::infinity();
  const double x = -std::fabs(std::log(f / k));
  const double beta = (price - intrinsic) / std::sqrt(f * k);
  const double bmax = std::exp(x / 2);
  if (beta >= bmax) return std::numeric_limits<double>::infinity();
  // The error after the last step is about the fourth power of that step.
  return solve_otm(beta, x, bmax,
                   accuracy > 0 ? std::fmax(kLastStep, std::sqrt(std::sqrt(accuracy))) : kLastStep,
                   steps);
}

}  // namespace zelt_risk

#include "frame/normal_exact.h"

#include <cmath>
#include <initializer_list>
#include <limits>

namespace zelt {

namespace {

// Each the double nearest the constant (mpmath at 50 digits), except kSqrtHalfLow, the rest
// 1/sqrt(2) - kSqrtHalf.
constexpr double kSqrtHalf = 0.7071067811865476;          // 1/sqrt(2)
constexpr double kSqrtHalfLow = -4.833646656726457e-17;   // 1/sqrt(2) - kSqrtHalf
constexpr double kTwoOverSqrtPi = 1.1283791670955126;     // 2/sqrt(pi)
constexpr double kOneOverSqrtTwoPi = 0.3989422804014327;  // 1/sqrt(2 pi)
constexpr double kSqrtTwoPi = 2.5066282746310007;         // sqrt(2 pi)
constexpr double kTwoPi = 6.283185307179586;              // 2 pi (the library's own is kTwoPi
                                                          // of frame/constants.h, 6.283185307)
constexpr double kFourPi = 12.566370614359172;            // 4 pi

// Dekker (1971): hi + lo = a b exactly (hi the rounded product), without a fused multiply-add;
// each factor is split into 26-bit halves whose products are exact. |a|, |b| below 1e300.
void two_product(double a, double b, double& hi, double& lo) noexcept {
  constexpr double kSplit = 134217729.0;  // 2^27 + 1
  hi = a * b;
  double t = kSplit * a;
  const double ah = t - (t - a);
  const double al = a - ah;
  t = kSplit * b;
  const double bh = t - (t - b);
  const double bl = b - bh;
  lo = ((ah * bh - hi) + ah * bl + al * bh) + al * bl;
}

// Gauss-Legendre rules on [-1, 1], the nodes in (0, 1) and their weights (each node is used
// with both signs): 6, 12 and 20 points, from tools/accuracy/exact_normal_references.py
// (Newton on the Legendre polynomial in 40-digit arithmetic).
constexpr double kNodes6[3] = {0.93246951420315202781, 0.66120938646626451366,
                               0.23861918608319690863};
constexpr double kWeights6[3] = {0.17132449237917034504, 0.36076157304813860757,
                                 0.46791393457269104739};
constexpr double kNodes12[6] = {0.98156063424671925069, 0.90411725637047485668,
                                0.76990267419430468704, 0.58731795428661744730,
                                0.36783149899818019375, 0.12523340851146891547};
constexpr double kWeights12[6] = {0.047175336386511827195, 0.10693932599531843096,
                                  0.16007832854334622633,  0.20316742672306592175,
                                  0.23349253653835480876,  0.24914704581340278500};
constexpr double kNodes20[10] = {
    0.99312859918509492479, 0.96397192727791379127, 0.91223442825132590587, 0.83911697182221882339,
    0.74633190646015079261, 0.63605368072651502545, 0.51086700195082709800, 0.37370608871541956067,
    0.22778585114164507808, 0.076526521133497333755};
constexpr double kWeights20[10] = {0.017614007139152118312, 0.040601429800386941331,
                                   0.062672048334109063570, 0.083276741576704748725,
                                   0.10193011981724043504,  0.11819453196151841731,
                                   0.13168863844917662690,  0.14209610931838205133,
                                   0.14917298647260374679,  0.15275338713072585070};

struct Rule {
  const double* nodes;
  const double* weights;
  int count;
};

// Genz's choice: the integrand is smoother the smaller |rho|, so fewer points suffice.
Rule rule_for(double abs_rho) noexcept {
  if (abs_rho < 0.3) return {kNodes6, kWeights6, 3};
  if (abs_rho < 0.75) return {kNodes12, kWeights12, 6};
  return {kNodes20, kWeights20, 10};
}

// L(h, k, r) = P(X > h, Y > k), Genz (2004) section 2.2, for finite h, k and r in [-1, 1].
double upper_orthant(double h, double k, double r) noexcept {
  const Rule g = rule_for(std::fabs(r));
  double hk = h * k;
  double l = 0;
  if (std::fabs(r) < 0.925) {
    // Plackett (1954): dL/dr = exp(-(h^2 - 2 r h k + k^2) / (2 (1 - r^2))) / (2 pi sqrt(1 - r^2));
    // with r = sin(t) the root leaves the integrand, integrated over t in [0, asin(r)].
    const double hs = (h * h + k * k) / 2;
    const double asr = std::asin(r);
    for (int i = 0; i < g.count; ++i) {
      for (const double side : {-1.0, 1.0}) {
        const double sn = std::sin(asr * (1 + side * g.nodes[i]) / 2);
        l += g.weights[i] * std::exp((sn * hk - hs) / (1 - sn * sn));
      }
    }
    return l * asr / kFourPi + exact_norm_cdf(-h) * exact_norm_cdf(-k);
  }
  // |r| near 1: integrate from r = +-1 in x = sqrt(1 - r^2), after subtracting the part of the
  // integrand that is singular there (Drezner and Wesolowsky 1990), which has a closed form.
  if (r < 0) {
    k = -k;
    hk = -hk;
  }
  if (std::fabs(r) < 1) {
    const double as = (1 - r) * (1 + r);
    double a = std::sqrt(as);
    const double bs = (h - k) * (h - k);
    const double c = (4 - hk) / 8;
    const double d = (12 - hk) / 16;
    const double e0 = -(bs / as + hk) / 2;
    if (e0 > -100) {
      l = a * std::exp(e0) * (1 - c * (bs - as) * (1 - d * bs / 5) / 3 + c * d * as * as / 5);
    }
    if (-hk < 100) {
      const double b = std::sqrt(bs);
      l -= std::exp(-hk / 2) * kSqrtTwoPi * exact_norm_cdf(-b / a) * b *
           (1 - c * bs * (1 - d * bs / 5) / 3);
    }
    a /= 2;
    for (int i = 0; i < g.count; ++i) {
      for (const double side : {-1.0, 1.0}) {
        const double xs = (a * (1 + side * g.nodes[i])) * (a * (1 + side * g.nodes[i]));
        const double rs = std::sqrt(1 - xs);
        const double e = -(bs / xs + hk) / 2;
        if (e > -100) {
          l += a * g.weights[i] * std::exp(e) *
               (std::exp(-hk * (1 - rs) / (2 * (1 + rs))) / rs - (1 + c * xs * (1 + d * xs)));
        }
      }
    }
    l = -l / kTwoPi;
  }
  if (r > 0) return l + exact_norm_cdf(-(h > k ? h : k));
  l = -l;
  if (k > h)
    l += h < 0 ? exact_norm_cdf(k) - exact_norm_cdf(h) : exact_norm_cdf(-h) - exact_norm_cdf(-k);
  return l;
}

}  // namespace

double exact_norm_cdf(double x) noexcept {
  // u = -x / sqrt 2 rounded would carry a relative error of about x^2 units of round-off into
  // a tail (d log erfc(u) / du is about -2u). So u is kept as hi + lo, exactly -x kSqrtHalf plus
  // -x kSqrtHalfLow, and erfc(hi + lo) = erfc(hi) - 2/sqrt(pi) exp(-hi^2) lo to first order (the
  // second-order term is below lo^2 hi relative). Beyond |x| = 40, N is 0 or 1 to the last bit
  // (and at infinity and NaN the split would not be finite).
  if (!(std::fabs(x) < 40)) return 0.5 * std::erfc(-x * kSqrtHalf);
  double hi = 0;
  double lo = 0;
  two_product(-x, kSqrtHalf, hi, lo);
  lo += -x * kSqrtHalfLow;
  return 0.5 * (std::erfc(hi) - kTwoOverSqrtPi * std::exp(-hi * hi) * lo);
}

double exact_norm_pdf(double x) noexcept {
  // Cody (1969): y = x rounded to 1/16 has an exact square, and x^2 = y^2 + (x - y)(x + y);
  // exp(-x^2/2) = exp(-y^2/2) exp(-(x - y)(x + y)/2) then carries only the rounding of the
  // small second factor's argument. An infinite x gives 0 and NaN gives NaN, as exp does.
  if (!std::isfinite(x)) return std::exp(-x * x / 2) * kOneOverSqrtTwoPi;
  const double y = std::trunc(x * 16) / 16;
  const double delta = (x - y) * (x + y);
  return std::exp(-y * y / 2) * std::exp(-delta / 2) * kOneOverSqrtTwoPi;
}

double exact_bivariate_norm_cdf(double a, double b, double rho) noexcept {
  // Special cases: NaN anywhere is NaN; an infinite bound leaves the other margin (or 0);
  // the quadrature is exact for rho = +-1 (L is then a difference of margins).
  if (std::isnan(a) || std::isnan(b) || std::isnan(rho)) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  if (a == -HUGE_VAL || b == -HUGE_VAL) return 0;
  if (a == HUGE_VAL) return exact_norm_cdf(b);
  if (b == HUGE_VAL) return exact_norm_cdf(a);
  const double r = rho > 1 ? 1 : (rho < -1 ? -1 : rho);  // a correlation outside [-1, 1]
                                                         // is read as the nearest bound
  const double m = upper_orthant(-a, -b, r);
  // The quadrature's rounding may leave M a few ulps outside [0, 1]; a probability is not.
  return m < 0 ? 0 : (m > 1 ? 1 : m);
}

NormPair exact_norm_cdf_pair(double x) noexcept { return {exact_norm_cdf(x), exact_norm_cdf(-x)}; }

const NormalDistribution kExactNormal = {exact_norm_cdf, exact_norm_cdf_pair, exact_norm_pdf,
                                         exact_bivariate_norm_cdf};

}  // namespace zelt

// Measures the error of the stored-constant normal functions of frame/normal.h against
// long-double references, so the accuracy stated beside each approximation can be re-checked:
//   N(x)        against 0.5 erfc(-x / sqrt 2) in long double, x on a grid of step 1e-5
//               over [-10, 10];
//   n(x)        against exp(-x^2/2) / sqrt(2 pi) in long double (relative error), same grid;
//   M(a, b, r)  against N(a) N(b) + (1/2pi) Int_0^asin(r) exp(-(a^2 - 2ab sin t + b^2) /
//               (2 cos^2 t)) dt (Plackett 1954, the derivative in r of M with r = sin t,
//               which removes the 1/sqrt(1 - r^2) singularity), by 4-panel 20-point
//               Gauss-Legendre quadrature in long double; a, b on a grid of step 0.25
//               over [-5, 5] and r from -0.99 to 0.99 in steps of 0.01.
// The exact mode's functions (frame/normal_exact.h) are measured on the same grids: N and n by
// relative error, M by absolute error.
// Prints each largest error and where it occurs. With --check it also fails (exit 1) when
// a measured error exceeds the bound stated in frame/normal.h or frame/normal_exact.h (the
// constants below).
#include <cmath>
#include <cstdio>
#include <cstring>

#include "frame/normal.h"
#include "frame/normal_exact.h"

namespace {

// The bounds stated in frame/normal.h; --check holds the measurement to them.
constexpr double kStatedNormCdf = 8.4e-8;    // |N(x) - N_exact(x)|
constexpr double kStatedNormPdf = 1.0e-10;   // |n(x) / n_exact(x) - 1|
constexpr double kStatedBivariate = 8.3e-6;  // |M - M_exact| over the grid above
// The bounds stated in frame/normal_exact.h.
constexpr double kStatedExactCdf = 1e-15;        // |N / N_exact - 1|
constexpr double kStatedExactPdf = 1e-15;        // |n / n_exact - 1|
constexpr double kStatedExactBivariate = 1e-15;  // |M - M_exact|

constexpr long double kPi = 3.141592653589793238462643383279502884L;

long double exact_cdf(long double x) { return 0.5L * std::erfc(-x / std::sqrt(2.0L)); }

// Gauss-Legendre nodes and weights on [-1, 1] in long double (Newton on P_n).
constexpr int kGauss = 20;
long double g_node[kGauss];
long double g_weight[kGauss];

void gauss_legendre() {
  for (int i = 0; i < kGauss; ++i) {
    long double x = std::cos(kPi * (i + 0.75L) / (kGauss + 0.5L));
    long double dp = 0;
    for (int it = 0; it < 100; ++it) {
      long double p0 = 1;
      long double p1 = x;
      for (int k = 2; k <= kGauss; ++k) {
        const long double p2 = ((2 * k - 1) * x * p1 - (k - 1) * p0) / k;
        p0 = p1;
        p1 = p2;
      }
      dp = kGauss * (x * p1 - p0) / (x * x - 1);
      const long double step = p1 / dp;
      x -= step;
      if (std::fabs(step) < 1e-21L) break;
    }
    g_node[i] = x;
    g_weight[i] = 2 / ((1 - x * x) * dp * dp);
  }
}

constexpr int kBivariatePanels = 4;  // 4 and 32 panels agree to 4e-19 over the grid

long double exact_bivariate(long double a, long double b, long double r) {
  const long double top = std::asin(r);
  const long double h = top / kBivariatePanels;
  long double sum = 0;
  for (int p = 0; p < kBivariatePanels; ++p) {
    const long double mid = (p + 0.5L) * h;
    for (int i = 0; i < kGauss; ++i) {
      const long double t = mid + 0.5L * h * g_node[i];
      const long double c = std::cos(t);
      sum += g_weight[i] * std::exp(-(a * a - 2 * a * b * std::sin(t) + b * b) / (2 * c * c));
    }
  }
  return exact_cdf(a) * exact_cdf(b) + sum * 0.5L * h / (2 * kPi);
}

struct Worst {
  double error = 0;
  double at[3] = {0, 0, 0};
  void see(double e, double x, double y = 0, double z = 0) {
    if (e > error) {
      error = e;
      at[0] = x;
      at[1] = y;
      at[2] = z;
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc > 1 && std::strcmp(argv[1], "--check") == 0;
  Worst cdf;
  Worst pdf;
  Worst exact_mode_cdf;
  Worst exact_pdf;
  for (long i = -1000000; i <= 1000000; ++i) {
    const double x = static_cast<double>(i) * 1e-5;
    const long double c = exact_cdf(x);
    cdf.see(static_cast<double>(std::fabs(zelt::norm_cdf(x) - c)), x);
    exact_mode_cdf.see(static_cast<double>(std::fabs(zelt::exact_norm_cdf(x) / c - 1)), x);
    const long double n = std::exp(-0.5L * static_cast<long double>(x) * x) / std::sqrt(2 * kPi);
    if (n > 0) {
      pdf.see(static_cast<double>(std::fabs(zelt::norm_pdf(x) / n - 1)), x);
      exact_pdf.see(static_cast<double>(std::fabs(zelt::exact_norm_pdf(x) / n - 1)), x);
    }
  }
  gauss_legendre();
  Worst m;
  Worst m95;  // the same for |r| <= 0.95
  Worst exact_m;
  for (int i = -20; i <= 20; ++i) {
    for (int j = -20; j <= 20; ++j) {
      for (int k = -99; k <= 99; ++k) {
        const double a = i * 0.25;
        const double b = j * 0.25;
        const double r = k * 0.01;
        const long double e = exact_bivariate(a, b, r);
        const double error = static_cast<double>(std::fabs(zelt::bivariate_norm_cdf(a, b, r) - e));
        m.see(error, a, b, r);
        exact_m.see(static_cast<double>(std::fabs(zelt::exact_bivariate_norm_cdf(a, b, r) - e)), a,
                    b, r);
        if (k >= -95 && k <= 95) m95.see(error, a, b, r);
      }
    }
  }
  std::printf("N(x)       largest absolute error %.3g at x = %.5f (stated: below %.2g)\n",
              cdf.error, cdf.at[0], kStatedNormCdf);
  std::printf("n(x)       largest relative error %.3g at x = %.5f (stated: below %.2g)\n",
              pdf.error, pdf.at[0], kStatedNormPdf);
  std::printf(
      "M(a,b,rho) largest absolute error %.3g at a = %.3f, b = %.3f, rho = %.2f "
      "(stated: below %.2g)\n",
      m.error, m.at[0], m.at[1], m.at[2], kStatedBivariate);
  std::printf("           for |rho| <= 0.95: %.3g at a = %.3f, b = %.3f, rho = %.2f\n", m95.error,
              m95.at[0], m95.at[1], m95.at[2]);
  std::printf("exact mode (frame/normal_exact.h):\n");
  std::printf("N(x)       largest relative error %.3g at x = %.5f (stated: below %.2g)\n",
              exact_mode_cdf.error, exact_mode_cdf.at[0], kStatedExactCdf);
  std::printf("n(x)       largest relative error %.3g at x = %.5f (stated: below %.2g)\n",
              exact_pdf.error, exact_pdf.at[0], kStatedExactPdf);
  std::printf(
      "M(a,b,rho) largest absolute error %.3g at a = %.3f, b = %.3f, rho = %.2f "
      "(stated: below %.2g)\n",
      exact_m.error, exact_m.at[0], exact_m.at[1], exact_m.at[2], kStatedExactBivariate);
  if (!check) return 0;
  const bool ok = cdf.error < kStatedNormCdf && pdf.error < kStatedNormPdf &&
                  m.error < kStatedBivariate && exact_mode_cdf.error < kStatedExactCdf &&
                  exact_pdf.error < kStatedExactPdf && exact_m.error < kStatedExactBivariate;
  if (!ok)
    std::printf("a measured error exceeds the bound stated in frame/normal.h or normal_exact.h\n");
  return ok ? 0 : 1;
}

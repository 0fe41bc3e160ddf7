// Standard normal distribution functions with stored constants. Prices depend on these
// constants to the last digit; none is replaced by a more accurate value.
//
// Measured accuracy (tools/accuracy/normal_accuracy.cpp, against long-double references;
// `zelt_normal_accuracy --check` holds these bounds and runs in the test command):
//   N(x)        absolute error below 8.4e-8: largest 8.33e-8 at x = -0.3103, over
//               [-10, 10] in steps of 1e-5. The 7.5e-8 that Abramowitz and Stegun give for
//               26.2.17 is for its exact coefficients; the stored 0.3989423 for 1/sqrt(2 pi)
//               adds the rest.
//   n(x)        relative error below 1e-10: largest 1.43e-11, from the stored 6.283185307
//               for 2 pi.
//   M(a, b, r)  absolute error below 8.3e-6 over a, b in [-5, 5] (steps of 0.25) and
//               |r| <= 0.99 (steps of 0.01): largest 8.21e-6 at a = b = -2.25, r = 0.99,
//               and 8.08e-6 at a = b = -2, r = 0.92 for |r| <= 0.95. Drezner's four-point
//               rule is the limit; an agreement test on M cannot ask for more than 1e-5.
#pragma once

namespace zelt {

// N(x): Abramowitz and Stegun (1964) 26.2.17 with the stored constants (error above). N(0)
// is 0.49999997596164714, and N(x) + N(-x) = 1 exactly in the arithmetic used (same tail t).
double norm_cdf(double x) noexcept;

// N(x) and N(-x) from one evaluation of the polynomial tail; bit for bit equal to
// norm_cdf(x) and norm_cdf(-x).
struct NormPair {
  double at_x;      // N(x)
  double at_minus;  // N(-x)
};
NormPair norm_cdf_pair(double x) noexcept;

// n(x) = exp(-x^2/2) / sqrt(6.283185307); n(0) = 0.398942280407134 (error above).
double norm_pdf(double x) noexcept;

// Drezner (1978) four-point Gauss quadrature core of M(a, b, rho), for a, b, rho <= 0.
double drezner_phi(double a, double b, double rho) noexcept;

// M(a, b, rho) = P(X <= a, Y <= b) for standard normals with correlation rho, by
// Drezner (1978) with the reduction to one bound at zero where a * rho * b > 0 (error above).
double bivariate_norm_cdf(double a, double b, double rho) noexcept;

// The normal distribution a closed form is written over. Each formula of equity/ and rates/
// takes one and is written once: the library's own results (every export, the engine's
// default) use kLibraryNormal, the functions above; the exact mode uses kExactNormal
// (frame/normal_exact.h). Called through these pointers, the functions give the same bits as
// called by name.
struct NormalDistribution {
  double (*cdf)(double x) noexcept;                              // N(x)
  NormPair (*cdf_pair)(double x) noexcept;                       // N(x), N(-x)
  double (*pdf)(double x) noexcept;                              // n(x)
  double (*bivariate)(double a, double b, double rho) noexcept;  // M(a, b, rho)
};

// norm_cdf, norm_cdf_pair, norm_pdf, bivariate_norm_cdf.
extern const NormalDistribution kLibraryNormal;

}  // namespace zelt

// Standard normal distribution functions to double precision, for the exact mode: the same
// three functions as frame/normal.h without its stored approximations. The library's own
// results never use these; a closed form reaches them only when it is given kExactNormal.
//
// Measured accuracy (tools/accuracy/normal_accuracy.cpp against long-double references, and
// tests/frame/normal_exact_test.cpp against 50-digit values from
// tools/accuracy/exact_normal_references.py; `zelt_normal_accuracy --check` holds these bounds
// in the test command):
//   N(x)        relative error below 1e-15 over [-10, 10] in steps of 1e-5 (largest 6.3e-16),
//               and on the 50-digit table out to x = -37: glibc's erfc, within about 1 ulp,
//               with the argument x / sqrt 2 carried in two parts so that its rounding does
//               not grow into a tail.
//   n(x)        relative error below 1e-15 over [-10, 10] (largest 4.3e-16): x^2 / 2 is split
//               as in Cody (1969) so that exp sees an exact square.
//   M(a, b, r)  absolute error below 1e-15 over a, b in [-5, 5] (steps of 0.25) and |r| <= 0.99
//               (steps of 0.01), largest 2.3e-16 (Genz 2004); the 50-digit table adds
//               |r| = 0.999.
#pragma once

#include "frame/normal.h"

namespace zelt {

// N(x) = erfc(-x / sqrt 2) / 2. N(-inf) = 0, N(+inf) = 1, NaN gives NaN.
double exact_norm_cdf(double x) noexcept;

// n(x) = exp(-x^2 / 2) / sqrt(2 pi).
double exact_norm_pdf(double x) noexcept;

// M(a, b, rho) = P(X <= a, Y <= b) for standard normals with correlation rho in [-1, 1], by
// Genz, "Numerical computation of rectangular bivariate and trivariate normal and t
// probabilities", Statistics and Computing 14 (2004), section 2.2: Gauss-Legendre quadrature of
// Plackett's integral over asin(rho) with 6, 12 or 20 points as |rho| grows, and for
// |rho| >= 0.925 Drezner and Wesolowsky's (1990) substitution with the singular part taken out
// in closed form.
double exact_bivariate_norm_cdf(double a, double b, double rho) noexcept;

// N(x) and N(-x), each from its own erfc (their sum is 1 within an ulp, not exactly).
NormPair exact_norm_cdf_pair(double x) noexcept;

// exact_norm_cdf, exact_norm_cdf_pair, exact_norm_pdf, exact_bivariate_norm_cdf.
extern const NormalDistribution kExactNormal;

}  // namespace zelt

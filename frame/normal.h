// Standard normal distribution functions with stored constants. Prices depend on these
// constants to the last digit; none is replaced by a more accurate value.
#pragma once

namespace zelt {

// N(x): Abramowitz and Stegun (1964) 26.2.17, absolute error below 7.5e-8. N(0) is
// 0.49999997596164714, and N(x) + N(-x) = 1 exactly in the arithmetic used (same tail t).
double norm_cdf(double x) noexcept;

// N(x) and N(-x) from one evaluation of the polynomial tail; bit for bit equal to
// norm_cdf(x) and norm_cdf(-x).
struct NormPair {
  double at_x;      // N(x)
  double at_minus;  // N(-x)
};
NormPair norm_cdf_pair(double x) noexcept;

// n(x) = exp(-x^2/2) / sqrt(6.283185307); n(0) = 0.398942280407134.
double norm_pdf(double x) noexcept;

// Drezner (1978) four-point Gauss quadrature core of M(a, b, rho), for a, b, rho <= 0.
double drezner_phi(double a, double b, double rho) noexcept;

// M(a, b, rho) = P(X <= a, Y <= b) for standard normals with correlation rho, by
// Drezner (1978) with the reduction to one bound at zero where a * rho * b > 0.
double bivariate_norm_cdf(double a, double b, double rho) noexcept;

}  // namespace zelt

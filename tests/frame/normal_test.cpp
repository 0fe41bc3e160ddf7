// Normal distribution functions against the values the stored constants fix. These are
// exact doubles: the approximations are fixed sequences of operations, so any change of
// constant or order shows up in the last digits.
#include "frame/normal.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zelt {
namespace {

TEST(NormCdf, StoredConstantValues) {
  EXPECT_EQ(norm_cdf(0.0), 0.49999997596164714);  // not 0.5: the stored polynomial
  EXPECT_EQ(norm_cdf(1.96), 0.9750021736153132);
  EXPECT_EQ(norm_cdf(-1.96), 0.024997826384686842);
}

TEST(NormCdf, SymmetricTailsSumToOne) {
  for (double x : {1e-9, 0.3, 1.0, 2.5, 7.0, 40.0}) {
    EXPECT_EQ(norm_cdf(x) + norm_cdf(-x), 1.0) << "x = " << x;
  }
}

TEST(NormCdf, PairMatchesTwoCallsBitForBit) {
  for (double x : {-40.0, -3.0, -1.96, -1e-300, -0.0, 0.0, 1e-300, 0.5, 1.96, 8.0, 40.0}) {
    const NormPair p = norm_cdf_pair(x);
    EXPECT_EQ(p.at_x, norm_cdf(x)) << "x = " << x;
    EXPECT_EQ(p.at_minus, norm_cdf(-x)) << "x = " << x;
  }
  const NormPair nan = norm_cdf_pair(std::nan(""));
  EXPECT_TRUE(std::isnan(nan.at_x) && std::isnan(nan.at_minus));
}

TEST(NormCdf, AccuracyAgainstErfc) {
  // Abramowitz and Stegun 26.2.17 is accurate to 7.5e-8; the stored 0.3989423 adds a
  // relative error of about 2e-8 of the tail: 8.33e-8 at most (frame/normal.h).
  for (double x = -6; x <= 6; x += 0.25) {
    EXPECT_NEAR(norm_cdf(x), 0.5 * std::erfc(-x / std::sqrt(2.0)), 1e-7) << "x = " << x;
  }
}

TEST(NormPdf, StoredTwoPi) {
  EXPECT_EQ(norm_pdf(0.0), 0.398942280407134);  // sqrt of the stored 6.283185307
  EXPECT_EQ(norm_pdf(1.0), 0.24197072452260135);
}

struct BivariateCase {
  double a, b, rho, expected;
  const char* path;  // which branch of the reduction the case takes
};

TEST(BivariateNormCdf, ReferenceValuesOnEveryBranch) {
  const BivariateCase cases[] = {
      {0, 0, 0, 0.24999999862332506, "p <= 0, rule 1"},
      {1, 1, 0.5, 0.7451990519446287, "p > 0, split"},
      {1, -1, 0.5, 0.1548752362418275, "p <= 0, rule 3"},
      {-1, 1, 0.5, 0.1548752362418275, "p <= 0, rule 2"},
      {-0.5, -1.5, 0.7, 0.05814036595429018, "p > 0, same signs"},
      {2, 1, 0.9, 0.8410967491968417, "p > 0"},
      {1, 1e-12, 0.5, 0.4687522997903476, "split correlation clamped"},
  };
  for (const BivariateCase& c : cases) {
    EXPECT_EQ(bivariate_norm_cdf(c.a, c.b, c.rho), c.expected)
        << c.path << ": a = " << c.a << ", b = " << c.b << ", rho = " << c.rho;
  }
}

TEST(BivariateNormCdf, ZeroCorrelationIsTheProductOfMarginals) {
  // rho = 0 makes p = 0, so even positive bounds take the rules of the first branch; the
  // quadrature then factorises to the accuracy of the four-point rule (a few 1e-6).
  for (double a : {-2.0, -0.5, 1.0})
    for (double b : {-1.0, 0.7, 2.0})
      EXPECT_NEAR(bivariate_norm_cdf(a, b, 0), norm_cdf(a) * norm_cdf(b), 5e-6)
          << "a = " << a << ", b = " << b;
}

TEST(BivariateNormCdf, SymmetricInItsBounds) {
  for (double rho : {-0.8, -0.3, 0.3, 0.8})
    EXPECT_NEAR(bivariate_norm_cdf(0.4, -1.1, rho), bivariate_norm_cdf(-1.1, 0.4, rho), 1e-12)
        << "rho = " << rho;
}

}  // namespace
}  // namespace zelt

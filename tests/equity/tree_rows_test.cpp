// The binomial tree's row loops on each instruction set the processor has, against the
// baseline (SSE2) path, bit for bit: random rows, steps and parameters, with the exercise
// boundary crossing the row, ties, NaN and infinite values among the nodes. The tree's
// reference cases also run with each path forced (ZELT_ISA, tests/CMakeLists.txt).
#include "equity/tree_rows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace zelt {
namespace {

uint64_t bits(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

void expect_same_rows(const std::vector<double>& want, const std::vector<double>& got,
                      const char* isa, const char* loop, int k) {
  for (size_t n = 0; n < want.size(); ++n) {
    ASSERT_EQ(bits(want[n]), bits(got[n]))
        << loop << " on " << isa << ", k = " << k << ", node " << n << ": sse2 " << want[n] << ", "
        << isa << " " << got[n];
  }
}

TEST(TreeRows, EveryPathGivesTheBaselinesBits) {
  const TreeRows* base = tree_rows_for("sse2");
  ASSERT_NE(base, nullptr);
  std::mt19937_64 random(20270105);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  int compared = 0;
  for (const char* isa : {"avx2", "avx512"}) {
    const TreeRows* rows = tree_rows_for(isa);
    if (rows == nullptr) continue;  // the processor lacks it
    for (int trial = 0; trial < 400; ++trial) {
      const int k = static_cast<int>(random() % 70);  // odd and even lengths, the tails
      std::vector<double> row(static_cast<size_t>(k) + 2);
      std::vector<double> stock(static_cast<size_t>(k) + 1);  // node n's stock at stock[n]
      for (double& v : row) v = 40 * unit(random);
      for (double& s : stock) s = 50 + 100 * unit(random);
      if (trial % 7 == 0) row[static_cast<size_t>(trial) % row.size()] = nan;
      if (trial % 11 == 0) stock[0] = inf;
      if (trial % 5 == 0) row[0] = 100 - stock[0];  // a tie with the put's exercise value
      const double dividend = trial % 3 == 0 ? 0.0 : 2 * unit(random);
      const double strike = 100, discount = 0.999, p = 0.51, q = 0.49;
      for (int loop = 0; loop < 5; ++loop) {
        std::vector<double> want = row;
        std::vector<double> got = row;
        const char* name = "";
        switch (loop) {
          case 0:
            base->european(want.data(), k, discount, p, q);
            rows->european(got.data(), k, discount, p, q);
            name = "european";
            break;
          case 1:
            base->american_call(want.data(), stock.data(), k, dividend, strike, discount, p, q);
            rows->american_call(got.data(), stock.data(), k, dividend, strike, discount, p, q);
            name = "american call";
            break;
          case 2:
            base->american_put(want.data(), stock.data(), k, dividend, strike, discount, p, q);
            rows->american_put(got.data(), stock.data(), k, dividend, strike, discount, p, q);
            name = "american put";
            break;
          case 3:
            base->maturity_call(want.data(), stock.data(), k, dividend, strike);
            rows->maturity_call(got.data(), stock.data(), k, dividend, strike);
            name = "maturity call";
            break;
          default:
            base->maturity_put(want.data(), stock.data(), k, dividend, strike);
            rows->maturity_put(got.data(), stock.data(), k, dividend, strike);
            name = "maturity put";
        }
        expect_same_rows(want, got, isa, name, k);
        ++compared;
      }
    }
  }
  if (compared == 0) GTEST_SKIP() << "the processor has only the baseline path";
}

TEST(TreeRows, AForcedPathTheProcessorLacksIsNotTaken) {
  EXPECT_EQ(tree_rows_for("no such set"), nullptr);
  EXPECT_NE(tree_rows_for("sse2"), nullptr);
  EXPECT_NE(tree_rows().isa, nullptr);
}

}  // namespace
}  // namespace zelt

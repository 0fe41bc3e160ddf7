// The batched Algorithm 748 against Boost's own toms748_solve: on the same function, bracket,
// tolerance and bound, every row must take the same number of evaluations and end on the same
// bracket, bit for bit (the batching changes when points are evaluated, not which).
#include <gtest/gtest.h>

#include <boost/math/tools/toms748_solve.hpp>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "risk/toms748_rows.h"

namespace {

using zelt_risk::RootRow;
using zelt_risk::RootStatus;

struct Case {
  const char* name;
  std::function<double(double)> f;
  double low, high;
};

// Boost's stopping rule in the form solve_rows uses.
struct Tol {
  double abs;
  bool operator()(double a, double b) const {
    // The second term scales with a, so a bracket can still close when abs is finer than the
    // spacing of doubles there. With abs = 1e-10 and a near 1, it adds only about 9e-16.
    return std::fabs(b - a) <= abs + 4 * std::numeric_limits<double>::epsilon() * std::fabs(a);
  }
};

TEST(Toms748Rows, SameStepsAsBoostRowByRow) {
  // Smooth, steep, flat-near-the-root and kinked functions; several targets each.
  const std::vector<Case> cases = {
      {"cubic", [](double x) { return x * x * x; }, -1.0, 4.0},
      {"exp", [](double x) { return std::exp(x); }, -3.0, 3.0},
      {"steep", [](double x) { return std::tanh(40 * (x - 0.3)); }, 0.0, 1.0},
      {"flat", [](double x) { return std::pow(x - 0.7, 5.0) * 1e3; }, 0.0, 2.0},
      {"kink", [](double x) { return x < 1 ? x : 1 + 10 * (x - 1); }, 0.0, 3.0},
  };
  const std::vector<double> targets = {-0.5, 0.0, 0.25, 0.9, 1.5};
  for (const double abs_tol : {1e-10, 1e-4}) {
    // With a bound of 5 a row may run out of evaluations before it meets the tolerance; hit_bound
    // below separates that outcome from convergence.
    for (const int32_t bound : {100, 5}) {
      std::vector<RootRow> rows;
      std::vector<std::pair<size_t, double>> which;
      for (size_t c = 0; c < cases.size(); ++c)
        for (double t : targets) {
          RootRow r;
          r.low = cases[c].low;
          r.high = cases[c].high;
          r.f_low = cases[c].f(r.low) - t;
          r.f_high = cases[c].f(r.high) - t;
          // Keeps only targets the bracket straddles; zero counts as non-negative. For exp on [-3,
          // 3] and target -0.5, both ends are positive (about 0.55 and 20.6), so the pair is
          // dropped.
          if ((r.f_low < 0) == (r.f_high < 0)) continue;
          rows.push_back(r);
          // Pushed together with the row, so which[i] names the function and target of rows[i];
          // the callback and the comparison loop rely on this.
          which.push_back({c, t});
        }
      zelt_risk::solve_rows(rows, abs_tol, bound,
                            [&](const std::vector<double>& x, const std::vector<int64_t>& idx,
                                std::vector<double>& out) {
                              // x[k] belongs to row idx[k], not row k, so the function and target
                              // must be looked up through idx.
                              for (size_t k = 0; k < x.size(); ++k)
                                out[k] = cases[which[idx[k]].first].f(x[k]) - which[idx[k]].second;
                            });
      for (size_t k = 0; k < rows.size(); ++k) {
        const Case& c = cases[which[k].first];
        const double t = which[k].second;
        // In and out: the bound goes in and Boost overwrites it with the evaluations used, so it
        // is set afresh for each row.
        boost::uintmax_t iters = bound;
        auto g = [&](double x) { return c.f(x) - t; };
        // The end values are passed in, as solve_rows gets them in f_low and f_high, so neither
        // count includes them.
        const auto r = boost::math::tools::toms748_solve(g, c.low, c.high, g(c.low), g(c.high),
                                                         Tol{abs_tol}, iters);
        SCOPED_TRACE(::testing::Message() << c.name << " target " << t << " tol " << abs_tol << " bound "
                                          << bound);
        EXPECT_EQ(rows[k].evaluations, static_cast<int32_t>(iters));
        EXPECT_EQ(rows[k].low, r.first);
        EXPECT_EQ(rows[k].high, r.second);
        // Using up the bound is not enough: the last evaluation may also have met the tolerance or
        // landed exactly on a root, and such a row counts as converged.
        const bool hit_bound = static_cast<int32_t>(iters) == bound && !Tol{abs_tol}(r.first, r.second) &&
                               g(r.first) != 0 && g(r.second) != 0;
        EXPECT_EQ(rows[k].status, hit_bound ? RootStatus::kMaxEvaluations : RootStatus::kConverged);
      }
    }
  }
}

TEST(Toms748Rows, UnbracketedAndFailingRowsStopWithoutHarmingTheOthers) {
  std::vector<RootRow> rows(3);
  // Row 0: no sign change. Row 1: f is NaN inside. Row 2: an ordinary root at 2.
  rows[0] = {0.0, 1.0, 1.0, 2.0};
  rows[1] = {0.0, 1.0, -1.0, 1.0};
  // The order is low, high, f_low, f_high: x * x - 4 is -4 at 0 and 5 at 3.
  rows[2] = {0.0, 3.0, -4.0, 5.0};
  zelt_risk::solve_rows(rows, 1e-12, 50,
                        [](const std::vector<double>& x, const std::vector<int64_t>& idx, std::vector<double>& out) {
                          for (size_t k = 0; k < x.size(); ++k)
                            out[k] = idx[k] == 1 ? std::numeric_limits<double>::quiet_NaN() : x[k] * x[k] - 4;
                        });
  EXPECT_EQ(rows[0].status, RootStatus::kNotBracketed);
  EXPECT_EQ(rows[0].evaluations, 0);
  EXPECT_EQ(rows[1].status, RootStatus::kEvaluationFailed);
  // The first NaN ends the row, so it costs one evaluation, while row 2 goes on to its root.
  EXPECT_EQ(rows[1].evaluations, 1);
  EXPECT_EQ(rows[2].status, RootStatus::kConverged);
  EXPECT_NEAR(rows[2].root, 2.0, 1e-12);
}

}  // namespace

// Guards of the short-rate tree checked from outside: the Hull-White ln A factor against
// its closed form computed independently, and the branching probabilities of every node
// (the reason the top node's probability reset is never taken).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "frame/calendar.h"
#include "frame/point_list.h"
#include "tree/short_rate_tree.h"

namespace {

using zelt::PointList;
using zelt::ShortRateTree;

const double kToday = zelt::to_day_number(15, 3, 2024);

// A zero curve linear in time, R(t) = 0.03 + 0.004 t (t in years), given at whole years so
// that the tree's linear interpolation is the line itself up to ten years.
double line_rate(long double years) { return static_cast<double>(0.03L + 0.004L * years); }

ShortRateTree tree_on_the_line(int model, double reversion, double volatility,
                               const std::vector<double>& dates, int grid_mode, int steps) {
  PointList curve;
  for (int y = 0; y <= 10; ++y) curve.insert(kToday + 365.0 * y, line_rate(y));
  PointList a;
  a.insert(kToday, reversion);
  PointList sigma;
  sigma.insert(kToday, volatility);
  PointList day_list;
  for (double d : dates) day_list.insert(kToday + d, 0.0);
  PointList table;
  table.insert(0.01, 0.01);
  return ShortRateTree(model, steps, kToday, kToday + dates.back() + 365, day_list, curve, a, sigma,
                       table, grid_mode);
}

// Hull and White (1990), eq. (8) for the extended Vasicek model, in years:
//   ln A(t, T) = ln(P(0, T) / P(0, t)) + B(t, T) F(0, t) - sigma^2 / (4a) (1 - e^(-2at)) B^2,
//   B(t, T) = (1 - e^(-a (T - t))) / a,
// with P(0, t) = exp(-R(t) t) and the instantaneous forward F(0, t) = R(t) + t R'(t)
// = 0.03 + 0.008 t on the line above; as a -> 0, B -> T - t and the last term -> sigma^2 t
// B^2 / 2. Computed here in long double from the year fractions, not from the tree's days.
long double hull_white_ln_a(long double a, long double sigma, long double t, long double T) {
  const long double r_t = 0.03L + 0.004L * t;
  const long double r_T = 0.03L + 0.004L * T;
  const long double forward = 0.03L + 0.008L * t;
  const bool tiny = std::fabs(a) < 1e-6L;
  const long double b = tiny ? T - t : (1 - std::exp(-a * (T - t))) / a;
  const long double variance = tiny ? sigma * sigma * t * b * b / 2
                                    : sigma * sigma / (4 * a) * (1 - std::exp(-2 * a * t)) * b * b;
  return -r_T * T + r_t * t + b * forward - variance;
}

// Reference: the closed form above. The tree forms ln A in days with the stored 1/365 and a
// central-difference slope, exact on a line up to rounding: agreement to 1e-12 absolute
// (ln A is of order 0.01 here). The reversion and volatility are per year as given;
// the second row's reversion is below the tree's limit of 1e-10 per day.
TEST(TreeLnA, MatchesTheHullWhiteClosedForm) {
  const struct {
    double reversion, volatility;
  } models[] = {{0.1, 0.01}, {0.000000001, 0.015}, {0.8, 0.02}, {-0.05, 0.01}};
  const struct {
    double t, T;  // days after today
  } spans[] = {{100, 280}, {400, 1400}, {30, 3000}, {1000, 1001}};
  for (const auto& m : models) {
    const ShortRateTree tree = tree_on_the_line(0, m.reversion, m.volatility, {50, 3400}, 1, 24);
    ASSERT_EQ(tree.status(), 0) << "a " << m.reversion;
    for (const auto& s : spans) {
      const double got = tree.tree_ln_a(kToday + s.t, kToday + s.T);
      const long double want =
          hull_white_ln_a(m.reversion, m.volatility, s.t / 365.0L, s.T / 365.0L);
      EXPECT_NEAR(got, static_cast<double>(want), 1e-12)
          << "a " << m.reversion << " sigma " << m.volatility << " t " << s.t << " T " << s.T;
      // The node curves form B beside ln A, sharing its exponential: tree_b's doubles.
      const ShortRateTree::NormalFactors f =
          tree.normal_factors(tree.normal_step(kToday + s.t), kToday + s.T);
      EXPECT_EQ(f.b, tree.tree_b(kToday + s.t, kToday + s.T))
          << "a " << m.reversion << " t " << s.t << " T " << s.T;
    }
  }
}

// Every node branches with probabilities in [0, 1] that sum to 1, and no top node carries
// the reset (p_up = 1, p_down = 0) that the branching keeps for probabilities out of range.
// The reset cannot be reached: the spacing of step i + 1 is sqrt(3 L_i) sigma_i, so the
// branch variance over the spacing squared is 1/3 and the probabilities are 1/6 + (eta^2 +
// eta)/2, 2/3 - eta^2, 1/6 + (eta^2 - eta)/2 (Hull and White 1994); at the nearest level
// |eta| <= 1/2 keeps each of them at 1/24 or more; the top node moves one level down only
// when that level's three probabilities were checked non-negative, and never below the node
// beneath it, whose nearest level is not above its own (the expected state rises with j,
// as 1 - aL > 0 is required of every step). The table reaches steps of very unequal length
// (a date one day out, the product grid's fillers), strong, negative and no reversion.
TEST(TreeBranching, EveryNodeHasProbabilitiesInRangeAndNoTopReset) {
  const struct {
    int model, grid_mode, steps;
    double reversion, volatility;
    std::vector<double> dates;
  } cases[] = {
      {0, 1, 10, 0.1, 0.01, {100, 730}},    {0, 0, 4, 0.1, 0.01, {1, 1500}},
      {1, 1, 20, 3.0, 0.2, {7, 60, 365}},   {0, 1, 13, -0.5, 0.02, {30, 200}},
      {1, 0, 2, 0.0, 0.005, {1, 10, 3000}}, {0, 1, 40, 2.0, 0.02, {1, 2, 400}},
  };
  for (const auto& c : cases) {
    const ShortRateTree tree =
        tree_on_the_line(c.model, c.reversion, c.volatility, c.dates, c.grid_mode, c.steps);
    ASSERT_EQ(tree.status(), 0) << "model " << c.model << " a " << c.reversion;
    for (int i = 0; i < tree.last_date_step(); ++i) {
      const int top = tree.node_count(i) - 1;
      for (int j = 0; j <= top; ++j) {
        const double up = tree.p_up(i, j);
        const double down = tree.p_down(i, j);
        const double middle = tree.p_middle(i, j);
        EXPECT_TRUE(up >= 0 && down >= 0 && middle >= 0 && up <= 1 && down <= 1 && middle <= 1)
            << "model " << c.model << " a " << c.reversion << " step " << i << " node " << j
            << ": p_up " << up << " p_middle " << middle << " p_down " << down;
      }
      EXPECT_FALSE(tree.p_up(i, top) == 1.0 && tree.p_down(i, top) == 0.0)
          << "top node of step " << i << " reset, model " << c.model << " a " << c.reversion;
    }
  }
}

}  // namespace

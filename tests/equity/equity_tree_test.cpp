// The binomial equity tree (EquityTree), its pricer equity_tree_option and the export
// ZQ_TreeEquityOpt.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "equity/black_scholes.h"
#include "equity/equity_tree.h"
#include "frame/status.h"
#include "host_array.hpp"
#include "zelt.h"

namespace zelt {
namespace {

using Dividends = std::vector<std::pair<double, double>>;  // (time in years, cash amount)

struct TreeCase {
  const char* name;
  double spot, strike, rate, exercise_start, maturity, dividend_yield;
  Dividends dividends;
  double volatility;
  int steps, american_flag, is_call, dividends_flag;
};

std::ostream& operator<<(std::ostream& os, const TreeCase& c) {
  os << c.name << ": S=" << c.spot << " K=" << c.strike << " r=" << c.rate
     << " start=" << c.exercise_start << " T=" << c.maturity << " q=" << c.dividend_yield
     << " sigma=" << c.volatility << " N=" << c.steps << " american=" << c.american_flag
     << " call=" << c.is_call << " dividends_flag=" << c.dividends_flag << " dividends={";
  for (const auto& d : c.dividends) os << "(" << d.first << ", " << d.second << ")";
  return os << "}";
}

PointList list_of(const Dividends& dividends) {
  PointList l;
  for (const auto& d : dividends) l.insert(d.first, d.second);
  return l;
}

EquityTreeGreeks price(const TreeCase& c) {
  return equity_tree_option(c.spot, c.strike, c.rate, c.exercise_start, c.maturity,
                            c.dividend_yield, list_of(c.dividends), c.volatility, c.steps,
                            c.american_flag, c.is_call, c.dividends_flag);
}

int build(EquityTree& tree, const TreeCase& c, int kept_steps) {
  return build_option_tree(tree, c.spot, c.strike, c.rate, c.exercise_start, c.maturity,
                           c.dividend_yield, list_of(c.dividends), c.volatility, c.steps,
                           c.american_flag, c.is_call, c.dividends_flag, kept_steps);
}

struct ExportResult {
  int status;
  double price, delta, gamma, theta;
};

constexpr double kUntouched = -12345.0;  // a result the export must leave as it is

ExportResult call_export(const TreeCase& c, SAFEARRAY** dividends) {
  ExportResult r{0, kUntouched, kUntouched, kUntouched, kUntouched};
  r.status = ZQ_TreeEquityOpt(c.spot, c.strike, c.rate, c.exercise_start, c.maturity,
                              c.dividend_yield, dividends, c.volatility, c.steps,
                              c.american_flag, c.is_call, c.dividends_flag, &r.price, &r.delta,
                              &r.gamma, &r.theta);
  return r;
}

ExportResult call_export(const TreeCase& c) {
  zelt_host::HostArray table = zelt_host::HostArray::table(c.dividends);
  return call_export(c, table.ref());
}

// A whole tree written straight from the construction of Cox, Ross and Rubinstein (1979)
// with escrowed dividends: one array per step, the power of u and the dividend sum formed
// afresh at every node, every dividend of the list tested at every step. It shares no code
// with EquityTree and is the reference the rolled-back tree must match to the bit.
struct FullTree {
  std::vector<std::vector<double>> stock, value, exercise;
  std::vector<std::vector<int>> exercised;
  double dt = 0;
  EquityTreeGreeks greeks{};

  explicit FullTree(const TreeCase& c) {
    const bool use = c.dividends_flag == 1;
    const PointList divs = list_of(c.dividends);
    double s = c.spot;
    if (use) {
      double pv = 0;
      for (const Point& d : divs) {
        if (d.x > 0 && d.x <= c.maturity) pv += d.y * std::exp(-(d.x * c.rate));
      }
      s = c.spot - pv;
    }
    const int n_steps = c.steps;
    dt = c.maturity / n_steps;
    const double u = std::exp(c.volatility * std::sqrt(dt));
    const double d = 1 / u;
    const double disc = std::exp(-c.rate * dt);
    const double g = std::exp((c.rate - c.dividend_yield) * dt);
    const double p = (g - d) / (u - d);
    const double q = 1 - p;
    stock.resize(n_steps + 1);
    value.resize(n_steps + 1);
    exercise.resize(n_steps + 1);
    exercised.resize(n_steps + 1);
    for (int k = n_steps; k >= 0; --k) {
      const double t = k * dt;
      double dk = 0;
      if (use) {
        for (const Point& div : divs) {
          if (t < div.x && div.x <= c.maturity) dk += div.y * std::exp(-c.rate * (div.x - t));
        }
      }
      for (int n = 0; n <= k; ++n) {
        const double st = s * std::pow(u, 2 * n - k) + dk;
        double ex = c.is_call == 1 ? st - c.strike : c.strike - st;
        if (ex < 0) ex = 0;
        double v = ex;
        int mark = ex > 0 ? 1 : 0;
        if (k < n_steps) {
          v = disc * (p * value[k + 1][n + 1] + q * value[k + 1][n]);
          mark = 0;
          if (c.american_flag == 1 && t >= c.exercise_start && ex > v) {
            v = ex;
            mark = 1;
          }
        }
        stock[k].push_back(st);
        value[k].push_back(v);
        exercise[k].push_back(ex);
        exercised[k].push_back(mark);
      }
    }
    if (n_steps >= 2) {
      const auto& V = value;
      const auto& S = stock;
      greeks.price = V[0][0];
      greeks.delta = (V[1][1] - V[1][0]) / (S[1][1] - S[1][0]);
      const double du = (V[2][2] - V[2][1]) / (S[2][2] - S[2][1]);
      const double dd = (V[2][1] - V[2][0]) / (S[2][1] - S[2][0]);
      greeks.gamma = 2 * (du - dd) / (S[2][2] - S[2][0]);
      greeks.theta = (V[2][1] - V[0][0]) / (2 * dt) * 0.0027397260273972603;
    }
  }
};

// Bit-for-bit equality that also holds for NaN results (p outside 0..1 can give them).
::testing::AssertionResult same_double(double expected, double got) {
  if (std::memcmp(&expected, &got, sizeof expected) == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "expected " << expected << ", got " << got;
}

// ---- Reference values -------------------------------------------------------------------
// Small trees worked through node by node, derived independently by a Python transcription
// of the node formulas (IEEE doubles, the same exp and pow); agreement to a few ulps.

struct HandCase {
  TreeCase c;
  double price, delta, gamma, theta;
};

TEST(EquityTreeReference, SmallTreesWorkedByHand) {
  const HandCase cases[] = {
      // Early exercise at the down node of step 1 (t = 0.5, stock 86.81).
      {{"american put, 2 steps", 100, 100, 0.05, 0.0, 1.0, 0.0, {}, 0.2, 2, 1, 0, 0},
       5.737654377069708, -0.4647034688926673, 0.03488829750195237, -0.015719601033067694},
      // Yield of 8 % and a cash dividend of 3 at t = 0.5; exercise allowed from t = 0.4, taken at
      // node (2, 2).
      {{"american call, 3 steps, dividend", 100, 95, 0.05, 0.4, 1.0, 0.08, {{0.5, 3.0}}, 0.3, 3, 1, 1, 1},
       11.571258424100863, 0.5625823203938878, 0.015587991958201177, -0.012190963035937205},
      {{"european put, 3 steps, yield", 50, 55, 0.03, 0.0, 0.75, 0.02, {}, 0.25, 3, 0, 0, 0},
       7.006238490687136, -0.63507518578554, 0.041774407622377045, -0.007562809120721824},
  };
  for (const HandCase& h : cases) {
    SCOPED_TRACE(::testing::Message() << h.c);
    const ExportResult r = call_export(h.c);
    ASSERT_EQ(r.status, kOk);
    EXPECT_NEAR(r.price, h.price, 4e-15 * std::fabs(h.price));
    EXPECT_NEAR(r.delta, h.delta, 4e-15 * std::fabs(h.delta));
    EXPECT_NEAR(r.gamma, h.gamma, 1e-13 * std::fabs(h.gamma));  // differences of differences
    EXPECT_NEAR(r.theta, h.theta, 1e-13 * std::fabs(h.theta));
  }
  // The exercise marks of the first two trees, step by step.
  EquityTree put;
  ASSERT_EQ(build(put, cases[0].c, 2), kOk);
  EXPECT_EQ(put.exercised_at(1, 0), 1);
  EXPECT_EQ(put.exercised_at(1, 1), 0);
  EXPECT_EQ(put.exercised_at(2, 0), 1);
  EXPECT_NEAR(put.value_at(1, 0), 13.18765546054152, 1e-13);
  EquityTree call;
  ASSERT_EQ(build(call, cases[1].c, 3), kOk);
  const int marks[4][4] = {{0}, {0, 0}, {0, 0, 1}, {0, 0, 1, 1}};
  for (int k = 0; k <= 3; ++k) {
    for (int n = 0; n <= k; ++n) EXPECT_EQ(call.exercised_at(k, n), marks[k][n]) << k << "," << n;
  }
}

// ---- The rolled-back tree against the whole tree, to the bit -----------------------------

TEST(EquityTreeIdentity, RolledBackEqualsWholeTreeBitForBit) {
  const Dividends two = {{0.25, 1.5}, {0.75, 2.0}};
  const Dividends edges = {{-0.5, 9.0}, {0.0, 9.0}, {0.4, 1.0}, {1.0, 2.5}, {1.5, 9.0}};
  const TreeCase cases[] = {
      {"american put", 100, 100, 0.05, 0.0, 1.0, 0.0, {}, 0.2, 7, 1, 0, 0},
      {"american put, start 0.5", 100, 110, 0.05, 0.5, 1.0, 0.01, {}, 0.25, 50, 1, 0, 0},
      {"american call, dividends", 100, 90, 0.04, 0.0, 1.0, 0.0, two, 0.3, 51, 1, 1, 1},
      {"american call, dividend edges", 80, 75, 0.06, 0.2, 1.0, 0.02, edges, 0.35, 201, 1, 1, 1},
      {"american put, dividend edges", 80, 85, 0.06, -1.0, 1.0, 0.02, edges, 0.35, 200, 1, 0, 1},
      {"european call, yield", 100, 100, 0.05, 0.0, 2.0, 0.03, {}, 0.2, 64, 0, 1, 0},
      {"european put, dividends ignored", 100, 95, 0.05, 0.0, 1.0, 0.0, two, 0.2, 33, 0, 0, 0},
      {"american, start past maturity", 100, 105, 0.05, 2.0, 1.0, 0.0, two, 0.2, 40, 1, 0, 1},
      {"two steps", 100, 100, 0.05, 0.0, 1.0, 0.0, two, 0.2, 2, 1, 0, 1},
      // p above 1 (a yield far below the rate at a low volatility): no validation, the tree
      // still rolls back the same way.
      {"p outside 0..1", 100, 100, 0.30, 0.0, 1.0, -0.5, {}, 0.05, 20, 1, 0, 0},
      {"negative rate", 100, 100, -0.02, 0.0, 1.0, 0.0, {}, 0.2, 30, 1, 1, 0},
  };
  for (const TreeCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c);
    const FullTree full(c);
    EquityTree whole;
    ASSERT_EQ(build(whole, c, c.steps), kOk);
    ASSERT_EQ(whole.kept_steps(), c.steps);
    for (int k = 0; k <= c.steps; ++k) {
      for (int n = 0; n <= k; ++n) {
        ASSERT_TRUE(same_double(full.stock[k][n], whole.stock_at(k, n))) << k << "," << n;
        ASSERT_TRUE(same_double(full.value[k][n], whole.value_at(k, n))) << k << "," << n;
        ASSERT_TRUE(same_double(full.exercise[k][n], whole.exercise_at(k, n))) << k << "," << n;
        ASSERT_EQ(full.exercised[k][n], whole.exercised_at(k, n)) << k << "," << n;
      }
    }
    // Keeping a few steps only: the kept nodes are the same.
    for (int kept : {0, 2, c.steps / 2}) {
      EquityTree part;
      ASSERT_EQ(build(part, c, kept), kOk);
      for (int k = 0; k <= part.kept_steps(); ++k) {
        for (int n = 0; n <= k; ++n) {
          ASSERT_TRUE(same_double(full.value[k][n], part.value_at(k, n))) << kept << ":" << k << "," << n;
          ASSERT_TRUE(same_double(full.stock[k][n], part.stock_at(k, n))) << kept << ":" << k << "," << n;
          ASSERT_EQ(full.exercised[k][n], part.exercised_at(k, n)) << kept << ":" << k << "," << n;
        }
      }
    }
    const ExportResult r = call_export(c);
    ASSERT_EQ(r.status, kOk);
    EXPECT_TRUE(same_double(full.greeks.price, r.price));
    EXPECT_TRUE(same_double(full.greeks.delta, r.delta));
    EXPECT_TRUE(same_double(full.greeks.gamma, r.gamma));
    EXPECT_TRUE(same_double(full.greeks.theta, r.theta));
  }
}

// ---- Convergence and identities ----------------------------------------------------------

double black_scholes_price(const TreeCase& c) {
  const PointList divs = c.dividends_flag == 1 ? list_of(c.dividends) : PointList{};
  return black_scholes(c.spot, c.strike, c.rate, c.maturity, c.dividend_yield, divs,
                       c.volatility, c.is_call).price;
}

TEST(EquityTreeConvergence, EuropeanTreeApproachesBlackScholesLikeOneOverN) {
  // The European tree converges to the closed form with an error bounded by C/N (Leisen and
  // Reimer, 1996); away from the money the coefficient oscillates with N, at the money it
  // settles, so that doubling N halves the error. The escrowed-dividend tree converges to
  // the closed form on the spot less the dividends.
  const TreeCase cases[] = {
      {"call at the money", 100, 100, 0.05, 0.0, 1.0, 0.0, {}, 0.2, 0, 0, 1, 0},
      {"put, yield", 100, 110, 0.03, 0.0, 0.5, 0.04, {}, 0.3, 0, 0, 0, 0},
      {"call, cash dividends", 100, 95, 0.05, 0.0, 1.0, 0.0, {{0.3, 2.0}, {0.8, 2.0}}, 0.25, 0, 0, 1, 1},
  };
  for (TreeCase c : cases) {
    SCOPED_TRACE(::testing::Message() << c);
    const double closed = black_scholes_price(c);
    for (int n : {100, 200, 400, 800, 1600}) {
      c.steps = n;
      const double err = std::fabs(price(c).price - closed);
      EXPECT_LT(err * n, 2.5) << "N=" << n << " error " << err;
    }
  }
  TreeCase atm = cases[0];
  double previous = 0;
  for (int n : {100, 200, 400, 800, 1600}) {
    atm.steps = n;
    const double err = std::fabs(price(atm).price - black_scholes_price(atm));
    if (n > 100) {
      EXPECT_NEAR(err / previous, 0.5, 0.01) << "N=" << n;
    }
    previous = err;
  }
}

TEST(EquityTreeIdentity, AmericanAtLeastEuropeanAndIntrinsic) {
  for (double strike : {80.0, 100.0, 120.0}) {
    for (double rate : {0.0, 0.05, 0.10}) {
      TreeCase c{"put", 100, strike, rate, 0.0, 1.0, 0.0, {{0.5, 3.0}}, 0.25, 120, 1, 0, 1};
      SCOPED_TRACE(::testing::Message() << c);
      const double american = price(c).price;
      c.american_flag = 0;
      const double european = price(c).price;
      EXPECT_GE(american, european);
      EXPECT_GE(american, std::max(strike - 100.0, 0.0));
    }
  }
  // Without dividends and with r >= 0 a call is never exercised early (Merton, 1973): the
  // American and European trees are the same to the bit.
  TreeCase call{"call", 100, 90, 0.05, 0.0, 1.0, 0.0, {}, 0.2, 150, 1, 1, 0};
  const EquityTreeGreeks american = price(call);
  call.american_flag = 0;
  const EquityTreeGreeks european = price(call);
  EXPECT_EQ(american.price, european.price);
  EXPECT_EQ(american.delta, european.delta);
}

TEST(EquityTreeIdentity, ExerciseStartPastMaturityIsEuropean) {
  TreeCase c{"put", 100, 110, 0.08, 1.5, 1.0, 0.0, {{0.5, 2.0}}, 0.2, 90, 1, 0, 1};
  const EquityTreeGreeks late = price(c);
  c.american_flag = 0;
  const EquityTreeGreeks european = price(c);
  EXPECT_EQ(late.price, european.price);
  EXPECT_EQ(late.delta, european.delta);
  EXPECT_EQ(late.gamma, european.gamma);
  EXPECT_EQ(late.theta, european.theta);
  c.american_flag = 2;  // only 1 sets a flag
  EXPECT_EQ(price(c).price, european.price);
}

// ---- Dividends ---------------------------------------------------------------------------

TEST(EquityTreeDividends, OnlyThoseAfterNowAndByMaturityCount) {
  const TreeCase base{"american call", 100, 95, 0.05, 0.0, 1.0, 0.01, {}, 0.3, 60, 1, 1, 1};
  const EquityTreeGreeks none = price(base);
  // At time 0 or before, or after maturity: the same tree as without dividends.
  for (const Dividends& outside : {Dividends{{0.0, 5.0}}, Dividends{{-0.25, 5.0}},
                                   Dividends{{1.0000001, 5.0}}, Dividends{{0.0, 5.0}, {2.0, 5.0}}}) {
    TreeCase c = base;
    c.dividends = outside;
    const EquityTreeGreeks g = price(c);
    EXPECT_EQ(g.price, none.price) << c;
    EXPECT_EQ(g.delta, none.delta) << c;
  }
  // Exactly at maturity: subtracted from the spot, and added back at the root.
  TreeCase at_t = base;
  at_t.dividends = {{1.0, 5.0}};
  EquityTree tree;
  ASSERT_EQ(build(tree, at_t, 2), kOk);
  const double pv = 5.0 * std::exp(-0.05);
  EXPECT_NEAR(tree.stock_at(0, 0), 100.0, 1e-13);
  EXPECT_EQ(tree.dividend_at(0), pv);
  EXPECT_LT(price(at_t).price, none.price);
  // The nodes recombine exactly: stock(2, 1) is spot' + D_2, with no trace of u d.
  EXPECT_EQ(tree.stock_at(2, 1), (100.0 - pv) + tree.dividend_at(2));
  // dividends_flag other than 1 ignores the schedule.
  at_t.dividends_flag = 0;
  EXPECT_EQ(price(at_t).price, none.price);
}

// ---- Exercise marks -----------------------------------------------------------------------

TEST(EquityTreeMarks, EuropeanMarksOnlyMaturityInTheMoneyAndTiesAreNotExercised) {
  TreeCase c{"put", 100, 100, 0.05, 0.0, 1.0, 0.0, {}, 0.2, 12, 0, 0, 0};
  EquityTree european;
  ASSERT_EQ(build(european, c, c.steps), kOk);
  for (int k = 0; k <= c.steps; ++k) {
    for (int n = 0; n <= k; ++n) {
      const int expected = k == c.steps && european.stock_at(k, n) < 100.0 ? 1 : 0;
      EXPECT_EQ(european.exercised_at(k, n), expected) << k << "," << n;
    }
  }
  // American from t = 0 on: near the top of the tree, exercise 0 ties with a continuation
  // of 0, and a tie is not exercised.
  c.american_flag = 1;
  c.exercise_start = -1.0;
  EquityTree american;
  ASSERT_EQ(build(american, c, c.steps), kOk);
  int ties = 0;
  for (int k = 0; k < c.steps; ++k) {
    for (int n = 0; n <= k; ++n) {
      if (american.value_at(k, n) != 0.0) continue;
      EXPECT_EQ(american.exercised_at(k, n), 0) << k << "," << n;  // exercise 0 = value 0
      ++ties;
    }
  }
  EXPECT_GT(ties, 0);
  // Deep in the money with exercise allowed at time 0: the root is exercised.
  c.strike = 200.0;
  EquityTree deep;
  ASSERT_EQ(build(deep, c, 2), kOk);
  EXPECT_EQ(deep.exercised_at(0, 0), 1);
  EXPECT_EQ(deep.value_at(0, 0), 200.0 - deep.stock_at(0, 0));
}

// ---- Step counts, failures and release ------------------------------------------------------

TEST(EquityTreeDomain, StepCountsOutsideTheBuiltRangeAreRefused) {
  TreeCase c{"put", 100, 100, 0.05, 0.0, 1.0, 0.0, {}, 0.2, 0, 1, 0, 0};
  for (int steps : {INT_MIN, -1, 0, 1, kEquityTreeMaxSteps + 1, INT_MAX}) {
    c.steps = steps;
    const ExportResult r = call_export(c);
    EXPECT_EQ(r.status, kOutOfDomain) << steps;
    EXPECT_EQ(r.price, kUntouched) << steps;
    EXPECT_EQ(r.delta, kUntouched) << steps;
    EXPECT_EQ(r.gamma, kUntouched) << steps;
    EXPECT_EQ(r.theta, kUntouched) << steps;
  }
  EquityTree tree;
  for (int steps : {INT_MIN, 0, kEquityTreeMaxSteps + 1, INT_MAX}) {
    c.steps = steps;
    EXPECT_EQ(build(tree, c, 2), kOutOfDomain) << steps;
    EXPECT_EQ(tree.kept_steps(), 0);
  }
  // One step builds (the display needs no more).
  c.steps = 1;
  ASSERT_EQ(build(tree, c, 5), kOk);
  EXPECT_EQ(tree.kept_steps(), 1);
  EXPECT_EQ(tree.dt(), 1.0);
  tree.release();
  EXPECT_EQ(tree.steps(), 0);
  EXPECT_EQ(tree.status(), 0);
  EXPECT_EQ(tree.dt(), 0.0);
  EXPECT_EQ(tree.up(), 0.0);
  EXPECT_EQ(tree.prob_up(), 0.0);
}

TEST(EquityTreeDomain, PriceThatIsNotFiniteIsOutOfDomainWithResultsUntouched) {
  // Zero volatility: u = d = 1, so p is 0/0 and the price NaN; a NaN maturity likewise.
  // Neither is a price: -9, results as the caller left them.
  TreeCase c{"put", 100, 100, 0.05, 0.0, 1.0, 0.0, {}, 0.0, 10, 1, 0, 0};
  for (int k = 0; k < 2; ++k) {
    if (k == 1) {
      c.volatility = 0.2;
      c.maturity = std::numeric_limits<double>::quiet_NaN();
    }
    const ExportResult r = call_export(c);
    EXPECT_EQ(r.status, kOutOfDomain) << "case " << k;
    for (double v : {r.price, r.delta, r.gamma, r.theta}) {
      EXPECT_EQ(v, kUntouched) << "case " << k;
    }
  }
}

TEST(EquityTreeExport, ReaderFailuresLeaveResultsUntouchedWhateverDividendsFlag) {
  const TreeCase c{"put", 100, 100, 0.05, 0.0, 1.0, 0.0, {}, 0.2, 10, 1, 0, 0};  // flag 0
  SAFEARRAY** no_reference = nullptr;
  SAFEARRAY* no_array = nullptr;
  zelt_host::HostArray one_dimensional({{2, 0}});
  zelt_host::HostArray columns_from_one({{2, 0}, {2, 1}});  // column 0 does not exist
  const struct {
    const char* name;
    SAFEARRAY** ref;
    int status;
  } cases[] = {
      {"no reference", no_reference, kNoArray},
      {"no array", &no_array, kNoArray},
      {"one dimension", one_dimensional.ref(), kNotTwoDimensional},
      {"columns from 1", columns_from_one.ref(), kBadElement},
  };
  for (const auto& a : cases) {
    const ExportResult r = call_export(c, a.ref);
    EXPECT_EQ(r.status, a.status) << a.name;
    EXPECT_EQ(r.price, kUntouched) << a.name;
    EXPECT_EQ(r.delta, kUntouched) << a.name;
    EXPECT_EQ(r.gamma, kUntouched) << a.name;
    EXPECT_EQ(r.theta, kUntouched) << a.name;
  }
  // An empty table is a valid schedule.
  zelt_host::HostArray empty = zelt_host::HostArray::grid(0, 2);
  EXPECT_EQ(call_export(c, empty.ref()).status, kOk);
  // A null result pointer is refused before anything is read.
  double out = kUntouched;
  EXPECT_EQ(ZQ_TreeEquityOpt(100, 100, 0.05, 0, 1, 0, empty.ref(), 0.2, 10, 1, 0, 0, &out, &out,
                             nullptr, &out),
            kOutOfDomain);
  EXPECT_EQ(out, kUntouched);
}

}  // namespace
}  // namespace zelt

// Negative reversions: why the tree's products refuse them (the node curves stop repricing
// the zero curve) and what the exports then give; the rate deltas, which read only the first
// step's spacing, price any reversion.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "frame/calendar.h"
#include "frame/point_list.h"
#include "frame/status.h"
#include "host_array.hpp"
#include "rates/rates_test_support.h"
#include "tree/short_rate_tree.h"
#include "zelt.h"

namespace zelt {
namespace {

using zelt_test::kRisingCurve;

// Identity: at the expiry step of a fitted tree, the sum over the nodes of the Arrow-Debreu
// price (forwarded from the root with the tree's branches and discounts) times the node's
// zero-bond price to T (the normal model's closed-form node curve) is the zero curve's
// discount factor to T. It holds to a few 1e-6 (the fit's 1e-7 and the lattice's
// discretization at 25 steps a year) for every reversion from 0 up, and is lost as the
// reversion falls below 0: B(t, T) = (exp(|a| (T - t)) - 1) / |a| spreads the node prices
// until their mean lies in tails the lattice does not reach.
double worst_curve_repricing(double reversion) {
  const double today = to_day_number(5, 1, 2027);
  PointList curve;
  for (const auto& [years, rate] : kRisingCurve) curve.insert(today + 365 * years, rate);
  PointList a, sigma, dates, table;
  a.insert(today, reversion);
  sigma.insert(today, 0.01);
  dates.insert(today + 365, 0.0);  // a one-year expiry
  table.insert(0.01, 0.01);
  const ShortRateTree tree(0, 25, today, today + 5 * 365, dates, curve, a, sigma, table,
                           kProductGrid);
  EXPECT_EQ(tree.status(), kOk) << "reversion " << reversion;
  if (tree.status() != kOk) return std::numeric_limits<double>::quiet_NaN();
  const int last = tree.last_date_step();
  std::vector<double> q(1, 1.0);
  for (int i = 0; i < last; ++i) {
    std::vector<double> next(static_cast<size_t>(tree.node_count(i + 1)), 0.0);
    for (int j = 0; j < tree.node_count(i); ++j) {
      const double w = tree.discount(i, j) * q[static_cast<size_t>(j)];
      const size_t k = static_cast<size_t>(tree.target(i, j));
      next[k + 1] += tree.p_up(i, j) * w;
      next[k] += tree.p_middle(i, j) * w;
      next[k - 1] += tree.p_down(i, j) * w;
    }
    q = next;
  }
  double worst = 0;
  for (const double years : {2.0, 3.0, 5.0}) {
    const double days = today + 365 * years - tree.time(last);
    double sum = 0;
    for (int j = 0; j < tree.node_count(last); ++j) {
      sum += q[static_cast<size_t>(j)] * std::exp(-tree.term_rate(last, j, days) * days / 365);
    }
    const double want = std::exp(-curve.interpolate(today + 365 * years) * years);
    worst = std::fmax(worst, std::fabs(sum / want - 1));
  }
  return worst;
}

TEST(TreeReversion, NodeCurvesRepriceTheZeroCurveOnlyFromReversionZeroUp) {
  const struct {
    double reversion;
    double at_most;  // relative error
    double at_least;
  } cases[] = {
      {0.0, 1e-5, 0},
      {0.1, 1e-5, 0},
      {0.5, 1e-5, 0},
      {2.0, 1e-5, 0},
      {-0.5, 1e-2, 1e-4},  // already 100 times the error of any reversion from 0
                           // up
      {-1.0, 1, 1e-2},
      {-1.5, 1, 0.5},
  };
  for (const auto& c : cases) {
    const double e = worst_curve_repricing(c.reversion);
    EXPECT_LE(e, c.at_most) << "reversion " << c.reversion;
    EXPECT_GE(e, c.at_least) << "reversion " << c.reversion;
  }
}

// The exports: a finite negative reversion is -9 with price 0.0 (the display's grids left as
// the host had them), where swap options priced 25.27 at -1 and 0 at -2; 0 itself prices; a
// NaN reversion is still the tree's -1. The rate deltas give the reversion 0.1's gap.
TEST(TreeReversion, ProductsRefuseANegativeReversionAndTheDeltasDoNot) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double reversion;
    int status;
  } cases[] = {{-1e-6, kOutOfDomain},  {-0.1, kOutOfDomain}, {-2.0, kOutOfDomain},
               {-1e300, kOutOfDomain}, {0.0, kOk},           {kNaN, kTreeNotBuilt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "reversion " << c.reversion);
    zelt_host::HostArray curve = zelt_test::host_curve(kRisingCurve);
    double price = -1;
    EXPECT_EQ(ZQ_TreeBondOption(5.5, 0.05, 100, 2, 1, 99, 1, 0, 0, curve.ref(), 0.01, c.reversion,
                                20, 0, &price),
              c.status);
    EXPECT_EQ(price != 0.0, c.status == kOk) << "bond option " << price;
    price = -1;
    EXPECT_EQ(
        ZQ_TreeSwapOption(1, 5, 0.05, 100, 2, 1, curve.ref(), 0.01, c.reversion, 25, 0, &price),
        c.status);
    EXPECT_EQ(price != 0.0, c.status == kOk) << "swap option " << price;
    price = -1;
    EXPECT_EQ(ZQ_TreeCap(0.25, 5, 0.05, 100, 4, 1, curve.ref(), 0.01, c.reversion, 50, 0, &price),
              c.status);
    EXPECT_EQ(price != 0.0, c.status == kOk) << "cap " << price;
    zelt_host::HostArray nodes = zelt_host::HostArray::grid(121, 4);
    zelt_host::HostArray steps = zelt_host::HostArray::grid(11, 3);
    zelt_host::HostArray branches = zelt_host::HostArray::grid(21, 3);
    nodes.put(0, 0, -777);
    EXPECT_EQ(ZQ_TreeBondDisplay(6, 0.05, 100, 2, 1, 98, 1, 0, 0, curve.ref(), 0.01, c.reversion,
                                 10, 0, nodes.ref(), steps.ref(), branches.ref()),
              c.status);
    EXPECT_EQ(nodes.at(0, 0) == -777, c.status != kOk) << "display " << nodes.at(0, 0);
  }
  for (const double reversion : {-0.1, -1.0}) {
    zelt_host::HostArray curve = zelt_test::host_curve(kRisingCurve);
    double delta = -1, reference = -2;
    EXPECT_EQ(ZQ_BondTreeRateDelta(6, 1, curve.ref(), 0.01, reversion, 20, 0, &delta), kOk);
    EXPECT_EQ(ZQ_BondTreeRateDelta(6, 1, curve.ref(), 0.01, 0.1, 20, 0, &reference), kOk);
    EXPECT_EQ(delta, reference) << "bond tree rate delta at " << reversion;
    EXPECT_EQ(ZQ_CapTreeRateDelta(0.5, 4, 4, curve.ref(), 0.01, reversion, 50, 0, &delta), kOk);
    EXPECT_EQ(ZQ_CapTreeRateDelta(0.5, 4, 4, curve.ref(), 0.01, 0.1, 50, 0, &reference), kOk);
    EXPECT_EQ(delta, reference) << "cap tree rate delta at " << reversion;
  }
}

}  // namespace
}  // namespace zelt

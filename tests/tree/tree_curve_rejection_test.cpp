// A zero curve with no usable point (none at all, or every time NaN, which the reader
// drops) makes no tree: the tree products refuse it with -1 and price 0.0, before the
// schedule's days would be seeded into it at rate 0 (which priced a flat zero curve).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "frame/display_grid.h"
#include "frame/status.h"
#include "rates/rates_test_support.h"
#include "tree/tree_bond_display.h"
#include "tree/tree_bond_option.h"
#include "tree/tree_cap.h"
#include "tree/tree_swap_option.h"
#include "zelt.h"

namespace {

using zelt_host::HostArray;

// Two tests send the four tree products a curve without a usable point, at two levels. The first
// calls the pricing functions through a table of lambdas and passes an empty point list, which it
// can inspect afterwards. The second goes through the exports with host arrays, so the reader runs
// first. Volatility and step counts stay positive throughout, because a zero in either gives
// kBadBounds too and would hide the curve's part in the status.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const int kToday = zelt::to_day_number(15, 3, 2024);

TEST(TreeCurveRejection, PricingEntriesRefuseACurveWithNoPoint) {
  struct Row {
    const char* product;
    // The lambdas capture nothing, so they convert to this plain function pointer; the non-const
    // reference lets the test see what a call did to the curve.
    zelt::RatePrice (*price)(zelt::PointList& curve);
  };
  const Row rows[] = {
      {"bond option",
       [](zelt::PointList& c) {
         return zelt::tree_bond_option_price(kToday, 6.0, 0.05, 100.0, 2, 1.0, 99.0, true, false,
                                             false, c, 0.01, 0.1, 20, 0);
       }},
      {"swap option",
       [](zelt::PointList& c) {
         return zelt::tree_swap_option_price(kToday, 1.0, 6.0, 0.045, 100.0, 2, true, 0.01, 0.1, 12,
                                             0, c);
       }},
      {"cap",
       [](zelt::PointList& c) {
         return zelt::tree_cap_price(kToday, 0.25, 3.0, 0.04, 100.0, 4, false, 0.01, 0.1, 20, 0, c);
       }},
      {"display",
       [](zelt::PointList& c) {
         // The row counts fit 10 steps widening by one node on each side: 11 steps, 2*10 + 1 = 21
         // branches, and 1 + 3 + ... + 21 = 121 nodes.
         HostArray nodes = HostArray::grid(121, 4), steps = HostArray::grid(11, 3),
                   branches = HostArray::grid(21, 3);
         zelt::HostGrids<3> grids(nodes.ref(), steps.ref(), branches.ref());
         // The display returns a status alone, so the 0.0 is filled in here and the value check
         // below tells nothing for this row.
         return zelt::RatePrice{
             zelt::tree_bond_display(kToday, 6.0, 0.05, 100.0, 2, 1.0, 99.0, true, false, false, c,
                                     0.01, 0.1, 10, 0, grids),
             0.0};
       }},
  };
  for (const Row& r : rows) {
    zelt::PointList empty;
    const zelt::RatePrice p = r.price(empty);
    EXPECT_EQ(p.status, zelt::kBadBounds) << r.product;
    EXPECT_EQ(p.value, 0.0) << r.product;
    EXPECT_TRUE(empty.empty()) << r.product << ": the curve was seeded";
  }
}

TEST(TreeCurveRejection, ExportsRefuseACurveWhoseTimesAreAllNaN) {
  auto nan_curve = [] { return zelt_test::host_curve({{kNaN, 0.03}, {kNaN, 0.04}}); };
  // Starting from -1.0 shows that the export itself writes the 0.0; each call needs the reset,
  // since the one before leaves 0.0 behind.
  double price = -1.0;
  HostArray c1 = nan_curve();
  EXPECT_EQ(ZQ_TreeBondOption(6.0, 0.05, 100.0, 2, 1.0, 99.0, 1, 0, 0, c1.ref(), 0.01, 0.1, 20, 0,
                              &price),
            zelt::kBadBounds);
  EXPECT_EQ(price, 0.0);
  price = -1.0;
  HostArray c2 = nan_curve();
  EXPECT_EQ(ZQ_TreeSwapOption(1.0, 6.0, 0.045, 100.0, 2, 1, c2.ref(), 0.01, 0.1, 12, 0, &price),
            zelt::kBadBounds);
  EXPECT_EQ(price, 0.0);
  price = -1.0;
  HostArray c3 = nan_curve();
  EXPECT_EQ(ZQ_TreeCap(0.25, 3.0, 0.04, 100.0, 4, 1, c3.ref(), 0.01, 0.1, 20, 0, &price),
            zelt::kBadBounds);
  EXPECT_EQ(price, 0.0);
  HostArray c4 = nan_curve();
  HostArray nodes = HostArray::grid(121, 4), steps = HostArray::grid(11, 3),
            branches = HostArray::grid(21, 3);
  EXPECT_EQ(ZQ_TreeBondDisplay(6.0, 0.05, 100.0, 2, 1.0, 99.0, 1, 0, 0, c4.ref(), 0.01, 0.1, 10, 0,
                               nodes.ref(), steps.ref(), branches.ref()),
            zelt::kBadBounds);
}

}  // namespace

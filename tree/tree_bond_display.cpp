/*
 * Values a bond option on a small short-rate tree and copies the tree into three caller grids. The
 * entry point caps the step count and hands the pricing call a callback with its context; pricing
 * runs the backward induction and calls back only if that succeeded. The callback opens the grids,
 * then writes step and node rows together and the branch rows last. Its status becomes the result,
 * and the price itself is dropped.
 */
#include "tree/tree_bond_display.h"

#include <cstdint>

#include "frame/constants.h"
#include "frame/status.h"
#include "rates/bond_schedule.h"
#include "tree/short_rate_tree.h"
#include "tree/tree_bond_option.h"
#include "tree/tree_walker.h"

namespace zelt {

namespace {

// With three slots the induction values the bond at every node, not only where exercise is
// possible; slots 0 to 2 become node columns 0 to 2.
constexpr int kValueSlots = 3;  // option value, bond value, exercise mark

struct DisplayGrids {
  int today;
  GridWriter* grids;
};

// Checks the grids and copies the valued tree into them.
int write_display(void* context, const BondSchedule& schedule, const TreeWalker& walker) {
  const ShortRateTree& tree = walker.tree();
  const DisplayGrids& g = *static_cast<const DisplayGrids*>(context);
  GridWriter& grids = *g.grids;
  // The branch grid is checked for presence and shape too, after the other two.
  const GridShape shapes[3] = {
      {kBondNodeGridSpan, true}, {kBondStepGridSpan, true}, {kBondBranchGridSpan, true}};
  // Must precede the first put: a grid fault then returns with no cell written. The shapes follow
  // the grid indices used below.
  const int status = grids.open(shapes);
  if (status != kOk) return status;
  constexpr size_t nodes = kBondNodeGrid;
  constexpr size_t steps = kBondStepGrid;
  constexpr size_t branches = kBondBranchGrid;

  const double now = static_cast<double>(g.today);
  const int last = tree.last_date_step();
  int64_t row = 0;  // node rows run on across the steps
  for (int i = 0; i <= last; ++i) {
    const double t = tree.time(i);
    const int count = tree.node_count(i);
    if (grids.put(steps, i, 0, (t - now) * kOneOverDays) != kOk ||
        grids.put(steps, i, 1, schedule.accrued_interest(t)) != kOk ||
        grids.put(steps, i, 2, static_cast<double>(count)) != kOk) {
      return kGridWrite;
    }
    // With 1 and 3 nodes in steps 0 and 1, step 2 starts at row 4.
    for (int j = 0; j < count; ++j, ++row) {
      if (grids.put(nodes, row, 0, walker.kept_value(i, j, 0)) != kOk ||
          grids.put(nodes, row, 1, walker.kept_value(i, j, 1)) != kOk ||
          grids.put(nodes, row, 2, walker.kept_value(i, j, 2)) != kOk ||
          grids.put(nodes, row, 3, tree.rate(i, j)) != kOk) {
        return kGridWrite;
      }
    }
  }
  // The step before the expiry; a tree whose expiry is step 0 has none.
  const int b = last - 1;
  // b >= 0 is tested first, so node_count is not asked for step -1.
  for (int j = 0; b >= 0 && j < tree.node_count(b); ++j) {
    if (grids.put(branches, j, 0, tree.p_up(b, j)) != kOk ||
        grids.put(branches, j, 1, tree.p_middle(b, j)) != kOk ||
        grids.put(branches, j, 2, tree.p_down(b, j)) != kOk) {
      return kGridWrite;
    }
  }
  return kOk;
}

}  // namespace

int tree_bond_display(int today, double bond_maturity, double coupon_rate, double principal,
                      int frequency, double option_maturity, double strike, bool call,
                      bool american, bool clean_strike, PointList& curve, double volatility,
                      double reversion, int steps, int model, GridWriter& grids) noexcept {
  // Lives on this stack frame; the callback runs before the pricing call returns, so the pointer
  // stays valid.
  DisplayGrids display{today, &grids};
  // Caps only from above: 50 becomes 10, 4 stays 4, and zero or a negative count passes through
  // unchanged.
  const int display_steps = steps < kBondDisplayMaxSteps ? steps : kBondDisplayMaxSteps;
  return tree_bond_option_price(today, bond_maturity, coupon_rate, principal, frequency,
                                option_maturity, strike, call, american, clean_strike, curve,
                                volatility, reversion, display_steps, model, kValueSlots,
                                BondOptionTreeReader{write_display, &display})
      .status;
}

}  // namespace zelt

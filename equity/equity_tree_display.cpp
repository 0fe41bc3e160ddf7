#include "equity/equity_tree_display.h"

#include <algorithm>
#include <cstdint>

#include "equity/equity_tree.h"
#include "frame/status.h"

namespace zelt {

namespace {

constexpr int64_t kFirstTimeRow = 2;  // rows 0 and 1 of the time grid are not written

// The last step whose first node row, k(k+1)/2, is at most last_row (-1 when row 0 is
// beyond it), looked for no further than steps.
int last_step_starting_by(int64_t last_row, int steps) noexcept {
  int k = -1;
  while (k < steps && int64_t{k + 1} * (k + 2) / 2 <= last_row) ++k;
  return k;
}

}  // namespace

int equity_tree_display(double spot, double strike, double rate, double exercise_start,
                        double maturity, double dividend_yield, const PointList& dividends,
                        double volatility, int steps, int american_flag, int is_call,
                        int dividends_flag, GridWriter& grids) {
  if (steps < 1 || steps > kEquityTreeMaxSteps) return kOutOfDomain;
  const GridShape shapes[3] = {
      {kEquityNodeGridSpan, true}, {kEquityTimeGridSpan, true}, {kEquityParameterGridSpan, false}};
  int status = grids.open(shapes);
  if (status != kOk) return status;
  constexpr size_t nodes = kEquityNodeGrid;
  constexpr size_t times = kEquityTimeGrid;
  constexpr size_t parameters = kEquityParameterGrid;

  // The cells are written in one run that stops at the first failed write, and a row
  // outside a grid's bounds fails. So the nodes of the steps after `reach` can never be
  // written: their time row or their first node row lies beyond an unbroken run of rows.
  const int64_t last_time_step = grids.last_row_from(times, kFirstTimeRow) - kFirstTimeRow;
  const int last_node_step = last_step_starting_by(grids.last_row_from(nodes, 0), steps);
  const int reach = static_cast<int>(std::min<int64_t>({steps, last_time_step, last_node_step}));

  EquityTree tree;
  status = build_option_tree(tree, spot, strike, rate, exercise_start, maturity, dividend_yield,
                             dividends, volatility, steps, american_flag, is_call, dividends_flag,
                             std::max(reach, 0));
  if (status != kOk) return status;
  // A root value that is not finite is no price (a maturity of 0 gives 0/0 for p): -9 as
  // from equity_tree_option, with no cell written.
  if (price_status(tree.value_at(0, 0)) != kOk) return kOutOfDomain;

  for (int k = 0; k <= steps; ++k) {
    if (grids.put(times, k + kFirstTimeRow, 0, step_time(k, tree.dt())) != kOk) return kGridWrite;
    // Past `reach` with the time written, the step's first node row lies beyond the node
    // grid's last row, and writing it fails.
    if (k > tree.kept_steps()) return kGridWrite;
    const int64_t first_row = int64_t{k} * (k + 1) / 2;
    for (int n = 0; n <= k; ++n) {
      const int64_t row = first_row + n;
      if (grids.put(nodes, row, 0, tree.value_at(k, n)) != kOk ||
          grids.put(nodes, row, 1, tree.stock_at(k, n)) != kOk ||
          grids.put(nodes, row, 2, tree.exercised_at(k, n) == 1 ? 1.0 : 0.0) != kOk) {
        return kGridWrite;
      }
    }
  }
  const double parameter[6] = {tree.dt(),      tree.discount(), tree.growth(),
                               tree.prob_up(), tree.up(),       tree.down()};
  for (int row = 0; row < 6; ++row) {
    if (grids.put(parameters, row, 0, parameter[row]) != kOk) return kGridWrite;
  }
  return kOk;
}

}  // namespace zelt

/*
 * Turns the flat grids of a display call back into trees, step by step from the root. Both readers
 * fetch their grids by name and return an empty view when one is missing or has no cells. The
 * equity reader works out where a step's nodes begin, the short-rate reader counts them off, and
 * both stop at the first unwritten step or when the node grid would run out.
 */
#include "display.h"

#include <cmath>

namespace zelt_cli {
namespace {

const Grid* grid(const Outcome& o, const char* name) {
  for (const Grid& g : o.grids) {
    if (g.name == name && !g.cells.empty()) return &g;
  }
  return nullptr;
}

}  // namespace

EquityTreeView read_equity_tree(const Outcome& o) {
  EquityTreeView v;
  const Grid* nodes = grid(o, "node_grid");
  const Grid* times = grid(o, "time_grid");
  const Grid* params = grid(o, "parameter_grid");
  if (nodes == nullptr || times == nullptr || params == nullptr) return v;
  // Step k's time is on row k + 2; the tree ends at the first row not written.
  for (int32_t row = 2; row < times->rows && !std::isnan(times->at(row, 0)); ++row) {
    const int32_t k = row - 2;
    // Step k has k + 1 nodes, so the steps before it fill k(k + 1)/2 rows: step 3 starts at row 6
    // and ends at row 9.
    const int64_t first = int64_t{k} * (k + 1) / 2;
    if (first + k >= nodes->rows) break;
    v.times.push_back(times->at(row, 0));
    std::vector<EquityNode> step;
    for (int32_t n = 0; n <= k; ++n) {
      const int32_t r = static_cast<int32_t>(first + n);
      step.push_back(EquityNode{nodes->at(r, 0), nodes->at(r, 1), nodes->at(r, 2) == 1.0});
    }
    v.nodes.push_back(std::move(step));
  }
  v.dt = params->at(0, 0);
  v.discount = params->at(1, 0);
  v.growth = params->at(2, 0);
  v.prob_up = params->at(3, 0);
  v.up = params->at(4, 0);
  v.down = params->at(5, 0);
  return v;
}

ShortRateTreeView read_short_rate_tree(const Outcome& o) {
  ShortRateTreeView v;
  const Grid* nodes = grid(o, "node_grid");
  const Grid* steps = grid(o, "step_grid");
  const Grid* branches = grid(o, "branch_grid");
  if (nodes == nullptr || steps == nullptr || branches == nullptr) return v;
  int32_t row = 0;
  for (int32_t i = 0; i < steps->rows && !std::isnan(steps->at(i, 2)); ++i) {
    const double count = steps->at(i, 2);
    // A count below 1, or larger than the rows left, ends the walk, so no node is read past the
    // grid's last row.
    if (!(count >= 1) || row + count > nodes->rows) break;
    RateStep s;
    s.time = steps->at(i, 0);
    s.accrued = steps->at(i, 1);
    for (int32_t j = 0; j < static_cast<int32_t>(count); ++j, ++row) {
      s.nodes.push_back(RateNode{nodes->at(row, 0), nodes->at(row, 1), nodes->at(row, 2), nodes->at(row, 3)});
    }
    v.steps.push_back(std::move(s));
  }
  for (int32_t j = 0; j < branches->rows && !std::isnan(branches->at(j, 0)); ++j) {
    v.branches.push_back({branches->at(j, 0), branches->at(j, 1), branches->at(j, 2)});
  }
  return v;
}

double display_price(const Outcome& o) {
  const Grid* nodes = grid(o, "node_grid");
  return nodes == nullptr ? std::nan("") : nodes->at(0, 0);
}

}  // namespace zelt_cli

// The display exports' grids read back as trees: the equity tree of ZQ_EquityTreeDisplay and
// the short-rate tree of ZQ_TreeBondDisplay.
#pragma once

#include <array>
#include <vector>

#include "invocation.h"

namespace zelt_cli {

struct EquityNode {
  double value = 0;  // option value
  double stock = 0;  // asset price, dividends to come included
  bool exercised = false;
};

struct EquityTreeView {
  std::vector<double> times;                   // time of step k in years
  std::vector<std::vector<EquityNode>> nodes;  // nodes[k][n], n up-moves
  double dt = 0, discount = 0, growth = 0, prob_up = 0, up = 0, down = 0;
};

struct RateNode {
  double value = 0;       // option value
  double bond_price = 0;  // dirty price of the bond's remaining payments
  double exercise = 0;    // 1 where exercising beats continuing and 0, else -1
  double rate = 0;        // short rate per year
};

struct RateStep {
  double time = 0;              // years from today
  double accrued = 0;           // the bond's accrued interest
  std::vector<RateNode> nodes;  // lowest rate first
};

struct ShortRateTreeView {
  std::vector<RateStep> steps;
  std::vector<std::array<double, 3>> branches;  // up, middle, down of the step before expiry
};

// Read back from a successful call's grids: the rows the export wrote (unwritten cells are NaN).
EquityTreeView read_equity_tree(const Outcome& outcome);
ShortRateTreeView read_short_rate_tree(const Outcome& outcome);

// The option's price, row 0 of the node grid.
double display_price(const Outcome& outcome);

}  // namespace zelt_cli

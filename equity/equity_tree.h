// European and American options on a recombining binomial tree of Cox, Ross and Rubinstein
// (1979): u = exp(sigma sqrt(dt)), d = 1/u, p = (exp((r - q) dt) - d)/(u - d). Cash
// dividends follow the escrowed-dividend model (Hull, Options, Futures and Other
// Derivatives, ch. 21): the tree moves spot' = spot less the dividends' present value, and
// every node adds back the present value D_k of the dividends still to come, so
// stock(k, n) = spot' u^(2n - k) + D_k. Early exercise is allowed from a given time on.
//
// Times are year fractions from now, rates and yields continuously compounded per year,
// theta per calendar day.
#pragma once

#include <cstddef>
#include <vector>

#include "frame/point_list.h"

namespace zelt {

// The largest step count a tree is built with. Building costs about N^2/2 node updates (a
// few seconds at this count) and memory linear in N when only the first steps are kept,
// so no call can run for minutes or exhaust memory.
constexpr int kEquityTreeMaxSteps = 100000;

struct EquityTreeNode {
  double stock;             // asset price at the node, dividends to come included
  double value;             // option value at the node
  double exercise;          // immediate exercise value, never negative
  unsigned char exercised;  // 1 when exercised here; at maturity: finishes in the money
};

// One tree, built once and read many times. Only the nodes of steps 0..kept_steps() are
// stored: the steps above them are rolled back on one row of values, with results
// identical to the bit to those of a tree that stores every step.
class EquityTree {
 public:
  // Builds the tree of `steps` steps from spot_less_dividends (spot' above). dividends
  // holds (time in years, cash amount) and is only read. Status: 0; -1 (kBadBounds) when
  // memory for the tree is short, the tree then being empty; -9 (kOutOfDomain) for steps
  // outside 1..kEquityTreeMaxSteps. kept_steps is brought into 0..steps.
  // Numeric inputs are not validated: p may fall outside 0..1, and zero or negative
  // maturities or volatilities give infinities or NaN in the nodes.
  int build(double spot_less_dividends, double strike, double rate, double exercise_start,
            double maturity, double dividend_yield, const PointList& dividends, double volatility,
            int steps, bool american, bool call, bool use_dividends,
            int kept_steps = kEquityTreeMaxSteps);
  // Frees the nodes and zeroes the parameters, the step count and the status.
  void release() noexcept;

  // The nodes of the kept steps, 0 <= n <= k <= kept_steps(); indices are not tested.
  double stock_at(int k, int n) const noexcept { return node(k, n).stock; }
  double value_at(int k, int n) const noexcept { return node(k, n).value; }
  double exercise_at(int k, int n) const noexcept { return node(k, n).exercise; }
  unsigned char exercised_at(int k, int n) const noexcept { return node(k, n).exercised; }
  // D_k, the present value at t_k = k dt of the dividends in (t_k, maturity]; k <= kept_steps().
  double dividend_at(int k) const noexcept { return dividends_[static_cast<size_t>(k)]; }

  int steps() const noexcept { return steps_; }
  int kept_steps() const noexcept { return kept_; }
  int status() const noexcept { return status_; }
  double dt() const noexcept { return dt_; }                // step length in years
  double up() const noexcept { return up_; }                // u
  double down() const noexcept { return down_; }            // d = 1/u
  double discount() const noexcept { return discount_; }    // exp(-rate dt)
  double growth() const noexcept { return growth_; }        // exp((rate - yield) dt)
  double prob_up() const noexcept { return prob_up_; }      // p
  double prob_down() const noexcept { return prob_down_; }  // 1 - p

 private:
  const EquityTreeNode& node(int k, int n) const noexcept {
    return nodes_[static_cast<size_t>(k) * static_cast<size_t>(k + 1) / 2 + static_cast<size_t>(n)];
  }

  int steps_ = 0;
  int kept_ = 0;
  int status_ = 0;
  double dt_ = 0;
  double up_ = 0;
  double down_ = 0;
  double discount_ = 0;
  double growth_ = 0;
  double prob_up_ = 0;
  double prob_down_ = 0;
  std::vector<EquityTreeNode> nodes_;  // steps 0..kept_, step k from row k(k+1)/2 on
  std::vector<double> dividends_;      // D_k of steps 0..kept_
};

// The time of step k, k dt, as the tree and its display both form it.
inline double step_time(int k, double dt) noexcept { return static_cast<double>(k) * dt; }

// Builds `tree` from the arguments of the tree exports: a flag is set only when it
// equals 1, and with dividends_flag = 1 the spot is first reduced by
// dividend_present_value(dividends, rate, maturity), which D_0 adds back at the root.
int build_option_tree(EquityTree& tree, double spot, double strike, double rate,
                      double exercise_start, double maturity, double dividend_yield,
                      const PointList& dividends, double volatility, int steps, int american_flag,
                      int is_call, int dividends_flag, int kept_steps);

struct EquityTreeGreeks {
  int status;    // 0; -1 memory short; -9 steps outside 2..kEquityTreeMaxSteps
  double price;  // V(0,0)
  double delta;  // per unit of spot, from step 1
  double gamma;  // per unit of spot squared, from step 2
  double theta;  // per calendar day, (V(2,1) - V(0,0)) / (2 dt)
};

// Price, delta, gamma and theta read off steps 0 to 2 of the tree, which is rolled back on
// one row so that memory stays linear in steps. The Greeks need steps 1 and 2, so steps
// below 2 are refused; on a refusal the four numbers are 0 and must not be used.
EquityTreeGreeks equity_tree_option(double spot, double strike, double rate, double exercise_start,
                                    double maturity, double dividend_yield,
                                    const PointList& dividends, double volatility, int steps,
                                    int american_flag, int is_call, int dividends_flag);

}  // namespace zelt

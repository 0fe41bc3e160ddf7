#include "equity/equity_tree.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "equity/black_scholes.h"
#include "equity/tree_rows.h"
#include "frame/constants.h"
#include "frame/status.h"

namespace zelt {

namespace {

// The dividends of a sorted list that lie in (t, maturity], summed as present values at t.
class DividendsAhead {
 public:
  DividendsAhead(const PointList& dividends, double maturity, double rate, bool used) noexcept
      : first_(dividends.begin()), rate_(rate) {
    // x is strictly increasing, so x <= maturity holds on a leading run (none for NaN).
    end_ = used ? std::partition_point(dividends.begin(), dividends.end(),
                                       [maturity](const Point& p) { return p.x <= maturity; })
                : first_;
  }

  // D = sum of amount * exp(-rate (tau - t)) over t < tau <= maturity, in list order.
  double at(double t) const noexcept {
    const Point* from =
        std::partition_point(first_, end_, [t](const Point& p) { return !(t < p.x); });
    double d = 0;
    for (const Point* p = from; p != end_; ++p) d += p->y * std::exp(-rate_ * (p->x - t));
    return d;
  }

 private:
  const Point* first_;
  const Point* end_;
  double rate_;
};

// One backward induction. The values of the step being rolled live in one row, updated
// in place: node n of step k reads nodes n and n + 1 of step k + 1, and the write to row[n]
// comes after its last read. stock_base[n] = spot' u^(2n - k) for the current step, taken
// from a table of u^e, e = -N..N, with one pow call per exponent, kept as two halves by the
// parity of e + N: the nodes of one step are contiguous in one of them, so the row loops read
// them in order (in the full table they lie two apart).
struct Induction {
  const double* stock_base;
  double* row;
  int k;
  double dividend;  // D_k
  double strike;
  double discount;
  double p;
  double q;

  // The row loops, on the widest instruction set the processor has (equity/tree_rows.h).
  template <bool kCall>
  void maturity() const noexcept {
    const TreeRows& rows = tree_rows();
    (kCall ? rows.maturity_call : rows.maturity_put)(row, stock_base, k, dividend, strike);
  }

  void european() const noexcept { tree_rows().european(row, k, discount, p, q); }

  template <bool kCall>
  void american() const noexcept {
    const TreeRows& rows = tree_rows();
    (kCall ? rows.american_call : rows.american_put)(row, stock_base, k, dividend, strike, discount,
                                                     p, q);
  }

  // The same arithmetic, keeping every field of the step's nodes.
  template <bool kCall>
  void kept(bool at_maturity, bool exercisable, EquityTreeNode* nodes) const noexcept {
    for (int n = 0; n <= k; ++n) {
      EquityTreeNode& node = nodes[n];
      node.stock = stock_base[n] + dividend;
      node.exercise = exercise_value<kCall>(node.stock, strike);
      if (at_maturity) {
        node.value = node.exercise;
        node.exercised = node.exercise > 0 ? 1 : 0;
      } else {
        node.value = continuation(row[n + 1], row[n], discount, p, q);
        node.exercised = 0;
        if (exercisable && node.exercise > node.value) {
          node.value = node.exercise;
          node.exercised = 1;
        }
      }
      row[n] = node.value;
    }
  }
};

template <bool kCall>
void roll_back(Induction& step, int steps, int kept, bool american, double exercise_start,
               double dt, const DividendsAhead& dividends, EquityTreeNode* nodes,
               double* kept_dividends, const double* const powers_by_parity[2]) noexcept {
  for (int k = steps; k >= 0; --k) {
    const double t = step_time(k, dt);
    step.k = k;
    step.dividend = dividends.at(t);
    // spot' u^e at index e + N = (steps - k) + 2n: in the half of that parity, at its half.
    const int offset = steps - k;
    step.stock_base = powers_by_parity[offset & 1] + (offset >> 1);
    const bool exercisable = american && t >= exercise_start;
    if (k <= kept) {
      kept_dividends[k] = step.dividend;
      step.kept<kCall>(k == steps, exercisable, nodes + static_cast<size_t>(k) * (k + 1) / 2);
    } else if (k == steps) {
      step.maturity<kCall>();
    } else if (exercisable) {
      step.american<kCall>();
    } else {
      step.european();
    }
  }
}

}  // namespace

int EquityTree::build(double spot_less_dividends, double strike, double rate, double exercise_start,
                      double maturity, double dividend_yield, const PointList& dividends,
                      double volatility, int steps, bool american, bool call, bool use_dividends,
                      int kept_steps) {
  release();
  if (steps < 1 || steps > kEquityTreeMaxSteps) {
    status_ = kOutOfDomain;
    return status_;
  }
  steps_ = steps;
  kept_ = std::clamp(kept_steps, 0, steps);
  dt_ = maturity / steps;
  up_ = std::exp(volatility * std::sqrt(dt_));
  down_ = 1 / up_;
  discount_ = std::exp(-rate * dt_);
  growth_ = std::exp((rate - dividend_yield) * dt_);
  prob_up_ = (growth_ - down_) / (up_ - down_);
  prob_down_ = 1 - prob_up_;

  try {
    const size_t n = static_cast<size_t>(steps);
    // spot' u^e for e = -N..N at index e + N, the even indices first (N + 1 of them), then the
    // odd (N): the power is taken directly for each exponent, so the nodes recombine exactly
    // (stock(2, 1) = spot' + D_2).
    std::vector<double> spot_powers(2 * n + 1);
    const double* const powers_by_parity[2] = {spot_powers.data(), spot_powers.data() + n + 1};
    for (int e = -steps; e <= steps; ++e) {
      const int index = e + steps;
      const size_t at = (index & 1) == 0 ? static_cast<size_t>(index >> 1)
                                         : n + 1 + static_cast<size_t>(index >> 1);
      spot_powers[at] = spot_less_dividends * std::pow(up_, static_cast<double>(e));
    }
    std::vector<double> row(n + 1);
    const size_t kept = static_cast<size_t>(kept_);
    nodes_.assign((kept + 1) * (kept + 2) / 2, EquityTreeNode{});
    dividends_.assign(kept + 1, 0.0);

    const DividendsAhead ahead(dividends, maturity, rate, use_dividends);
    Induction step{nullptr, row.data(), 0, 0.0, strike, discount_, prob_up_, prob_down_};
    if (call) {
      roll_back<true>(step, steps, kept_, american, exercise_start, dt_, ahead, nodes_.data(),
                      dividends_.data(), powers_by_parity);
    } else {
      roll_back<false>(step, steps, kept_, american, exercise_start, dt_, ahead, nodes_.data(),
                       dividends_.data(), powers_by_parity);
    }
  } catch (const std::bad_alloc&) {
    release();
    status_ = kBadBounds;  // the tree cannot be built
    return status_;
  }
  return kOk;
}

void EquityTree::release() noexcept { *this = EquityTree{}; }

int build_option_tree(EquityTree& tree, double spot, double strike, double rate,
                      double exercise_start, double maturity, double dividend_yield,
                      const PointList& dividends, double volatility, int steps, int american_flag,
                      int is_call, int dividends_flag, int kept_steps) {
  const bool use_dividends = dividends_flag == 1;
  const double spot_less_dividends =
      use_dividends ? spot - dividend_present_value(dividends, rate, maturity) : spot;
  return tree.build(spot_less_dividends, strike, rate, exercise_start, maturity, dividend_yield,
                    dividends, volatility, steps, american_flag == 1, is_call == 1, use_dividends,
                    kept_steps);
}

EquityTreeGreeks equity_tree_option(double spot, double strike, double rate, double exercise_start,
                                    double maturity, double dividend_yield,
                                    const PointList& dividends, double volatility, int steps,
                                    int american_flag, int is_call, int dividends_flag) {
  EquityTreeGreeks g{kOk, 0, 0, 0, 0};
  if (steps < 2) {  // the Greeks read steps 1 and 2
    g.status = kOutOfDomain;
    return g;
  }
  EquityTree tree;
  g.status =
      build_option_tree(tree, spot, strike, rate, exercise_start, maturity, dividend_yield,
                        dividends, volatility, steps, american_flag, is_call, dividends_flag, 2);
  if (g.status != kOk) return g;
  const auto v = [&tree](int k, int n) { return tree.value_at(k, n); };
  const auto s = [&tree](int k, int n) { return tree.stock_at(k, n); };
  g.price = v(0, 0);
  g.delta = (v(1, 1) - v(1, 0)) / (s(1, 1) - s(1, 0));
  const double delta_up = (v(2, 2) - v(2, 1)) / (s(2, 2) - s(2, 1));
  const double delta_down = (v(2, 1) - v(2, 0)) / (s(2, 1) - s(2, 0));
  g.gamma = 2 * (delta_up - delta_down) / (s(2, 2) - s(2, 0));
  g.theta = (v(2, 1) - v(0, 0)) / (2 * tree.dt()) * kOneOverDays;
  return g;
}

}  // namespace zelt

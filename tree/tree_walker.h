// TreeWalker: the backward induction of one valuation on a fitted ShortRateTree (Hull and
// White, 1994, Section 5): it stands at one step i at a time, from last_date_step down to
// the root, and holds what the walk changes:
//   - the node values of step i (value_slots doubles a node) and of step i + 1, from which
//     the holding value of each node of step i is the discounted expectation;
//   - the zero curves seen from the nodes of step i (node_curve): in the normal model by
//     the closed form, in the others from the backward sweep of zero-bond prices, which
//     runs from the tree's last step towards the root as the walk asks for them.
// Only the current step can be read or written and the walk only goes down, so a product
// cannot ask for a step out of order.
//
// A product's walk reads:
//   TreeWalker w(tree, slots);
//   if (w.status() != 0) fail;
//   do {
//     for j < w.node_count(): v = max(exercise at j (node_curve), w.held(j)); w.set_value(...)
//   } while (w.step_back() == 0);
//   w.status() is 0 and w.root_value() the value, or the walk failed (a node curve or
//   memory): -1.
#pragma once

#include <vector>

#include "frame/point_list.h"
#include "tree/short_rate_tree.h"

namespace zelt {

class TreeWalker {
 public:
  // Stands at step last_date_step of tree, every value 0. keep_steps keeps the values of
  // every step walked (kept_value), for a caller that reads them afterwards (the display).
  // A tree whose status is not 0 gives a walker with status -1. In the swept models the
  // zero-bond prices are brought down to the last date here, a price that is negative or
  // not finite there failing the walker.
  TreeWalker(const ShortRateTree& tree, int value_slots, bool keep_steps = false) noexcept;

  int status() const noexcept { return status_; }  // 0, or -1 (memory, a failed sweep)
  const ShortRateTree& tree() const noexcept { return tree_; }
  int value_slots() const noexcept { return slots_; }
  int step() const noexcept { return step_; }
  double time() const noexcept { return tree_.step(step_).time; }
  int node_count() const noexcept { return status_ == 0 ? tree_.step(step_).node_count : 0; }

  // The holding value of node j: the discounted expectation of slot 0 over the branches
  // to step i + 1, d_ij*(V(k)*(1 - p_up - p_down) + (V(k-1)*p_down + V(k+1)*p_up)); 0 at the
  // last step.
  double held(int j) const noexcept { return held_[static_cast<size_t>(j)]; }
  void set_value(int j, int s, double v) noexcept { current_[slot_index(j, s)] = v; }
  double value(int j, int s) const noexcept { return current_[slot_index(j, s)]; }
  double root_value() const noexcept { return step_ == 0 && status_ == 0 ? current_[0] : kNaN; }

  // The zero curve seen from node j of the current step: (maturity day, zero yield per
  // year) for the step's maturities and for t_(i+1), in day order. Writes it into curve
  // (reusing its storage) and returns 0, or -1 (memory, or a zero-bond price that is
  // negative or not finite, which fails the walker). A price that underflowed to 0 is read
  // as the least positive double (a finite, huge yield).
  int node_curve(int j, PointList& curve) noexcept;
  // The points of that curve which interpolating it at the given days reads: for each day
  // the two around it, or the end point it lies beyond. PointList::interpolate of the
  // result at those days gives the full curve's doubles, for a product that reads its
  // node curve at a few days only (a caplet at its start and end). Same statuses.
  int node_curve_at(int j, const double* days, int day_count, PointList& curve) noexcept;

  // Moves to step i - 1 and forms its holding values. Returns 0, or -1 at the root or on a
  // failed walker.
  int step_back() noexcept;

  // With keep_steps: the value of slot s at node (i, j) of a step walked; NaN otherwise.
  double kept_value(int i, int j, int s) const noexcept;

 private:
  static constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  size_t slot_index(int j, int s) const noexcept {
    return static_cast<size_t>(j) * static_cast<size_t>(slots_) + static_cast<size_t>(s);
  }
  int start();
  int compute_prices(int i);
  int prepare_curves(int i);
  int select_points(const double* days, int day_count);
  int fail() noexcept;

  const ShortRateTree& tree_;
  int slots_;
  bool keep_steps_;
  int step_ = 0;
  int status_ = 0;
  std::vector<std::vector<double>> kept_;  // with keep_steps: every step's values
  std::vector<double> rows_[2];            // without: the values of steps i and i + 1
  double* current_ = nullptr;
  double* next_ = nullptr;
  std::vector<double> held_;
  std::vector<TreeBranch> branches_;  // the current step's branches, where formed here
  int branches_step_ = -1;            // the step whose branches branches_ holds

  // The backward sweep of zero-bond prices: prices_[j*K_i + f] of step price_step_.
  std::vector<double> prices_;
  std::vector<double> prices_work_;
  std::vector<TreeBranch> sweep_branches_;
  int sweep_branches_step_ = -1;  // the step whose branches sweep_branches_ holds
  int price_step_ = -1;

  // Node curves of step curve_step_: the day-ordered skeleton, each point's maturity index
  // (-1 for t_(i+1)), and in model 0 the term_rate factors of each point (formed when a
  // curve first reads the point) and of the step.
  struct CurveFactors {
    double days;  // c, at least 1
    double b;     // tree_b(t_i, t_i + c)
    double ln_a;  // tree_ln_a(t_i, t_i + c)
  };
  PointList skeleton_;
  std::vector<int> skeleton_source_;
  std::vector<CurveFactors> skeleton_factors_;
  std::vector<char> factors_formed_;
  bool all_factors_ = false;  // every point's factors formed
  const CurveFactors& factors(size_t point) noexcept;
  int fill_curve(int j, const PointList& skeleton, const CurveFactors* factors, const int* sources,
                 PointList& curve) noexcept;
  // node_curve_at's points for the days of its last call at this step: the days, and the
  // points' days, factors and maturity indices.
  std::vector<double> selected_days_;
  PointList selected_skeleton_;
  std::vector<CurveFactors> selected_factors_;
  std::vector<int> selected_sources_;
  bool selected_ = false;
  double step_delta_ = 0.0;  // L_i/365
  double step_ln_a_ = 0.0;   // tree_ln_a(t_i, h)
  double step_b_ = 0.0;      // tree_b(t_i, h)
  // The closed form's terms at t_i.
  ShortRateTree::NormalStep step_terms_{};
  int curve_step_ = -1;
};

}  // namespace zelt

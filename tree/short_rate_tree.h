// ShortRateTree: a trinomial lattice for a one-factor short rate fitted to today's zero
// curve (Hull and White, 1994, "Numerical procedures for implementing term structure
// models I: single-factor models", J. Derivatives 2, 7-16; the fitting by forward
// induction of Arrow-Debreu prices is their Section 4 and Jamshidian, 1991).
//
// The state x = g(r) of a RateTransform is laid out on an even grid at each time step and
// reverts towards 0 at rate a; the fit adds a shift alpha_i to every node of step i so
// that the tree reprices the curve's discount factor to the next step.
//
// Construction, in one constructor call:
//   1. the time grid (time_grid.h), option or product layout;
//   2. step records, the branching geometry and the fit;
//   3. the node yields: for every node up to the last product date and every maturity of
//      the tree at or after the node's time, the zero yield seen from the node.
// Afterwards the products write node values with set_value and read them back, walking
// the steps from last_date_step down to 0 (tree_bond_option.h shows the pattern).
//
// Units: the time axis is in day numbers (doubles, possibly fractional); rates are per
// year, continuously compounded decimals; reversion is held per day and volatility per
// square-root day.
//
// Statuses: 0; kTreeNotBuilt (-1) when the inputs cannot make a tree (step_parameter <= 0,
// value_slots < 1, an empty zero curve or dates list, an option grid whose last date is
// before start, fewer than two grid times, a step volatility that is not positive and
// finite, a step with reversion*length >= 1 or a non-finite reversion, a fit that does not
// converge within kMaxFitPasses Newton passes or gives a non-finite shift or rate, a
// zero-bond price that is negative or not finite, or memory); kTreeTooLarge (-9) when the tree
// would exceed the work bounds below, found before any node is allocated.
//
// Memory: nodes are stored contiguously per step, 32 bytes a node, plus value_slots
// doubles for the steps up to last_date_step. Node yields are not stored for every step:
// the zero-bond prices of the backward sweep (nodes x maturities) are kept for one step at
// a time and advanced on demand, from the last step towards the root, as the products ask
// for node curves (node_curve). The results are those of computing every step's yields at
// construction. In the normal model (model 0) the node curves come from the closed-form
// term_rate, so the sweep is not run at all.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "frame/point_list.h"
#include "tree/rate_transform.h"
#include "tree/time_grid.h"
#include "tree/tree_status.h"

namespace zelt {

// Work bounds of one tree, checked before the nodes are allocated (kTreeTooLarge beyond):
// at most kMaxTreeGridTimes grid times (time_grid.h), kMaxTreeNodes nodes over all steps
// (about 160 MB), kMaxTreeNodeMaturities node-maturity pairs over all steps (the cost of the
// yield sweep and of node curves at every node) and kMaxStepNodeMaturities pairs in any one
// step (the size of one sweep buffer, 32 MB). 1,000 equal steps of a one-year option on a
// ten-year bond use about 1.02 million nodes and 22 million pairs.
constexpr int64_t kMaxTreeNodes = 4000000;
constexpr int64_t kMaxTreeNodeMaturities = 400000000;
constexpr int64_t kMaxStepNodeMaturities = 4000000;
constexpr int kMaxFitPasses = 200;  // Newton passes allowed for one step's shift

constexpr int kOptionGrid = 1;   // grid_mode: equal steps up to the last date
constexpr int kProductGrid = 0;  // grid_mode: steps per year between the dates

struct TreeStep {
  int lowest_level = 0;     // -c_i, the level of node 0; the centre has index c_i
  int node_count = 0;       // n_i, always odd
  int maturity_count = 0;   // K_i, maturities at or after this step's time
  double shift = 0.0;       // alpha_i, the fitted shift of the state variable
  double spacing = 0.0;     // dx_i, distance between neighbouring nodes in the state
  double length = 0.0;      // L_i = t_(i+1) - t_i, days
  double time = 0.0;        // t_i, day number
  double reversion = 0.0;   // a_i, per day, averaged over the step
  double volatility = 0.0;  // sigma_i, per square-root day, averaged over the step
};

// A node's branching and discount factor. Its short rate r_ij = to_rate((j - c_i)*dx_i +
// alpha_i) is not stored: rate(i, j) forms it again, the same expression to the last bit,
// which keeps a node at 32 bytes (the tree is bound by memory traffic).
struct TreeNode {
  double p_up;      // probability of the branch to target + 1
  double p_down;    // probability of the branch to target - 1
  double discount;  // exp(-r_ij*L_i/365), the discount factor over the step
  int target;       // index in step i + 1 of the middle branch
};

// Storage of one step's nodes: resizing leaves them uninitialised, since the geometry
// writes every field of every node before anything reads it (and zeroing a million nodes
// would cost as much as a tenth of the tree).
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  UninitialisedAllocator() = default;
  template <typename U>
  UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using TreeNodeRow = std::vector<TreeNode, UninitialisedAllocator<TreeNode>>;

class ShortRateTree {
 public:
  // dates: x = the product's dates (day numbers); zero_curve: x = day number, y = zero rate;
  // reversion_curve and volatility_curve: x = day, y per year; transform_table: (rate, s)
  // points for model 2. grid_mode nonzero selects the option grid. The lists are copied.
  ShortRateTree(int model, int step_parameter, int value_slots, double start, double end,
                const PointList& dates, const PointList& zero_curve,
                const PointList& reversion_curve, const PointList& volatility_curve,
                const PointList& transform_table, int grid_mode);

  int status() const noexcept { return status_; }
  int model() const noexcept { return model_; }
  int value_slots() const noexcept { return value_slots_; }
  double start() const noexcept { return start_; }
  double end() const noexcept { return end_; }
  double grid_end() const noexcept { return grid_end_; }
  int step_count() const noexcept { return step_count_; }
  int last_date_step() const noexcept { return last_date_step_; }
  int maturity_total() const noexcept { return maturity_total_; }
  double reversion_now() const noexcept { return reversion_now_; }    // per day
  double volatility_now() const noexcept { return volatility_now_; }  // per square-root day
  const PointList& grid() const noexcept { return grid_; }
  const PointList& curve() const noexcept { return curve_; }
  const PointList& maturity_curve() const noexcept { return maturity_curve_; }
  const RateTransform& transform() const noexcept { return transform_; }

  // Step records exist for i = 0 ... step_count() (the last one extrapolated) once the
  // grid is built; nodes exist for steps 0 ... last_date_step() only.
  const TreeStep& step(int i) const noexcept { return steps_[static_cast<size_t>(i)]; }
  // The tree's maturity days, latest first; step i's are the first maturity_count of them.
  const double* maturities() const noexcept { return maturities_.data(); }

  // Node accessors, for 0 <= i <= last_date_step() and 0 <= j < node_count(i) (and a slot
  // 0 <= s < value_slots()). Outside that range the readers give NaN and set_value does
  // nothing.
  double time(int i) const noexcept {
    return has_step(i) ? steps_[static_cast<size_t>(i)].time : kNaN;
  }
  int node_count(int i) const noexcept {
    return has_step(i) ? steps_[static_cast<size_t>(i)].node_count : 0;
  }
  double rate(int i, int j) const noexcept { return has_node(i, j) ? node_rate(i, j) : kNaN; }
  double p_up(int i, int j) const noexcept { return has_node(i, j) ? node(i, j).p_up : kNaN; }
  double p_down(int i, int j) const noexcept { return has_node(i, j) ? node(i, j).p_down : kNaN; }
  double p_middle(int i, int j) const noexcept {  // (1 - p_up) - p_down
    return has_node(i, j) ? (1 - node(i, j).p_up) - node(i, j).p_down : kNaN;
  }
  int target(int i, int j) const noexcept { return has_node(i, j) ? node(i, j).target : -1; }
  // exp(-r_ij*(L_i*(1/365))), with r_ij = to_rate((j - c_i)*dx_i + alpha_i) as stored.
  double discount(int i, int j) const noexcept {
    return has_node(i, j) ? node(i, j).discount : kNaN;
  }
  double value(int i, int j, int s) const noexcept {
    return has_slot(i, j, s) ? values_[static_cast<size_t>(i)][slot_index(j, s)] : kNaN;
  }
  void set_value(int i, int j, int s, double v) noexcept {
    if (has_slot(i, j, s)) values_[static_cast<size_t>(i)][slot_index(j, s)] = v;
  }
  // V(k)*(1 - p_up - p_down) + (V(k-1)*p_down + V(k+1)*p_up), V(m) = value(i + 1, m, s),
  // k = target(i, j); requires i < last_date_step().
  double expected_next(int i, int j, int s) const noexcept {
    if (!has_slot(i, j, s) || i >= last_date_step_) return kNaN;
    return expectation(node(i, j), values_[static_cast<size_t>(i) + 1].data() + s);
  }
  double discounted_expectation(int i, int j, int s) const noexcept {
    return discount(i, j) * expected_next(i, j, s);
  }
  // discounted_expectation(i, j, s) for every node j of step i into out[0 ... node_count(i)),
  // for 0 <= i < last_date_step(); the backward induction of a product, a step at a time.
  void discounted_expectations(int i, int s, double* out) const noexcept {
    if (!has_slot(i, 0, s) || i >= last_date_step_) return;
    const TreeNode* row = nodes_[static_cast<size_t>(i)].data();
    const double* v = values_[static_cast<size_t>(i) + 1].data() + s;
    const int count = steps_[static_cast<size_t>(i)].node_count;
    for (int j = 0; j < count; ++j) out[j] = row[j].discount * expectation(row[j], v);
  }

  // The zero curve seen from node (i, j): (maturity day, zero yield per year) for the
  // step's maturities and for t_(i+1), in day order; in model 0 the yields are term_rate's.
  // Writes it into curve (reusing its storage) and returns 0, or -1 when it cannot be
  // built: i outside 0 ... last_date_step(), memory, a step above one asked for before
  // (the sweep runs from the last step to the root only), or a zero-bond price that is
  // negative or not finite, which also sets the tree's status to -1. A price that
  // underflowed to 0 is read as the least positive double (a finite, huge yield).
  int node_curve(int i, int j, PointList& curve);

  // Zero yield per year from node (i, j) to the day t_i + days, by the normal model's
  // closed form (the node's rate in the other models).
  double term_rate(int i, int j, double days) const noexcept;
  // The closed-form factors behind term_rate, for day numbers t <= T, with the reversion
  // and volatility at start: B in days and ln A (Vasicek, 1977; Hull and White, 1990,
  // "Pricing interest-rate derivative securities", Rev. Financial Studies 3, 573-592).
  double tree_b(double t, double T) const noexcept;
  double tree_ln_a(double t, double T) const noexcept;

 private:
  int build(int grid_mode);
  int build_steps();
  int size_steps();
  int allocate_nodes();
  int branch_step(int i);
  int fit();
  template <typename Map>
  int fit_steps(Map map);
  int start_yields();
  int compute_prices(int i);
  int prepare_curves(int i);
  void release_nodes(int i) noexcept;
  static constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  bool has_step(int i) const noexcept { return i >= 0 && i <= last_date_step_ && status_ == 0; }
  bool has_node(int i, int j) const noexcept {
    return has_step(i) && j >= 0 && j < steps_[static_cast<size_t>(i)].node_count;
  }
  bool has_slot(int i, int j, int s) const noexcept {
    return has_node(i, j) && s >= 0 && s < value_slots_;
  }
  size_t slot_index(int j, int s) const noexcept {
    return static_cast<size_t>(j) * static_cast<size_t>(value_slots_) + static_cast<size_t>(s);
  }
  // V(k)*(1 - p_up - p_down) + (V(k-1)*p_down + V(k+1)*p_up) with V(m) = v[m*value_slots].
  double expectation(const TreeNode& n, const double* v) const noexcept {
    return v[slot_index(n.target, 0)] * ((1 - n.p_up) - n.p_down) +
           (v[slot_index(n.target - 1, 0)] * n.p_down + v[slot_index(n.target + 1, 0)] * n.p_up);
  }
  double node_rate(int i, int j) const noexcept {
    const TreeStep& s = steps_[static_cast<size_t>(i)];
    return transform_.to_rate((j + s.lowest_level) * s.spacing + s.shift);
  }
  const TreeNode& node(int i, int j) const noexcept {
    return nodes_[static_cast<size_t>(i)][static_cast<size_t>(j)];
  }

  int model_;
  int step_parameter_;
  int value_slots_;
  double start_;
  double end_;
  double grid_end_ = 0.0;
  PointList curve_;
  PointList maturity_curve_;
  PointList reversion_curve_;
  PointList volatility_curve_;
  PointList grid_;
  PointList transform_table_;
  RateTransform transform_;
  std::vector<TreeStep> steps_;              // step_count + 1 records
  std::vector<TreeNodeRow> nodes_;           // one contiguous array per step
  std::vector<std::vector<double>> values_;  // value_slots per node, steps 0 ... last_date_step
  std::vector<double> maturities_;           // all maturity days, latest first
  int step_count_ = 0;
  int last_date_step_ = 0;
  int maturity_total_ = 0;
  double reversion_now_ = 0.0;
  double volatility_now_ = 0.0;
  int status_ = 0;

  // The backward sweep of zero-bond prices: prices_[j*K_i + f] of step price_step_.
  std::vector<double> prices_;
  std::vector<double> prices_work_;
  int price_step_ = -1;

  // Node curves of step curve_step_: the day-ordered skeleton, each point's maturity index
  // (-1 for t_(i+1)), and in model 0 the term_rate factors of each point and of the step.
  struct CurveFactors {
    double days;  // c, at least 1
    double b;     // tree_b(t_i, t_i + c)
    double ln_a;  // tree_ln_a(t_i, t_i + c)
  };
  PointList skeleton_;
  std::vector<int> skeleton_source_;
  std::vector<CurveFactors> skeleton_factors_;
  double step_delta_ = 0.0;  // L_i/365
  double step_ln_a_ = 0.0;   // tree_ln_a(t_i, h)
  double step_b_ = 0.0;      // tree_b(t_i, h)
  int curve_step_ = -1;
};

}  // namespace zelt

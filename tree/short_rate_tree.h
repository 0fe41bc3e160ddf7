// ShortRateTree: a trinomial lattice for a one-factor short rate fitted to today's zero
// curve (Hull and White, 1994, "Numerical procedures for implementing term structure
// models I: single-factor models", J. Derivatives 2, 7-16; the fitting by forward
// induction of Arrow-Debreu prices is their Section 4 and Jamshidian, 1991).
//
// The state x = g(r) of a RateTransform is laid out on an even grid at each time step and
// reverts towards 0 at rate a; the fit adds a shift alpha_i to every node of step i so
// that the tree reprices the curve's discount factor to the next step.
//
// Construction, in one constructor call: the time grid (time_grid.h, option or product
// layout), the step records and widths, then step by step the branching, the shift and the
// Arrow-Debreu prices. Once built the lattice never changes: it is read, never written,
// by the products. What changes during a valuation (the node values, the backward sweep
// of zero-bond prices, the node curves) belongs to a TreeWalker (tree_walker.h), which
// walks the lattice from last_date_step down to the root.
//
// Only what a product reads is built. In the normal model (model 0) the node curves come
// from the closed form, so the lattice stops at last_date_step: later steps have records
// (time, length, spacing, parameters) but are neither sized, branched nor fitted. In the
// other models the zero-bond sweep starts at the last step, so every step is fitted.
//
// Units: the time axis is in day numbers (doubles, possibly fractional); rates are per
// year, continuously compounded decimals; reversion is held per day and volatility per
// square-root day.
//
// Statuses: 0; kTreeNotBuilt (-1) when the inputs cannot make a tree (step_parameter <= 0,
// an empty zero curve or dates list, an option grid whose last date is before start, fewer
// than two grid times, a step volatility that is not positive and finite, a step with
// reversion*length >= 1 or a non-finite reversion, a fit that does not converge within
// kMaxFitPasses Newton passes or gives a non-finite shift or rate, or memory);
// kTreeTooLarge (-9) when the tree would exceed the work bounds below, found before any
// node is allocated.
//
// Memory: one double a node (its discount factor over the step) for the fitted steps; the
// branching of a node is a function of its step's record and is formed again where it is
// read (branch_row), the same operations giving the same doubles.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "frame/constants.h"
#include "frame/point_list.h"
#include "tree/rate_transform.h"
#include "tree/short_rate_model.h"
#include "tree/time_grid.h"
#include "tree/tree_status.h"

namespace zelt {

// Work bounds of one tree, checked before the nodes are allocated (kTreeTooLarge beyond):
// at most kMaxTreeGridTimes grid times (time_grid.h); kMaxTreeNodes nodes over all steps
// (a fitted node holds one double: at most 320 MB); node-maturity pairs, the cost of the
// node curves: kMaxSweptNodeMaturities over all steps in the models with the zero-bond
// sweep (which runs over every step; about 4 s at the bound), kMaxNormalNodeMaturities over
// the steps up to the last date in the normal model (whose node curves are formed only
// there, and only where a product asks); and kMaxStepNodeMaturities pairs in any one step
// (the size of one sweep buffer, 32 MB). 5,000 equal steps of a one-year option on a
// ten-year bond (reversion 0.1) use about 25 million nodes and 750 million pairs up to the
// expiry; 1,000 steps about 1 million nodes.
constexpr int64_t kMaxTreeNodes = 40000000;
constexpr int64_t kMaxSweptNodeMaturities = 400000000;
constexpr int64_t kMaxNormalNodeMaturities = 1000000000;
constexpr int64_t kMaxStepNodeMaturities = 4000000;
constexpr int kMaxFitPasses = 200;  // Newton passes allowed for one step's shift
// A tree whose fitted nodes' branches fit in this many bytes keeps the branches the fit forms
// (24 bytes a node) for the walks that read them again; a larger one forms them again where
// they are read, the same operations giving the same doubles. 64 MB holds about 2.8 million
// nodes: every tree up to about 1,500 equal steps of a one-year option on a ten-year bond
// keeps them (1,000 steps: about 1 million nodes, 24 MB); at 5,000 steps (25 million nodes)
// keeping them would take 600 MB, so they are formed again.
constexpr int64_t kMaxKeptBranchBytes = int64_t{64} << 20;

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

// A node's branches: the probabilities of the up and down branches and the index in step
// i + 1 of the middle one (Hull and White, 1994, Section 3).
struct TreeBranch {
  double p_up;    // to target + 1
  double p_down;  // to target - 1
  int target;
};

// Storage that resizing leaves uninitialised, for rows whose every element is written
// before it is read (zeroing millions of doubles would cost as much as a tenth of a tree).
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
template <typename T>
using UninitialisedVector = std::vector<T, UninitialisedAllocator<T>>;

// The normal model's zero yield from a node with step rate r, given the step's factors
// (delta = L_i/365, ln A and B to h = t_(i+1)) and the maturity's (c days, B and ln A to
// t_i + c). Dividing by B(t_i, h) turns the rate that discounts over the whole step into
// the instantaneous short rate of the closed form (Hull and White, 1990, eq. 11).
// normal_term_rate in two parts, for a node whose curve has many points: the node's
// instantaneous short rate (delta*r + ln A)/B once, then each maturity's yield from it.
inline double normal_short_rate(double r, double delta, double ln_a_h, double b_h) noexcept {
  return (delta * r + ln_a_h) / b_h;
}
inline double normal_yield(double short_rate, double c, double b_c, double ln_a_c) noexcept {
  return (b_c * short_rate - ln_a_c) * kDaysPerYear / c;
}
inline double normal_term_rate(double r, double delta, double ln_a_h, double b_h, double c,
                               double b_c, double ln_a_c) noexcept {
  return normal_yield(normal_short_rate(r, delta, ln_a_h, b_h), c, b_c, ln_a_c);
}

class ShortRateTree {
 public:
  // dates: x = the product's dates (day numbers); zero_curve: x = day number, y = zero rate;
  // reversion_curve and volatility_curve: x = day, y per year; transform_table: (rate, s)
  // points for model 2. grid_mode nonzero selects the option grid. The lists are copied.
  ShortRateTree(int model, int step_parameter, double start, double end, const PointList& dates,
                const PointList& zero_curve, const PointList& reversion_curve,
                const PointList& volatility_curve, const PointList& transform_table, int grid_mode);

  int status() const noexcept { return status_; }
  int model() const noexcept { return model_; }  // the code as given
  ShortRateModel short_rate_model() const noexcept { return kind_; }
  double start() const noexcept { return start_; }
  double end() const noexcept { return end_; }
  double grid_end() const noexcept { return grid_end_; }
  int step_count() const noexcept { return step_count_; }
  int last_date_step() const noexcept { return last_date_step_; }
  // Steps 0 ... fitted_steps() - 1 have nodes: last_date_step + 1 in model 0, every step
  // in the others.
  int fitted_steps() const noexcept { return fitted_steps_; }
  int maturity_total() const noexcept { return maturity_total_; }
  double reversion_now() const noexcept { return reversion_now_; }    // per day
  double volatility_now() const noexcept { return volatility_now_; }  // per square-root day
  const PointList& grid() const noexcept { return grid_; }
  const PointList& curve() const noexcept { return curve_; }
  const PointList& maturity_curve() const noexcept { return maturity_curve_; }
  const RateTransform& transform() const noexcept { return transform_; }
  int widest_step() const noexcept { return widest_; }  // widest node count of a fitted step

  // Step records exist for i = 0 ... step_count() (the last one extrapolated) once the
  // grid is built; node counts and shifts only for the fitted steps.
  const TreeStep& step(int i) const noexcept { return steps_[static_cast<size_t>(i)]; }
  // The tree's maturity days, latest first; step i's are the first maturity_count of them.
  const double* maturities() const noexcept { return maturities_.data(); }

  // Node accessors, for 0 <= i <= last_date_step() and 0 <= j < node_count(i). Outside
  // that range the readers give NaN (node_count 0, target -1).
  double time(int i) const noexcept {
    return has_step(i) ? steps_[static_cast<size_t>(i)].time : kNaN;
  }
  int node_count(int i) const noexcept {
    return has_step(i) ? steps_[static_cast<size_t>(i)].node_count : 0;
  }
  double rate(int i, int j) const noexcept { return has_node(i, j) ? node_rate(i, j) : kNaN; }
  double p_up(int i, int j) const noexcept { return has_node(i, j) ? branch(i, j).p_up : kNaN; }
  double p_down(int i, int j) const noexcept { return has_node(i, j) ? branch(i, j).p_down : kNaN; }
  double p_middle(int i, int j) const noexcept {  // (1 - p_up) - p_down
    if (!has_node(i, j)) return kNaN;
    const TreeBranch b = branch(i, j);
    return (1 - b.p_up) - b.p_down;
  }
  int target(int i, int j) const noexcept { return has_node(i, j) ? branch(i, j).target : -1; }
  // exp(-r_ij*(L_i*(1/365))), with r_ij = to_rate((j - c_i)*dx_i + alpha_i) as stored.
  // The last fitted step's are formed here, as the fit forms the others.
  double discount(int i, int j) const noexcept {
    if (!has_node(i, j)) return kNaN;
    if (i < fitted_steps_ - 1) return discount_row(i)[j];
    return std::exp(-(node_rate(i, j) * (steps_[static_cast<size_t>(i)].length * kOneOverDays)));
  }

  // Rows of a fitted step 0 <= i < fitted_steps(): the branches of its node_count nodes
  // written into row, and its discount factors. known, if given, holds the branches of
  // step known_step, and may be row itself: where that neighbour (i - 1 or i + 1) has
  // step i's shape, the branches they share are taken from it. branches(i, work,
  // work_step) is the kept row of a step before the last fitted one where the tree keeps
  // them, else branch_row into work, which holds step work_step's row (-1: none).
  void branch_row(int i, TreeBranch* row, const TreeBranch* known = nullptr,
                  int known_step = -1) const noexcept;
  const TreeBranch* branches(int i, TreeBranch* work, int work_step = -1) const noexcept {
    if (!kept_branches_.empty() && i < fitted_steps_ - 1) {
      return kept_branches_.data() + row_start_[static_cast<size_t>(i)];
    }
    branch_row(i, work, work, work_step);
    return work;
  }
  // Every fitted step's but the last one's (no walk reads that row).
  const double* discount_row(int i) const noexcept {
    return discounts_.data() + row_start_[static_cast<size_t>(i)];
  }
  // r_ij = to_rate((j - c_i)*dx_i + alpha_i), for a fitted step.
  double node_rate(int i, int j) const noexcept {
    const TreeStep& s = steps_[static_cast<size_t>(i)];
    return transform_.to_rate((j + s.lowest_level) * s.spacing + s.shift);
  }

  // Zero yield per year from node (i, j) to the day t_i + days, by the normal model's
  // closed form (the node's rate in the other models).
  double term_rate(int i, int j, double days) const noexcept;
  // The closed-form factors behind term_rate, for day numbers t <= T, with the reversion
  // and volatility at start: B in days and ln A (Vasicek, 1977; Hull and White, 1990,
  // "Pricing interest-rate derivative securities", Rev. Financial Studies 3, 573-592).
  double tree_b(double t, double T) const noexcept;
  double tree_ln_a(double t, double T) const noexcept;
  // The same factors for many maturities T seen from one day t: normal_step(t) forms the
  // terms that depend on t alone (the zero rate and forward at t, and 1 - exp(-2a(t - s)))
  // once, and normal_factors(step, T) gives tree_b(t, T) and tree_ln_a(t, T) from them and
  // one exponential, to the last bit.
  struct NormalStep {
    double t;
    double forward;       // the instantaneous forward rate at t
    double log_discount;  // r(t)*(t - s)/365
    double spread_decay;  // 1 - exp(-2a(t - s)), 0 with no reversion
  };
  struct NormalFactors {
    double b;
    double ln_a;
  };
  NormalStep normal_step(double t) const noexcept;
  NormalFactors normal_factors(const NormalStep& from, double T) const noexcept;

 private:
  int build(int grid_mode);
  int build_steps();
  int size_steps();
  int allocate_nodes();
  int fit();
  template <typename Map>
  int fit_steps(Map map);
  TreeBranch branch(int i, int j) const noexcept;
  static constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  bool has_step(int i) const noexcept { return i >= 0 && i <= last_date_step_ && status_ == 0; }
  bool has_node(int i, int j) const noexcept {
    return has_step(i) && j >= 0 && j < steps_[static_cast<size_t>(i)].node_count;
  }

  int model_;
  ShortRateModel kind_;
  int step_parameter_;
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
  std::vector<TreeStep> steps_;            // step_count + 1 records
  UninitialisedVector<double> discounts_;  // the fitted steps' discount factors, step by step
  UninitialisedVector<TreeBranch> kept_branches_;  // the fit's branches, in a small tree
  std::vector<size_t> row_start_;   // index in discounts_ of each fitted step's node 0
  std::vector<double> maturities_;  // all maturity days, latest first
  int step_count_ = 0;
  int last_date_step_ = 0;
  int fitted_steps_ = 0;
  int maturity_total_ = 0;
  int widest_ = 1;
  double reversion_now_ = 0.0;
  double volatility_now_ = 0.0;
  int status_ = 0;
};

}  // namespace zelt

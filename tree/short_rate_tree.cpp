#include "tree/short_rate_tree.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

#include "frame/constants.h"

namespace zelt {

namespace {

constexpr double kFitTolerance = 0.0000001;  // absolute, on a discount factor
constexpr double kTinyReversion = 1e-10;     // per day: below it tree_b and W take their limits

// The constants of step i's branching: dx = dx_i, next = dx_(i+1), v = (L_i*sigma_i)*sigma_i
// (variance of the state over the step), m = 1 - a_i*L_i (its mean reversion factor) and
// d = next^2 + next^2.
struct StepShape {
  double dx;
  double next;
  double v;
  double m;
  double d;
};

// Hull and White's B(tau) = (1 - exp(-a tau)) / a with its 1 - exp(-a tau); tau itself, and
// no decay, for a reversion below kTinyReversion (or NaN).
struct ReversionDecay {
  double decay;
  double b;
};
ReversionDecay reversion_decay(double a, double tau) noexcept {
  if (!(std::fabs(a) >= kTinyReversion)) return {0.0, tau};  // a NaN reversion too
  const double decay = 1 - std::exp(-a * tau);
  return {decay, decay / a};
}

StepShape step_shape(const TreeStep& s, const TreeStep& following) {
  const double next = following.spacing;
  return {s.spacing, next, (s.length * s.volatility) * s.volatility, 1 - s.reversion * s.length,
          next * next + next * next};
}

// Expected state at the next step from level j, with every shift still 0.
double expected_state(int j, const StepShape& s) { return (j * s.dx) * s.m; }

// The nearest level of the next step, halves up.
double natural_level(double expected, const StepShape& s) {
  return std::floor(expected / s.next + 0.5);
}

// Branch probabilities for a deviation e of the expected state from the middle branch
// (Hull and White, 1994, eq. 4-6 with eta = e/next): p_up = 1/6 + (eta^2 + eta)/2 and
// p_down = 1/6 + (eta^2 - eta)/2 when v/d = 1/6.
void branch_probabilities(double e, const StepShape& s, double& p_up, double& p_down) {
  p_up = ((e + s.next) * e + s.v) / s.d;
  p_down = ((e * e + s.v) - e * s.next) / s.d;
}

// The top node's middle branch: one level lower than the natural one when branching down
// keeps all three probabilities non-negative (this bounds the width, Hull and White 1994,
// Section 3), but never below the branch of the node beneath it.
int top_target(double expected, int natural, const StepShape& s, bool has_below, int below_target) {
  int k = natural;
  const int k_down = k - 1;
  const double e_down = expected - k_down * s.next;
  double p_up = 0.0;
  double p_down = 0.0;
  branch_probabilities(e_down, s, p_up, p_down);
  if (p_up >= 0 && (1 - p_up) - p_down >= 0 && p_down >= 0) k = k_down;
  if (has_below && k < below_target) k = below_target;
  return k;
}

// A level that fits the node arrays: kTreeTooLarge beyond, checked before the conversion.
bool level_in_range(double level) {
  return level >= -static_cast<double>(kMaxTreeNodes) &&
         level <= static_cast<double>(kMaxTreeNodes);
}

// The fit's view of the transform. For the identity (the normal model and every model
// without a transform of its own) r = x and dr/dx = 1 are spelled out, so the hot loop has
// no call and no branch; 1/1 and d*1 are exact, so the results are those of the transform.
struct IdentityMap {
  static constexpr bool kUnitSlope = true;
  double to_rate(double x) const noexcept { return x; }
  double state_slope(double) const noexcept { return 1.0; }
};

struct TransformMap {
  static constexpr bool kUnitSlope = false;
  const RateTransform& transform;
  double to_rate(double x) const noexcept { return transform.to_rate(x); }
  double state_slope(double r) const noexcept { return transform.state_slope(r); }
};

}  // namespace

ShortRateTree::ShortRateTree(int model, int step_parameter, double start, double end,
                             const PointList& dates, const PointList& zero_curve,
                             const PointList& reversion_curve, const PointList& volatility_curve,
                             const PointList& transform_table, int grid_mode)
    : model_(model),
      kind_(zelt::short_rate_model(model)),
      step_parameter_(step_parameter),
      start_(start),
      end_(end) {
  try {
    grid_ = dates;
    curve_ = zero_curve;
    maturity_curve_ = zero_curve;
    reversion_curve_ = reversion_curve;
    volatility_curve_ = volatility_curve;
    transform_table_ = transform_table;
    status_ = build(grid_mode);
  } catch (const std::bad_alloc&) {
    status_ = kTreeNotBuilt;
  }
  if (status_ != 0) {
    // A failed tree only waits for its release: give its memory back now.
    UninitialisedVector<double>().swap(discounts_);
    UninitialisedVector<TreeBranch>().swap(kept_branches_);
    fitted_steps_ = 0;
  }
}

int ShortRateTree::build(int grid_mode) {
  if (grid_.status() != 0 || curve_.status() != 0 || maturity_curve_.status() != 0 ||
      reversion_curve_.status() != 0 || volatility_curve_.status() != 0 ||
      transform_table_.status() != 0) {
    return kTreeNotBuilt;
  }
  if (step_parameter_ <= 0 || curve_.empty() || grid_.empty()) return kTreeNotBuilt;

  transform_ =
      RateTransform(transform_mode(kind_), transform_table_.count(), transform_table_.begin());
  if (transform_.status() != 0) return kTreeNotBuilt;

  const double last_date = grid_.last()->x;

  // Reversion per day, volatility per square-root day.
  for (Point& p : reversion_curve_) p.y = p.y * kOneOverDays;
  const double root_days = std::sqrt(kDaysPerYear);
  for (Point& p : volatility_curve_) p.y = p.y / root_days;

  if (truncate_maturity_curve(maturity_curve_, end_) != 0) return kTreeNotBuilt;
  GridBounds bounds{end_, 0.0};
  int grid_status = 0;
  if (grid_mode != 0) {
    // A last date before start would put the first step in the past.
    if (!(last_date >= start_)) return kTreeNotBuilt;
    grid_status =
        build_option_grid(start_, last_date, step_parameter_, grid_, maturity_curve_, bounds);
  } else {
    grid_status = build_product_grid(start_, step_parameter_, grid_, maturity_curve_, bounds);
  }
  if (grid_status != 0) return grid_status;
  end_ = bounds.end;
  grid_end_ = bounds.grid_end;
  step_count_ = grid_.count();
  if (step_count_ < 2) return kTreeNotBuilt;
  last_date_step_ =
      static_cast<int>(std::lower_bound(grid_.begin(), grid_.end(), last_date,
                                        [](const Point& p, double x) { return p.x < x; }) -
                       grid_.begin());
  // The normal model reads nothing past the last date; the sweep of the others starts at
  // the last step.
  fitted_steps_ = sweeps_zero_bonds(kind_) ? step_count_ : last_date_step_ + 1;
  reversion_now_ = reversion_curve_.interpolate(start_);
  volatility_now_ = volatility_curve_.interpolate(start_);
  maturity_total_ = maturity_curve_.count();

  int s = build_steps();
  if (s == 0) s = size_steps();
  if (s == 0) s = allocate_nodes();
  if (s == 0) s = fit();
  return s;
}

int ShortRateTree::build_steps() {
  const int n = step_count_;
  steps_.assign(static_cast<size_t>(n) + 1, TreeStep{});
  for (int i = 0; i < n; ++i) steps_[static_cast<size_t>(i)].time = grid_[static_cast<size_t>(i)].x;
  steps_[static_cast<size_t>(n)].time =
      2 * steps_[static_cast<size_t>(n - 1)].time - steps_[static_cast<size_t>(n - 2)].time;
  if (!std::isfinite(steps_[static_cast<size_t>(n)].time)) return kTreeNotBuilt;

  // Parameters averaged over each step (each grid time's read once: a step's end is the
  // next one's start); the extra record copies the last step's.
  double reversion_at = reversion_curve_.interpolate(steps_[0].time);
  double volatility_at = volatility_curve_.interpolate(steps_[0].time);
  for (int i = 0; i < n; ++i) {
    TreeStep& s = steps_[static_cast<size_t>(i)];
    const double t_next = steps_[static_cast<size_t>(i) + 1].time;
    const double reversion_next = reversion_curve_.interpolate(t_next);
    const double volatility_next = volatility_curve_.interpolate(t_next);
    s.reversion = (reversion_next + reversion_at) * 0.5;
    s.volatility = (volatility_next + volatility_at) * 0.5;
    reversion_at = reversion_next;
    volatility_at = volatility_next;
  }
  steps_[static_cast<size_t>(n)].reversion = steps_[static_cast<size_t>(n - 1)].reversion;
  steps_[static_cast<size_t>(n)].volatility = steps_[static_cast<size_t>(n - 1)].volatility;

  // The spacing of a step is set by the volatility and length of the step before it.
  steps_[0].spacing = 0.0;
  for (int i = 0; i < n; ++i) {
    TreeStep& s = steps_[static_cast<size_t>(i)];
    s.length = steps_[static_cast<size_t>(i) + 1].time - s.time;
    steps_[static_cast<size_t>(i) + 1].spacing = std::sqrt(s.length * 3) * s.volatility;
    // Refused: a step of no length, a volatility that is not positive (no spacing, or one
    // that turns the lattice over), and a reversion that makes 1 - a*L <= 0 (the top
    // node's branch would leave the next step's nodes).
    if (!(s.length > 0) || !std::isfinite(s.length)) return kTreeNotBuilt;
    if (!(s.volatility > 0) || !std::isfinite(s.volatility)) return kTreeNotBuilt;
    if (!std::isfinite(s.reversion) || !(1 - s.reversion * s.length > 0)) return kTreeNotBuilt;
    if (!std::isfinite(steps_[static_cast<size_t>(i) + 1].spacing)) return kTreeNotBuilt;
  }

  // Maturities latest first; step i sees the leading ones at or after t_i.
  maturities_.resize(static_cast<size_t>(maturity_total_));
  for (int k = 0; k < maturity_total_; ++k) {
    maturities_[static_cast<size_t>(k)] =
        maturity_curve_[static_cast<size_t>(maturity_total_ - 1 - k)].x;
  }
  int k = maturity_total_;
  for (int i = 0; i < n; ++i) {
    const double t = steps_[static_cast<size_t>(i)].time;
    // Counts shrink as t grows: start from the previous step's count.
    while (k > 0 && !(maturities_[static_cast<size_t>(k - 1)] >= t)) --k;
    int leading = 0;
    while (leading < k && maturities_[static_cast<size_t>(leading)] >= t) ++leading;
    steps_[static_cast<size_t>(i)].maturity_count = leading;
    k = leading;
  }
  return 0;
}

// The widths of every step, from the top node's branching alone, and the work they mean,
// before any node is allocated. Writes lowest_level and node_count of every step. Every
// step counts against the node bound, fitted or not; the pairs count where node curves can
// be formed: every step with the sweep, the steps up to the last date without it.
int ShortRateTree::size_steps() {
  int64_t nodes = 0;
  int64_t pairs = 0;
  int width = 1;
  const bool swept = sweeps_zero_bonds(kind_);
  const int64_t pair_bound = swept ? kMaxSweptNodeMaturities : kMaxNormalNodeMaturities;
  for (int i = 0; i < step_count_; ++i) {
    TreeStep& s = steps_[static_cast<size_t>(i)];
    s.node_count = width;
    s.lowest_level = -(width - 1) / 2;
    nodes += width;
    const int64_t step_pairs = static_cast<int64_t>(width) * s.maturity_count;
    if (swept || i <= last_date_step_) pairs += step_pairs;
    if (nodes > kMaxTreeNodes || pairs > pair_bound || step_pairs > kMaxStepNodeMaturities) {
      return kTreeTooLarge;
    }
    if (i < fitted_steps_) widest_ = std::max(widest_, width);
    const StepShape shape = step_shape(s, steps_[static_cast<size_t>(i) + 1]);
    const int top = (width - 1) / 2;
    const double expected = expected_state(top, shape);
    const double natural = natural_level(expected, shape);
    if (!level_in_range(natural)) return kTreeTooLarge;
    const int below =
        width > 1 ? static_cast<int>(natural_level(expected_state(top - 1, shape), shape)) : 0;
    const int k_top = top_target(expected, static_cast<int>(natural), shape, width > 1, below);
    if (k_top < 0) return kTreeNotBuilt;  // cannot happen with 1 - a*L > 0: kept as a guard
    if (2 * static_cast<int64_t>(k_top) + 3 > kMaxTreeNodes) return kTreeTooLarge;
    width = 2 * k_top + 3;
  }
  return 0;
}

int ShortRateTree::allocate_nodes() {
  row_start_.resize(static_cast<size_t>(fitted_steps_));
  size_t total = 0;
  for (int i = 0; i < fitted_steps_; ++i) {
    row_start_[static_cast<size_t>(i)] = total;
    total += static_cast<size_t>(steps_[static_cast<size_t>(i)].node_count);
  }
  discounts_.resize(total);
  if (static_cast<int64_t>(total * sizeof(TreeBranch)) <= kMaxKeptBranchBytes) {
    kept_branches_.resize(total);
  }
  return 0;
}

namespace {

// The branches of the node u levels above the centre of a step of the given shape,
// targets still as levels of step i + 1. The top node (is_top) branches one level lower
// when that keeps its probabilities non-negative, never below below_target, the level of
// the node beneath it; a top node whose probabilities still leave [0, 1] goes up for sure.
TreeBranch upper_branch(int u, bool is_top, int below_target, const StepShape& shape) noexcept {
  const double expected = expected_state(u, shape);
  int k = static_cast<int>(natural_level(expected, shape));
  if (is_top) k = top_target(expected, k, shape, u > 0, below_target);
  const double e = expected - k * shape.next;
  double p_up = 0.0;
  double p_down = 0.0;
  branch_probabilities(e, shape, p_up, p_down);
  if (is_top && (p_up < 0 || p_down < 0 || p_up + p_down > 1)) {
    p_up = 1.0;
    p_down = 0.0;
  }
  return TreeBranch{p_up, p_down, k};
}

// The mirror of an upper node: as far below the centre, branching the other way. The
// centre itself takes its mirror's form (its probabilities are equal there).
TreeBranch mirrored(const TreeBranch& b) noexcept {
  return TreeBranch{b.p_down, b.p_up, -b.target};
}

}  // namespace

namespace {

bool same_shape(const StepShape& a, const StepShape& b) noexcept {
  return a.dx == b.dx && a.next == b.next && a.v == b.v && a.m == b.m && a.d == b.d;
}

// A step's shape and index, for the fit to find the latest kept row of a shape. A grid of
// equal steps has a handful of shapes (its lengths differ in the last bits); a product
// grid, whose periods of different day counts are cut into equal pieces, a few dozen.
struct ShapeStep {
  StepShape shape;
  int step;
};
constexpr size_t kRememberedShapes = 64;

void remember_shape(std::vector<ShapeStep>& shapes, const StepShape& shape, int step) {
  for (ShapeStep& r : shapes) {
    if (same_shape(r.shape, shape)) {
      r.step = step;
      return;
    }
  }
  if (shapes.size() < kRememberedShapes) {
    shapes.push_back(ShapeStep{shape, step});
    return;
  }
  // Full: the entry seen longest ago gives way.
  size_t oldest = 0;
  for (size_t k = 1; k < shapes.size(); ++k) {
    if (shapes[k].step < shapes[oldest].step) oldest = k;
  }
  shapes[oldest] = ShapeStep{shape, step};
}

// The forward induction of Arrow-Debreu prices over one step (Hull and White, 1994,
// Section 4): each node's price, discounted over the step, goes to its three successors in
// step i + 1 with the branch probabilities, qn[k + 1] += p_up*w, qn[k] += p_middle*w,
// qn[k - 1] += p_down*w. Each successor's sum is formed in node order, as that scatter
// forms it; the three sums a node adds to are held in registers while the targets rise one
// level a node (every node but those at the edges), so no sum waits on its own store.
void roll_forward(const TreeBranch* branches, const double* discount, const double* q, int count,
                  double* qn) noexcept {
  int k = branches[0].target;
  double down = qn[k - 1];
  double mid = qn[k];
  double up = qn[k + 1];
  for (int j = 0; j < count; ++j) {
    const TreeBranch& node = branches[j];
    if (node.target != k) {
      if (node.target == k + 1) {
        qn[k - 1] = down;  // no later node reaches it
        down = mid;
        mid = up;
        up = qn[k + 2];
      } else {
        qn[k - 1] = down;
        qn[k] = mid;
        qn[k + 1] = up;
        down = qn[node.target - 1];
        mid = qn[node.target];
        up = qn[node.target + 1];
      }
      k = node.target;
    }
    const double w = discount[j] * q[j];
    up += node.p_up * w;
    mid += ((1 - node.p_up) - node.p_down) * w;
    down += node.p_down * w;
  }
  qn[k - 1] = down;
  qn[k] = mid;
  qn[k + 1] = up;
}

}  // namespace

// The branching of step i with every shift still 0 (the node rates come from the fit);
// targets as indices of step i + 1, whose centre is one level above the top's target.
// A node's branches depend only on its level and the step's shape, the top node's also on
// its being the top: where the step held in known has the same shape (the equal steps of
// a grid), the levels below both tops are taken from it, their targets moved to this
// step's indices, and only the others formed.
void ShortRateTree::branch_row(int i, TreeBranch* row, const TreeBranch* known,
                               int known_step) const noexcept {
  const TreeStep& s = steps_[static_cast<size_t>(i)];
  const StepShape shape = step_shape(s, steps_[static_cast<size_t>(i) + 1]);
  const int centre = -s.lowest_level;
  const int top = s.node_count - 1;
  const int next_centre =
      i < step_count_ - 1 ? -steps_[static_cast<size_t>(i) + 1].lowest_level : 0;
  int first = centre;  // the first node formed, at or above the centre
  int below = 0;       // the level of the node beneath, as the top node reads it
  if (known != nullptr && known_step != i && known_step >= 0 && known_step < step_count_) {
    const TreeStep& k = steps_[static_cast<size_t>(known_step)];
    const int known_centre = -k.lowest_level;
    const int shared = std::min(k.node_count - 1 - known_centre, top - centre);  // levels
    if (shared > 0 &&
        same_shape(shape, step_shape(k, steps_[static_cast<size_t>(known_step) + 1]))) {
      const int known_next_centre = known_step < step_count_ - 1
                                        ? -steps_[static_cast<size_t>(known_step) + 1].lowest_level
                                        : 0;
      const int move = centre - known_centre;                // of the node indices
      const int retarget = next_centre - known_next_centre;  // of the targets
      // Moved in the order that reads each known node before it is written (row and known
      // may be one buffer).
      const int low = known_centre - (shared - 1);
      const int high = known_centre + (shared - 1);
      for (int step = 0; step <= high - low; ++step) {
        const int from = move > 0 ? high - step : low + step;
        TreeBranch b = known[from];
        b.target += retarget;
        row[from + move] = b;
      }
      first = centre + shared;
      below = row[first - 1].target - next_centre;
    }
  }
  for (int node_index = first; node_index <= top; ++node_index) {
    const int u = node_index - centre;
    TreeBranch b = upper_branch(u, node_index == top, below, shape);
    below = u == 0 ? -b.target : b.target;
    TreeBranch m = mirrored(b);
    b.target += next_centre;
    m.target += next_centre;
    row[node_index] = b;
    row[2 * centre - node_index] = m;
  }
}

TreeBranch ShortRateTree::branch(int i, int j) const noexcept {
  const TreeStep& s = steps_[static_cast<size_t>(i)];
  const StepShape shape = step_shape(s, steps_[static_cast<size_t>(i) + 1]);
  const int centre = -s.lowest_level;
  const int top = s.node_count - 1;
  const int u = j >= centre ? j - centre : centre - j;
  const bool is_top = centre + u == top;
  // The level of the node beneath the top one: its natural level (the centre's is 0).
  const int below =
      is_top && u > 1 ? static_cast<int>(natural_level(expected_state(u - 1, shape), shape)) : 0;
  TreeBranch b = upper_branch(u, is_top, below, shape);
  if (j <= centre) b = mirrored(b);
  if (i < step_count_ - 1) b.target += -steps_[static_cast<size_t>(i) + 1].lowest_level;
  return b;
}

int ShortRateTree::fit() {
  if (transform_.mode() == 0) return fit_steps(IdentityMap{});
  return fit_steps(TransformMap{transform_});
}

// Step by step: the shift and discount factors of step i, then its branching and the
// Arrow-Debreu prices of step i + 1 (one pass over each step's nodes while they are in
// cache).
template <typename Map>
int ShortRateTree::fit_steps(Map map) {
  const int n = fitted_steps_;
  const size_t widest = static_cast<size_t>(widest_);
  // Arrow-Debreu prices of steps i and i + 1, the branches of step i, and dr/dx at each node
  // of a step for a transform other than the identity.
  std::vector<double> q(widest + 2, 0.0);
  std::vector<double> q_next(widest + 2, 0.0);
  std::vector<TreeBranch> row(kept_branches_.empty() ? widest : 0);
  std::vector<double> rate_slopes(Map::kUnitSlope ? 0 : widest);
  q[0] = 1.0;
  double alpha = transform_.to_state(curve_.interpolate(steps_[1].time));
  const double* previous_discount = nullptr;  // the last step fitted, as the next one reads it
  std::vector<ShapeStep> shapes;  // in a tree that keeps its branches: the latest step of a shape
  int previous_centre = 0;
  double previous_dx = 0.0;
  double previous_tau = 0.0;

  for (int i = 0; i < n; ++i) {
    TreeStep& s = steps_[static_cast<size_t>(i)];
    // The row of discount factors holds each Newton pass's factors, then the fitted ones.
    double* discount = discounts_.data() + row_start_[static_cast<size_t>(i)];
    double* g = rate_slopes.data();
    const double* qi = q.data();
    const int count = s.node_count;
    const int centre = -s.lowest_level;
    const double dx = s.spacing;
    const double tau = s.length * kOneOverDays;
    const double t_next = steps_[static_cast<size_t>(i) + 1].time;
    const double target_discount =
        std::exp(curve_.interpolate(t_next) * (t_next - start_) * kMinusOneOverDays);

    // Newton on the shift: the sum of Q*exp(-r*tau) over the step's nodes must equal the
    // curve's discount factor to t_(i+1). The first pass starts from the previous step's
    // shift: where this step has the previous one's spacing and length (the equal steps of
    // a grid), a node at a level the previous step had has the same state, rate and
    // exp(-r*tau) to the last bit, and its discount factor is read back instead.
    const bool same_length = i > 0 && dx == previous_dx && tau == previous_tau;
    const int reused_low = same_length ? centre - previous_centre : count;  // first reused j
    const int reused_high = same_length ? centre + previous_centre : -1;    // last reused j
    double f = 0.0;
    int passes = 0;
    do {
      if (passes == kMaxFitPasses) return kTreeNotBuilt;
      ++passes;
      // The factors at this shift first, then their sums (in node order): the loop that
      // calls exp keeps nothing else live across the call.
      const bool reuse = passes == 1 && same_length && reused_low >= 0;
      const int copy_low = reuse ? reused_low : count;  // the copied factors, if any
      const int copy_high = reuse ? reused_high : count - 1;
      for (int j = 0; j < copy_low; ++j) {
        discount[j] = std::exp(-(map.to_rate((j - centre) * dx + alpha) * tau));
      }
      if (reuse) {
        std::copy(previous_discount, previous_discount + (reused_high - reused_low + 1),
                  discount + reused_low);
      }
      for (int j = copy_high + 1; j < count; ++j) {
        discount[j] = std::exp(-(map.to_rate((j - centre) * dx + alpha) * tau));
      }
      if (!Map::kUnitSlope) {
        for (int j = 0; j < count; ++j) {
          g[j] = 1 / map.state_slope(map.to_rate((j - centre) * dx + alpha));  // dr/dx
        }
      }
      double sum = 0.0;
      double slope = 0.0;
      for (int j = 0; j < count; ++j) {
        const double d = discount[j];
        sum += d * qi[j];
        // With the identity, d*(dr/dx) is d*1, exact.
        slope += -((Map::kUnitSlope ? d : d * g[j]) * tau) * qi[j];
      }
      f = sum - target_discount;
      alpha = alpha - f / slope;
    } while (std::fabs(f) > kFitTolerance);
    if (!(std::fabs(f) <= kFitTolerance) || !std::isfinite(alpha)) return kTreeNotBuilt;
    s.shift = alpha;

    // The fitted step's factors. The last fitted step's are read by no walk (nothing steps
    // back from beyond it): discount() forms them where asked.
    const bool last = i == n - 1;
    for (int j = 0; j < count; ++j) {
      const double r = map.to_rate((j - centre) * dx + alpha);
      if (!std::isfinite(r)) return kTreeNotBuilt;
      if (!last) discount[j] = std::exp(-(r * tau));
    }
    previous_discount = discount;
    previous_centre = centre;
    previous_dx = dx;
    previous_tau = tau;

    // Forward induction of the Arrow-Debreu prices to step i + 1.
    if (!last) {
      TreeBranch* branches = kept_branches_.empty()
                                 ? row.data()
                                 : kept_branches_.data() + row_start_[static_cast<size_t>(i)];
      if (kept_branches_.empty()) {
        branch_row(i, branches, i > 0 ? branches : nullptr, i - 1);
      } else {
        // The latest kept row of a step of this shape, if any.
        const StepShape shape = step_shape(s, steps_[static_cast<size_t>(i) + 1]);
        int known = -1;
        for (const ShapeStep& r : shapes) {
          if (same_shape(r.shape, shape)) known = r.step;
        }
        branch_row(
            i, branches,
            known >= 0 ? kept_branches_.data() + row_start_[static_cast<size_t>(known)] : nullptr,
            known);
        remember_shape(shapes, shape, i);
      }
      // The top node's middle branch, as a level, lies one below the next step's centre
      // index, so that its up branch reaches the next step's top node.
      const int next_centre = -steps_[static_cast<size_t>(i) + 1].lowest_level;
      if (branches[count - 1].target - next_centre + 1 != next_centre) {
        return kTreeNotBuilt;
      }
      const int next_count = steps_[static_cast<size_t>(i) + 1].node_count;
      double* qn = q_next.data();
      std::fill(qn, qn + next_count, 0.0);
      roll_forward(branches, discount, qi, count, qn);
      std::swap(q, q_next);
    }
  }
  return 0;
}

double ShortRateTree::term_rate(int i, int j, double days) const noexcept {
  if (!has_node(i, j)) return kNaN;
  const double r = node_rate(i, j);
  if (kind_ != ShortRateModel::kNormal) return r;
  const double c = days < 1 ? 1.0 : days;
  const double t = steps_[static_cast<size_t>(i)].time;
  const double delta = (steps_[static_cast<size_t>(i) + 1].time - t) * kOneOverDays;
  const double h = t - delta * kMinusDaysPerYear;
  const NormalStep from = normal_step(t);
  const NormalFactors step = normal_factors(from, h);
  const NormalFactors maturity = normal_factors(from, t + c);
  return normal_term_rate(r, delta, step.ln_a, step.b, c, maturity.b, maturity.ln_a);
}

double ShortRateTree::tree_b(double t, double T) const noexcept {
  return reversion_decay(reversion_now_, T - t).b;
}

double ShortRateTree::tree_ln_a(double t, double T) const noexcept {
  return normal_factors(normal_step(t), T).ln_a;
}

ShortRateTree::NormalStep ShortRateTree::normal_step(double t) const noexcept {
  const double s = start_;
  const double a = reversion_now_;
  const double r_t = curve_.interpolate(t);
  // slope: change of the zero rate per day, over a day on each side; forward: the
  // instantaneous forward rate at t.
  const double slope = (curve_.interpolate(t + 1) - curve_.interpolate(t - 1)) / 2;
  NormalStep n;
  n.t = t;
  n.forward = r_t + (t - s) * slope;
  n.log_discount = r_t * (t - s) * kOneOverDays;
  n.spread_decay = std::fabs(a) >= kTinyReversion ? 1 - std::exp(-2 * a * (t - s)) : 0.0;
  return n;
}

ShortRateTree::NormalFactors ShortRateTree::normal_factors(const NormalStep& from,
                                                           double T) const noexcept {
  const double t = from.t;
  const double s = start_;
  const double a = reversion_now_;
  const double sigma = volatility_now_;
  const double r_T = curve_.interpolate(T);
  // q: ln(P(T)/P(t)).
  const double q = from.log_discount - r_T * (T - s) * kOneOverDays;
  const ReversionDecay d = reversion_decay(a, T - t);
  const double b = d.b;  // tree_b(t, T)
  double w = 0.0;        // sigma^2/(4a)*(1 - exp(-2a(t - s)))*B^2, in days
  if (std::fabs(a) >= kTinyReversion) {
    const double u = sigma * d.decay * kOneOverDays;
    w = (u * (from.spread_decay * u)) * 0.25 / ((a * a) * a);
  } else {
    const double v = (T - t) * sigma * kOneOverDays;
    w = (t - s) * v * v * 0.5;
  }
  return NormalFactors{b, q + from.forward * b * kOneOverDays - w};
}

}  // namespace zelt

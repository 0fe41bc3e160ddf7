#include "tree/short_rate_tree.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

#include "frame/constants.h"

namespace zelt {

namespace {

constexpr double kFitTolerance = 0.0000001;  // absolute, on a discount factor
constexpr double kTinyReversion = 1e-10;      // per day: below it tree_b and W take their limits
constexpr double kPricedAtPar = 1.0;          // days: a maturity this close to t_i pays 1 there
constexpr double kLeastPrice = std::numeric_limits<double>::denorm_min();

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

// The normal model's zero yield from a node with step rate r, given the step's factors
// (delta = L_i/365, ln A and B to h) and the maturity's (c days, B and ln A to t_i + c).
// Dividing by B(t_i, h) turns the rate that discounts over the whole step into the
// instantaneous short rate of the closed form.
inline double term_rate_from(double r, double delta, double ln_a_h, double b_h, double c,
                             double b_c, double ln_a_c) {
  return (b_c * ((delta * r + ln_a_h) / b_h) - ln_a_c) * kDaysPerYear / c;
}

// The fit's view of the transform. For the identity (the normal model and every model
// without a transform of its own) r = x and dr/dx = 1 are spelled out, so the hot loop has
// no call and no branch; 1/1 and d*1 are exact, so the results are those of the transform.
struct IdentityMap {
  double to_rate(double x) const noexcept { return x; }
  double state_slope(double) const noexcept { return 1.0; }
};

struct TransformMap {
  const RateTransform& transform;
  double to_rate(double x) const noexcept { return transform.to_rate(x); }
  double state_slope(double r) const noexcept { return transform.state_slope(r); }
};

}  // namespace

ShortRateTree::ShortRateTree(int model, int step_parameter, int value_slots, double start,
                             double end, const PointList& dates, const PointList& zero_curve,
                             const PointList& reversion_curve, const PointList& volatility_curve,
                             const PointList& transform_table, int grid_mode)
    : model_(model),
      step_parameter_(step_parameter),
      value_slots_(value_slots),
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
    nodes_.clear();
    values_.clear();
    prices_.clear();
    prices_work_.clear();
  }
}

int ShortRateTree::build(int grid_mode) {
  if (grid_.status() != 0 || curve_.status() != 0 || maturity_curve_.status() != 0 ||
      reversion_curve_.status() != 0 || volatility_curve_.status() != 0 ||
      transform_table_.status() != 0) {
    return kTreeNotBuilt;
  }
  if (step_parameter_ <= 0 || value_slots_ < 1 || curve_.empty() || grid_.empty()) {
    return kTreeNotBuilt;
  }

  // Models 1 and 2 have their own transforms; every other model is the identity.
  const int mode = (model_ == 1 || model_ == 2) ? model_ : 0;
  transform_ = RateTransform(mode, transform_table_.count(), transform_table_.begin());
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
  reversion_now_ = reversion_curve_.interpolate(start_);
  volatility_now_ = volatility_curve_.interpolate(start_);
  maturity_total_ = maturity_curve_.count();

  int s = build_steps();
  if (s == 0) s = size_steps();
  if (s == 0) s = allocate_nodes();
  if (s == 0) s = fit();
  if (s == 0) s = start_yields();
  return s;
}

int ShortRateTree::build_steps() {
  const int n = step_count_;
  steps_.assign(static_cast<size_t>(n) + 1, TreeStep{});
  for (int i = 0; i < n; ++i) steps_[static_cast<size_t>(i)].time = grid_[static_cast<size_t>(i)].x;
  steps_[static_cast<size_t>(n)].time =
      2 * steps_[static_cast<size_t>(n - 1)].time - steps_[static_cast<size_t>(n - 2)].time;
  if (!std::isfinite(steps_[static_cast<size_t>(n)].time)) return kTreeNotBuilt;

  // Parameters averaged over each step; the extra record copies the last step's.
  for (int i = 0; i < n; ++i) {
    TreeStep& s = steps_[static_cast<size_t>(i)];
    const double t = s.time;
    const double t_next = steps_[static_cast<size_t>(i) + 1].time;
    s.reversion = (reversion_curve_.interpolate(t_next) + reversion_curve_.interpolate(t)) * 0.5;
    s.volatility = (volatility_curve_.interpolate(t_next) + volatility_curve_.interpolate(t)) * 0.5;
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
// before any node is allocated. Writes lowest_level and node_count of every step.
int ShortRateTree::size_steps() {
  int64_t nodes = 0;
  int64_t pairs = 0;
  int width = 1;
  for (int i = 0; i < step_count_; ++i) {
    TreeStep& s = steps_[static_cast<size_t>(i)];
    s.node_count = width;
    s.lowest_level = -(width - 1) / 2;
    nodes += width;
    const int64_t step_pairs = static_cast<int64_t>(width) * s.maturity_count;
    pairs += step_pairs;
    if (nodes > kMaxTreeNodes || pairs > kMaxTreeNodeMaturities ||
        step_pairs > kMaxStepNodeMaturities) {
      return kTreeTooLarge;
    }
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
  const int n = step_count_;
  nodes_.resize(static_cast<size_t>(n));
  values_.resize(static_cast<size_t>(last_date_step_) + 1);
  for (int i = 0; i < n; ++i) {
    const TreeStep& s = steps_[static_cast<size_t>(i)];
    nodes_[static_cast<size_t>(i)].resize(static_cast<size_t>(s.node_count));
    if (i <= last_date_step_) {
      values_[static_cast<size_t>(i)].assign(
          static_cast<size_t>(s.node_count) * static_cast<size_t>(value_slots_), 0.0);
    }
  }
  return 0;
}

// The branching of step i: targets (as indices of step i + 1) and probabilities, with every
// shift still 0; the node rates come from the fit.
int ShortRateTree::branch_step(int i) {
  const int n = step_count_;
  const TreeStep& s = steps_[static_cast<size_t>(i)];
  const StepShape shape = step_shape(s, steps_[static_cast<size_t>(i) + 1]);
  TreeNode* row = nodes_[static_cast<size_t>(i)].data();
  const int centre = -s.lowest_level;
  const int top = s.node_count - 1;
  // The centre and the nodes above it; each stores its mirror below the centre too.
  for (int node_index = centre; node_index <= top; ++node_index) {
    const int j = node_index - centre;
    const double expected = expected_state(j, shape);
    int k = static_cast<int>(natural_level(expected, shape));
    if (node_index == top) {
      k = top_target(expected, k, shape, node_index > centre,
                     node_index > centre ? row[node_index - 1].target : 0);
    }
    const double e = expected - k * shape.next;
    double p_up = 0.0;
    double p_down = 0.0;
    branch_probabilities(e, shape, p_up, p_down);
    if (node_index == top && (p_up < 0 || p_down < 0 || p_up + p_down > 1)) {
      p_up = 1.0;
      p_down = 0.0;
    }
    row[node_index] = TreeNode{p_up, p_down, 0.0, k};
    // The mirror: as far below the centre, branching the other way. At the centre both
    // stores hit the same node, whose probabilities are equal there.
    row[2 * centre - node_index] = TreeNode{p_down, p_up, 0.0, -k};
  }
  if (i < n - 1) {
    // Targets become indices of step i + 1, whose centre is one level above the top's.
    const int next_centre = -steps_[static_cast<size_t>(i) + 1].lowest_level;
    if (row[top].target + 1 != next_centre) return kTreeNotBuilt;
    for (int q = 0; q < s.node_count; ++q) row[q].target += next_centre;
  }
  return 0;
}

int ShortRateTree::fit() {
  if (transform_.mode() == 0) return fit_steps(IdentityMap{});
  return fit_steps(TransformMap{transform_});
}

// Step by step: the branching of step i, then its shift and rates, then the Arrow-Debreu
// prices of step i + 1 (one pass over each step's nodes while they are in cache).
template <typename Map>
int ShortRateTree::fit_steps(Map map) {
  const int n = step_count_;
  int widest = 1;
  for (int i = 0; i < n; ++i) widest = std::max(widest, steps_[static_cast<size_t>(i)].node_count);
  // Arrow-Debreu prices of steps i and i + 1.
  std::vector<double> q(static_cast<size_t>(widest), 0.0);
  std::vector<double> q_next(static_cast<size_t>(widest), 0.0);
  q[0] = 1.0;
  double alpha = transform_.to_state(curve_.interpolate(steps_[1].time));

  for (int i = 0; i < n; ++i) {
    const int branched = branch_step(i);
    if (branched != 0) return branched;
    TreeStep& s = steps_[static_cast<size_t>(i)];
    TreeNode* row = nodes_[static_cast<size_t>(i)].data();
    const double* qi = q.data();
    const int count = s.node_count;
    const int centre = -s.lowest_level;
    const double dx = s.spacing;
    const double tau = s.length * kOneOverDays;
    const double t_next = steps_[static_cast<size_t>(i) + 1].time;
    const double target_discount =
        std::exp(curve_.interpolate(t_next) * (t_next - start_) * kMinusOneOverDays);

    // Newton on the shift: the sum of Q*exp(-r*tau) over the step's nodes must equal the
    // curve's discount factor to t_(i+1).
    double f = 0.0;
    int passes = 0;
    do {
      if (passes == kMaxFitPasses) return kTreeNotBuilt;
      ++passes;
      double sum = 0.0;
      double slope = 0.0;
      for (int j = 0; j < count; ++j) {
        const double x = (j - centre) * dx + alpha;
        const double r = map.to_rate(x);
        const double g = 1 / map.state_slope(r);  // dr/dx
        const double d = std::exp(-(r * tau));
        sum += d * qi[j];
        slope += -(d * g * tau) * qi[j];
      }
      f = sum - target_discount;
      alpha = alpha - f / slope;
    } while (std::fabs(f) > kFitTolerance);
    if (!(std::fabs(f) <= kFitTolerance) || !std::isfinite(alpha)) return kTreeNotBuilt;
    s.shift = alpha;

    for (int j = 0; j < count; ++j) {
      const double r = map.to_rate((j - centre) * dx + alpha);
      if (!std::isfinite(r)) return kTreeNotBuilt;
      row[j].discount = std::exp(-(r * tau));
    }

    // Forward induction of the Arrow-Debreu prices to step i + 1.
    if (i < n - 1) {
      const int next_count = steps_[static_cast<size_t>(i) + 1].node_count;
      double* qn = q_next.data();
      std::fill(qn, qn + next_count, 0.0);
      for (int j = 0; j < count; ++j) {
        const TreeNode& node = row[j];
        const double w = node.discount * qi[j];
        const int k = node.target;
        qn[k + 1] += node.p_up * w;
        qn[k] += ((1 - node.p_up) - node.p_down) * w;
        qn[k - 1] += node.p_down * w;
      }
      std::swap(q, q_next);
    }
  }
  return 0;
}

int ShortRateTree::start_yields() {
  const int n = step_count_;
  if (model_ == 0) {
    // The normal model's node curves come from term_rate: no zero-bond prices needed.
    for (int i = last_date_step_ + 1; i < n; ++i) release_nodes(i);
    return 0;
  }
  size_t largest = 0;
  for (int i = 0; i < n; ++i) {
    const TreeStep& s = steps_[static_cast<size_t>(i)];
    largest = std::max(largest,
                       static_cast<size_t>(s.node_count) * static_cast<size_t>(s.maturity_count));
  }
  prices_.assign(largest, 0.0);
  prices_work_.assign(largest, 0.0);
  // From the last step back to the last product date; every step after it is released
  // as soon as the step before it has its prices.
  for (int i = n - 1; i >= last_date_step_; --i) {
    const int s = compute_prices(i);
    if (s != 0) return s;
    if (i < n - 1) release_nodes(i + 1);
  }
  return 0;
}

// Zero-bond prices of step i for its maturities, from those of step i + 1 (held in prices_)
// by one step of backward induction; a maturity within a day of t_i is worth 1 there.
int ShortRateTree::compute_prices(int i) {
  const TreeStep& s = steps_[static_cast<size_t>(i)];
  const int width = s.node_count;
  const int count = s.maturity_count;
  const double t = s.time;
  // The leading maturities at least a day after t_i are priced from step i + 1; they are
  // grid times after t_i, hence maturities of step i + 1 too.
  int deferred = 0;
  while (deferred < count &&
         !(std::fabs(t - maturities_[static_cast<size_t>(deferred)]) < kPricedAtPar)) {
    ++deferred;
  }
  const int next_count =
      i + 1 < step_count_ ? steps_[static_cast<size_t>(i) + 1].maturity_count : 0;
  if (deferred > next_count || (deferred > 0 && price_step_ != i + 1)) return kTreeNotBuilt;

  const TreeNode* row = nodes_[static_cast<size_t>(i)].data();
  const double* next = prices_.data();
  double* out = prices_work_.data();
  const size_t stride = static_cast<size_t>(next_count);
  for (int j = 0; j < width; ++j) {
    const TreeNode& node = row[j];
    const double d = node.discount;
    const double p_middle = (1 - node.p_up) - node.p_down;
    double* y = out + static_cast<size_t>(j) * static_cast<size_t>(count);
    if (deferred > 0) {
      const double* mid = next + static_cast<size_t>(node.target) * stride;
      const double* up = mid + stride;
      const double* down = mid - stride;
      for (int f = 0; f < deferred; ++f) {
        y[f] = d * (p_middle * mid[f] + node.p_up * up[f] + node.p_down * down[f]);
      }
    }
    for (int f = deferred; f < count; ++f) y[f] = 1.0;
  }
  // Yields of the steps a product can reach are logarithms of these prices: a negative or
  // non-finite price (only an overflowing discount factor could make one) fails the tree.
  if (i <= last_date_step_) {
    const size_t total = static_cast<size_t>(width) * static_cast<size_t>(count);
    for (size_t q = 0; q < total; ++q) {
      if (!(out[q] >= 0) || !std::isfinite(out[q])) return kTreeNotBuilt;
    }
  }
  std::swap(prices_, prices_work_);
  price_step_ = i;
  return 0;
}

void ShortRateTree::release_nodes(int i) noexcept {
  TreeNodeRow().swap(nodes_[static_cast<size_t>(i)]);
  steps_[static_cast<size_t>(i)].maturity_count = 0;
}

// Makes node curves of step i available: moves the price sweep down to step i and lays
// out the step's curve days, with term_rate's factors in model 0.
int ShortRateTree::prepare_curves(int i) {
  curve_step_ = -1;
  if (model_ != 0) {
    if (price_step_ < i) return -1;
    while (price_step_ > i) {
      if (compute_prices(price_step_ - 1) != 0) {
        status_ = kTreeNotBuilt;
        return -1;
      }
    }
  }
  const TreeStep& s = steps_[static_cast<size_t>(i)];
  const double t = s.time;
  const double t_next = steps_[static_cast<size_t>(i) + 1].time;
  const int count = s.maturity_count;
  skeleton_.clear();
  skeleton_.reserve(static_cast<size_t>(count) + 1);
  // Earliest first: each insertion appends, where latest first would move the whole list.
  for (int f = count - 1; f >= 0; --f) skeleton_.insert(maturities_[static_cast<size_t>(f)], 0.0);
  skeleton_.insert(t_next, 0.0);  // dropped when t_(i+1) is a maturity already
  if (skeleton_.status() != 0) return -1;

  const size_t points = static_cast<size_t>(skeleton_.count());
  skeleton_source_.resize(points);
  int f = count - 1;  // maturities latest first, the skeleton in day order
  for (size_t p = 0; p < points; ++p) {
    if (f >= 0 && skeleton_[p].x == maturities_[static_cast<size_t>(f)]) {
      skeleton_source_[p] = f--;
    } else {
      skeleton_source_[p] = -1;
    }
  }
  if (model_ == 0) {
    skeleton_factors_.resize(points);
    step_delta_ = (t_next - t) * kOneOverDays;
    const double h = t - step_delta_ * kMinusDaysPerYear;
    step_ln_a_ = tree_ln_a(t, h);
    step_b_ = tree_b(t, h);
    for (size_t p = 0; p < points; ++p) {
      const double days = skeleton_[p].x - t;
      const double c = days < 1 ? 1.0 : days;
      skeleton_factors_[p] = CurveFactors{c, tree_b(t, t + c), tree_ln_a(t, t + c)};
    }
  }
  curve_step_ = i;
  return 0;
}

int ShortRateTree::node_curve(int i, int j, PointList& curve) {
  if (!has_node(i, j)) return -1;
  if (curve_step_ != i && prepare_curves(i) != 0) return -1;
  try {
    curve = skeleton_;
  } catch (const std::bad_alloc&) {
    return -1;
  }
  const double r = node_rate(i, j);
  const size_t points = static_cast<size_t>(curve.count());
  Point* p = curve.begin();
  if (model_ == 0) {
    for (size_t q = 0; q < points; ++q) {
      const CurveFactors& c = skeleton_factors_[q];
      p[q].y = term_rate_from(r, step_delta_, step_ln_a_, step_b_, c.days, c.b, c.ln_a);
    }
    return 0;
  }
  const TreeStep& s = steps_[static_cast<size_t>(i)];
  const double* prices =
      prices_.data() + static_cast<size_t>(j) * static_cast<size_t>(s.maturity_count);
  for (size_t q = 0; q < points; ++q) {
    const int f = skeleton_source_[q];
    if (f < 0) {
      p[q].y = r;  // t_(i+1): the node's own rate
      continue;
    }
    const double e = (maturities_[static_cast<size_t>(f)] - s.time) * kOneOverDays;
    if (e > 0) {
      // A price that underflowed to 0 (a node whose rates stay in the thousands of percent
      // until the maturity, as in a lognormal tree of many steps) is read as the least
      // positive double: its yield stays finite, and the payment is worth 0 to the last digit.
      const double price = prices[f] > 0 ? prices[f] : kLeastPrice;
      p[q].y = -std::log(price) / e;
    } else {
      // The maturity at the step's own time: the node's rate, or 0 when it is the only one.
      p[q].y = f >= 1 ? r : 0.0;
    }
  }
  return 0;
}

double ShortRateTree::term_rate(int i, int j, double days) const noexcept {
  if (!has_node(i, j)) return kNaN;
  const double r = node_rate(i, j);
  if (model_ != 0) return r;
  const double c = days < 1 ? 1.0 : days;
  const double t = steps_[static_cast<size_t>(i)].time;
  const double delta = (steps_[static_cast<size_t>(i) + 1].time - t) * kOneOverDays;
  const double h = t - delta * kMinusDaysPerYear;
  return term_rate_from(r, delta, tree_ln_a(t, h), tree_b(t, h), c, tree_b(t, t + c),
                        tree_ln_a(t, t + c));
}

double ShortRateTree::tree_b(double t, double T) const noexcept {
  const double a = reversion_now_;
  if (std::fabs(a) >= kTinyReversion) return (1 - std::exp(-a * (T - t))) / a;
  return T - t;
}

double ShortRateTree::tree_ln_a(double t, double T) const noexcept {
  const double s = start_;
  const double a = reversion_now_;
  const double sigma = volatility_now_;
  const double r_t = curve_.interpolate(t);
  const double r_T = curve_.interpolate(T);
  // slope: change of the zero rate per day, over a day on each side; F: the instantaneous
  // forward rate at t; q: ln(P(T)/P(t)).
  const double slope = (curve_.interpolate(t + 1) - curve_.interpolate(t - 1)) / 2;
  const double forward = r_t + (t - s) * slope;
  const double q = r_t * (t - s) * kOneOverDays - r_T * (T - s) * kOneOverDays;
  const double b = tree_b(t, T);
  double w = 0.0;  // sigma^2/(4a)*(1 - exp(-2a(t - s)))*B^2, in days
  if (std::fabs(a) >= kTinyReversion) {
    const double u = sigma * (1 - std::exp(-a * (T - t))) * kOneOverDays;
    w = (u * ((1 - std::exp(-2 * a * (t - s))) * u)) * 0.25 / ((a * a) * a);
  } else {
    const double v = (T - t) * sigma * kOneOverDays;
    w = (t - s) * v * v * 0.5;
  }
  return q + forward * b * kOneOverDays - w;
}

}  // namespace zelt

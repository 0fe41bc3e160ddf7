#include "tree/tree_walker.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <utility>

#include "frame/constants.h"

namespace zelt {

namespace {

constexpr double kPricedAtPar = 1.0;  // days: a maturity this close to t_i pays 1 there
constexpr double kLeastPrice = std::numeric_limits<double>::denorm_min();

// V(k)*(1 - p_up - p_down) + (V(k-1)*p_down + V(k+1)*p_up) with V(m) = v[m*stride].
inline double expectation(const TreeBranch& n, const double* v, size_t stride) noexcept {
  const size_t k = static_cast<size_t>(n.target) * stride;
  return v[k] * ((1 - n.p_up) - n.p_down) + (v[k - stride] * n.p_down + v[k + stride] * n.p_up);
}

}  // namespace

TreeWalker::TreeWalker(const ShortRateTree& tree, int value_slots, bool keep_steps) noexcept
    : tree_(tree), slots_(value_slots), keep_steps_(keep_steps) {
  if (tree.status() != 0 || value_slots < 1) {
    status_ = kTreeNotBuilt;
    return;
  }
  try {
    status_ = start();
  } catch (const std::bad_alloc&) {
    status_ = kTreeNotBuilt;
  }
}

int TreeWalker::start() {
  const int last = tree_.last_date_step();
  const size_t widest = static_cast<size_t>(tree_.widest_step());
  const size_t slots = static_cast<size_t>(slots_);
  if (keep_steps_) {
    kept_.resize(static_cast<size_t>(last) + 1);
    for (int i = 0; i <= last; ++i) {
      kept_[static_cast<size_t>(i)].assign(static_cast<size_t>(tree_.step(i).node_count) * slots,
                                           0.0);
    }
    current_ = kept_[static_cast<size_t>(last)].data();
  } else {
    rows_[0].assign(widest * slots, 0.0);
    rows_[1].assign(widest * slots, 0.0);
    current_ = rows_[0].data();
    next_ = rows_[1].data();
  }
  held_.assign(widest, 0.0);  // nothing is held at the last step
  branches_.resize(widest);
  step_ = last;
  if (!sweeps_zero_bonds(tree_.short_rate_model())) return 0;

  // The sweep, from the last step back to the last product date.
  const int n = tree_.step_count();
  size_t largest = 0;
  for (int i = 0; i < n; ++i) {
    const TreeStep& s = tree_.step(i);
    largest = std::max(largest,
                       static_cast<size_t>(s.node_count) * static_cast<size_t>(s.maturity_count));
  }
  prices_.assign(largest, 0.0);
  prices_work_.assign(largest, 0.0);
  sweep_branches_.resize(widest);
  for (int i = n - 1; i >= last; --i) {
    const int s = compute_prices(i);
    if (s != 0) return s;
  }
  return 0;
}

int TreeWalker::fail() noexcept {
  status_ = kTreeNotBuilt;
  return kTreeNotBuilt;
}

int TreeWalker::step_back() noexcept {
  if (status_ != 0 || step_ == 0) return kTreeNotBuilt;
  const int i = step_ - 1;
  // Step i + 1's values become the ones read; step i gets a row of zeros.
  next_ = current_;
  if (keep_steps_) {
    current_ = kept_[static_cast<size_t>(i)].data();
  } else {
    current_ = next_ == rows_[0].data() ? rows_[1].data() : rows_[0].data();
    const size_t used = static_cast<size_t>(tree_.step(i).node_count) * static_cast<size_t>(slots_);
    std::fill(current_, current_ + used, 0.0);
  }
  const TreeBranch* row = tree_.branches(i, branches_.data(), branches_step_);
  if (row == branches_.data()) branches_step_ = i;
  const double* d = tree_.discount_row(i);
  const double* v = next_;
  const size_t stride = static_cast<size_t>(slots_);
  double* out = held_.data();
  const int count = tree_.step(i).node_count;
  for (int j = 0; j < count; ++j) out[j] = d[j] * expectation(row[j], v, stride);
  step_ = i;
  return 0;
}

double TreeWalker::kept_value(int i, int j, int s) const noexcept {
  if (!keep_steps_ || status_ != 0 || i < step_ || i > tree_.last_date_step() || j < 0 ||
      j >= tree_.step(i).node_count || s < 0 || s >= slots_) {
    return kNaN;
  }
  return kept_[static_cast<size_t>(i)][slot_index(j, s)];
}

// Zero-bond prices of step i for its maturities, from those of step i + 1 (held in prices_)
// by one step of backward induction; a maturity within a day of t_i is worth 1 there.
int TreeWalker::compute_prices(int i) {
  const TreeStep& s = tree_.step(i);
  const int width = s.node_count;
  const int count = s.maturity_count;
  const double t = s.time;
  const double* maturities = tree_.maturities();
  // The leading maturities at least a day after t_i are priced from step i + 1; they are
  // grid times after t_i, hence maturities of step i + 1 too.
  int deferred = 0;
  while (deferred < count && !(std::fabs(t - maturities[deferred]) < kPricedAtPar)) ++deferred;
  const int next_count = i + 1 < tree_.step_count() ? tree_.step(i + 1).maturity_count : 0;
  if (deferred > next_count || (deferred > 0 && price_step_ != i + 1)) return kTreeNotBuilt;

  const TreeBranch* row = nullptr;
  if (deferred > 0) {
    row = tree_.branches(i, sweep_branches_.data(), sweep_branches_step_);
    if (row == sweep_branches_.data()) sweep_branches_step_ = i;
  }
  const double* discount = tree_.discount_row(i);
  const double* next = prices_.data();
  double* out = prices_work_.data();
  const size_t stride = static_cast<size_t>(next_count);
  for (int j = 0; j < width; ++j) {
    double* y = out + static_cast<size_t>(j) * static_cast<size_t>(count);
    if (deferred > 0) {
      const TreeBranch& node = row[j];
      const double d = discount[j];
      const double p_middle = (1 - node.p_up) - node.p_down;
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
  // non-finite price (only an overflowing discount factor could make one) fails the walk.
  if (i <= tree_.last_date_step()) {
    const size_t total = static_cast<size_t>(width) * static_cast<size_t>(count);
    for (size_t q = 0; q < total; ++q) {
      if (!(out[q] >= 0) || !std::isfinite(out[q])) return kTreeNotBuilt;
    }
  }
  std::swap(prices_, prices_work_);
  price_step_ = i;
  return 0;
}

// Makes node curves of step i available: moves the price sweep down to step i and lays
// out the step's curve days, with term_rate's factors in model 0.
int TreeWalker::prepare_curves(int i) {
  curve_step_ = -1;
  const bool swept = sweeps_zero_bonds(tree_.short_rate_model());
  while (swept && price_step_ > i) {
    if (compute_prices(price_step_ - 1) != 0) return kTreeNotBuilt;
  }
  const TreeStep& s = tree_.step(i);
  const double* maturities = tree_.maturities();
  const double t = s.time;
  const double t_next = tree_.step(i + 1).time;
  const int count = s.maturity_count;
  skeleton_.clear();
  skeleton_.reserve(static_cast<size_t>(count) + 1);
  // Earliest first: each insertion appends, where latest first would move the whole list.
  for (int f = count - 1; f >= 0; --f) skeleton_.insert(maturities[f], 0.0);
  skeleton_.insert(t_next, 0.0);  // dropped when t_(i+1) is a maturity already
  if (skeleton_.status() != 0) return kTreeNotBuilt;

  const size_t points = static_cast<size_t>(skeleton_.count());
  skeleton_source_.resize(points);
  int f = count - 1;  // maturities latest first, the skeleton in day order
  for (size_t p = 0; p < points; ++p) {
    if (f >= 0 && skeleton_[p].x == maturities[f]) {
      skeleton_source_[p] = f--;
    } else {
      skeleton_source_[p] = -1;
    }
  }
  selected_ = false;
  all_factors_ = false;
  if (!swept) {
    skeleton_factors_.resize(points);
    factors_formed_.assign(points, 0);
    step_delta_ = (t_next - t) * kOneOverDays;
    const double h = t - step_delta_ * kMinusDaysPerYear;  // recomputes t_(i+1)
    step_terms_ = tree_.normal_step(t);
    const ShortRateTree::NormalFactors f = tree_.normal_factors(step_terms_, h);
    step_ln_a_ = f.ln_a;
    step_b_ = f.b;
  }
  curve_step_ = i;
  return 0;
}

const TreeWalker::CurveFactors& TreeWalker::factors(size_t point) noexcept {
  if (!factors_formed_[point]) {
    const double t = tree_.step(curve_step_).time;
    const double days = skeleton_[point].x - t;
    const double c = days < 1 ? 1.0 : days;
    const ShortRateTree::NormalFactors f = tree_.normal_factors(step_terms_, t + c);
    skeleton_factors_[point] = CurveFactors{c, f.b, f.ln_a};
    factors_formed_[point] = 1;
  }
  return skeleton_factors_[point];
}

int TreeWalker::node_curve(int j, PointList& curve) noexcept {
  if (status_ != 0 || j < 0 || j >= tree_.step(step_).node_count) return kTreeNotBuilt;
  try {
    if (curve_step_ != step_ && prepare_curves(step_) != 0) return fail();
  } catch (const std::bad_alloc&) {
    return fail();
  }
  if (!all_factors_ && !sweeps_zero_bonds(tree_.short_rate_model())) {
    for (size_t p = 0; p < skeleton_factors_.size(); ++p) factors(p);
    all_factors_ = true;
  }
  return fill_curve(j, skeleton_, skeleton_factors_.data(), skeleton_source_.data(), curve);
}

int TreeWalker::node_curve_at(int j, const double* days, int day_count, PointList& curve) noexcept {
  if (status_ != 0 || j < 0 || j >= tree_.step(step_).node_count) return kTreeNotBuilt;
  try {
    if (curve_step_ != step_ && prepare_curves(step_) != 0) return fail();
    const size_t n = day_count > 0 ? static_cast<size_t>(day_count) : 0;
    const bool same_days = selected_ && selected_days_.size() == n &&
                           std::equal(days, days + n, selected_days_.begin());
    if (!same_days && select_points(days, day_count) != 0) return fail();
  } catch (const std::bad_alloc&) {
    return fail();
  }
  return fill_curve(j, selected_skeleton_, selected_factors_.data(), selected_sources_.data(),
                    curve);
}

// The skeleton points interpolation at days reads, as PointList::interpolate finds them:
// the first point after the day and the one before it, the first point for a day before
// it, the last for a day at or after the last (and NaN). Kept for the step while the days
// are the same.
int TreeWalker::select_points(const double* days, int day_count) {
  const size_t n = day_count > 0 ? static_cast<size_t>(day_count) : 0;
  selected_ = false;
  selected_days_.assign(days, days + n);
  const Point* first = skeleton_.begin();
  const Point* last = skeleton_.end();
  const size_t points = static_cast<size_t>(skeleton_.count());
  std::vector<char> read(points, 0);
  for (size_t k = 0; k < n && points > 0; ++k) {
    const double x = days[k];
    const size_t after = static_cast<size_t>(
        std::upper_bound(first, last, x, [](double v, const Point& a) { return v < a.x; }) - first);
    if (after == 0) {
      read[0] = 1;
    } else if (after == points) {
      read[points - 1] = 1;
    } else {
      read[after - 1] = 1;
      read[after] = 1;
    }
  }
  const bool normal = !sweeps_zero_bonds(tree_.short_rate_model());
  selected_skeleton_.clear();
  selected_factors_.clear();
  selected_sources_.clear();
  for (size_t p = 0; p < points; ++p) {
    if (!read[p]) continue;
    selected_skeleton_.insert(skeleton_[p].x, 0.0);  // in day order: appended
    selected_sources_.push_back(skeleton_source_[p]);
    if (normal) selected_factors_.push_back(factors(p));
  }
  if (selected_skeleton_.status() != 0) return kTreeNotBuilt;
  selected_ = true;
  return 0;
}

// Node j's yields at the points of skeleton (the step's skeleton or a selection of it),
// written into curve, a copy of skeleton; factors (model 0) and sources (the maturity
// indices, the other models) are the points'.
int TreeWalker::fill_curve(int j, const PointList& skeleton, const CurveFactors* factors,
                           const int* sources, PointList& curve) noexcept {
  const int i = step_;
  // A caller that passes the same list from node to node already holds the skeleton's days:
  // only the yields are written again.
  bool same_days = curve.status() == 0 && curve.count() == skeleton.count();
  for (int q = 0; same_days && q < skeleton.count(); ++q) {
    same_days = curve.begin()[q].x == skeleton.begin()[q].x;
  }
  if (!same_days) {
    try {
      curve = skeleton;
    } catch (const std::bad_alloc&) {
      return fail();
    }
  }
  if (curve.status() != 0) return fail();
  const double r = tree_.node_rate(i, j);
  const size_t count = static_cast<size_t>(curve.count());
  Point* p = curve.begin();
  if (!sweeps_zero_bonds(tree_.short_rate_model())) {
    const double short_rate = normal_short_rate(r, step_delta_, step_ln_a_, step_b_);
    for (size_t q = 0; q < count; ++q) {
      p[q].y = normal_yield(short_rate, factors[q].days, factors[q].b, factors[q].ln_a);
    }
    return 0;
  }
  const TreeStep& s = tree_.step(i);
  const double* maturities = tree_.maturities();
  const double* prices =
      prices_.data() + static_cast<size_t>(j) * static_cast<size_t>(s.maturity_count);
  for (size_t q = 0; q < count; ++q) {
    const int f = sources[q];
    if (f < 0) {
      p[q].y = r;  // t_(i+1): the node's own rate
      continue;
    }
    const double e = (maturities[f] - s.time) * kOneOverDays;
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

}  // namespace zelt

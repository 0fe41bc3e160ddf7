#include "tree/rate_transform.h"

#include <new>

namespace zelt {

namespace {

// A table the transform can be built from: points with x_0 > 0, x strictly increasing and
// every y greater than 0 (NaN fails every comparison and so is refused too).
bool valid_table(int count, const Point* table) noexcept {
  if (table == nullptr || count <= 0) return false;
  if (!(table[0].x > 0)) return false;
  for (int k = 0; k < count; ++k) {
    if (!(table[k].y > 0)) return false;
    if (k > 0 && !(table[k].x > table[k - 1].x)) return false;
  }
  return true;
}

// The antiderivative of 1/s on a segment with intercept a and slope b, at rate u, without
// the segment's constant: ln(b*u + a)/b, or u/a on a flat segment (exact test with 0).
double segment_state(double a, double b, double u) noexcept {
  return b != 0 ? std::log(b * u + a) / b : u / a;
}

}  // namespace

RateTransform::RateTransform(int mode, int count, const Point* table) : mode_(mode) {
  if (mode != 2) return;
  if (!valid_table(count, table)) {
    mode_ = 0;
    return;
  }
  try {
    intercept_.assign(static_cast<size_t>(count), 0.0);
    slope_.assign(static_cast<size_t>(count), 0.0);
    offset_.assign(static_cast<size_t>(count), 0.0);
    breakpoint_.assign(static_cast<size_t>(count), 0.0);
    state_breakpoint_.assign(static_cast<size_t>(count), 0.0);
  } catch (const std::bad_alloc&) {
    status_ = -1;
    return;
  }
  count_ = count;

  // s: the line through the origin and point 0, then through each pair of neighbours; the
  // intercepts make s continuous at every breakpoint.
  intercept_[0] = 0.0;
  slope_[0] = table[0].y / table[0].x;
  breakpoint_[0] = table[0].x;
  for (int k = 1; k < count; ++k) {
    breakpoint_[k] = table[k].x;
    slope_[k] = (table[k].y - table[k - 1].y) / (table[k].x - table[k - 1].x);
    intercept_[k] = (slope_[k - 1] - slope_[k]) * breakpoint_[k - 1] + intercept_[k - 1];
  }

  // g: constants that make it continuous at every breakpoint u = D[k-1].
  offset_[0] = 0.0;
  for (int k = 1; k < count; ++k) {
    const double u = breakpoint_[k - 1];
    const double left = segment_state(intercept_[k - 1], slope_[k - 1], u);
    const double right = segment_state(intercept_[k], slope_[k], u);
    offset_[k] = left + offset_[k - 1] - right;
  }

  for (int k = 0; k < count; ++k) state_breakpoint_[k] = to_state(breakpoint_[k]);
}

}  // namespace zelt

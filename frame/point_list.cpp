#include "frame/point_list.h"

#include <algorithm>
#include <new>

namespace zelt {

namespace {

// First index whose x is not less than x (the insertion place of x).
size_t lower_index(const std::vector<Point>& p, double x) noexcept {
  return static_cast<size_t>(
      std::lower_bound(p.begin(), p.end(), x, [](const Point& a, double v) { return a.x < v; }) -
      p.begin());
}

}  // namespace

PointList::PointList(int n, const double* xs, const double* ys) {
  for (int i = 0; i < n; ++i) insert(xs[i], ys[i]);
}

int PointList::insert(double x, double y) {
  if (x != x) return 0;  // NaN: no place in an ordered list
  const size_t i = lower_index(points_, x);
  if (i < points_.size() && points_[i].x == x) return 0;  // first point of equal x wins
  try {
    points_.insert(points_.begin() + static_cast<std::ptrdiff_t>(i), Point{x, y});
  } catch (const std::bad_alloc&) {
    status_ = -1;
    return -1;
  }
  return 0;
}

void PointList::clear() noexcept {
  points_.clear();
  points_.shrink_to_fit();
  status_ = 0;
}

void PointList::reserve(size_t n) {
  try {
    points_.reserve(n);
  } catch (const std::bad_alloc&) {
    // A capacity hint only: insert reports a real shortage.
  }
}

const Point* PointList::find(double x) const noexcept {
  const size_t i = lower_index(points_, x);
  return (i < points_.size() && points_[i].x == x) ? &points_[i] : nullptr;
}

double PointList::interpolate(double x) const noexcept {
  // Special cases: empty list 0.0; x left of the table the first y; x at or right of the
  // last x (and NaN) the last y; otherwise linear on the segment [x_i, x_i+1) holding x.
  if (points_.empty()) return 0.0;
  // j = first index with x < x_j; the segment is (j - 1, j).
  const size_t j = static_cast<size_t>(
      std::upper_bound(points_.begin(), points_.end(), x,
                       [](double v, const Point& a) { return v < a.x; }) -
      points_.begin());
  if (j == 0) return points_.front().y;
  if (j == points_.size()) return points_.back().y;
  const Point& a = points_[j - 1];
  const Point& b = points_[j];
  return a.y + (x - a.x) * (b.y - a.y) / (b.x - a.x);
}

}  // namespace zelt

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
  if (n <= 0) return;
  std::vector<Point> rows;
  try {
    rows.reserve(static_cast<size_t>(n));
  } catch (const std::bad_alloc&) {
    status_ = -1;
    return;
  }
  for (int i = 0; i < n; ++i) rows.push_back(Point{xs[i], ys[i]});
  insert_rows(rows.data(), rows.size());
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

int PointList::insert_rows(const Point* rows, size_t n) {
  // Rows in read order without NaN x; the stable sort keeps equal x in read order, so the
  // first of each run of equal x is the first one read (0.0 and -0.0 are equal here too).
  const auto by_x = [](const Point& a, const Point& b) { return a.x < b.x; };
  const auto same_x = [](const Point& a, const Point& b) { return a.x == b.x; };
  try {
    std::vector<Point> fresh;
    fresh.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      if (rows[i].x == rows[i].x) fresh.push_back(rows[i]);
    }
    if (fresh.empty()) return 0;
    std::stable_sort(fresh.begin(), fresh.end(), by_x);
    fresh.erase(std::unique(fresh.begin(), fresh.end(), same_x), fresh.end());
    if (points_.empty() || points_.back().x < fresh.front().x) {
      points_.insert(points_.end(), fresh.begin(), fresh.end());  // all after the last point
      return 0;
    }
    // One merge; a point already in the list wins over a row of equal x.
    std::vector<Point> merged;
    merged.reserve(points_.size() + fresh.size());
    size_t i = 0;
    size_t j = 0;
    while (i < points_.size() && j < fresh.size()) {
      if (fresh[j].x < points_[i].x) {
        merged.push_back(fresh[j++]);
      } else {
        if (fresh[j].x == points_[i].x) ++j;
        merged.push_back(points_[i++]);
      }
    }
    merged.insert(merged.end(), points_.begin() + static_cast<std::ptrdiff_t>(i), points_.end());
    merged.insert(merged.end(), fresh.begin() + static_cast<std::ptrdiff_t>(j), fresh.end());
    points_.swap(merged);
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

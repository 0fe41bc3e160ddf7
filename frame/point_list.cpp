#include "frame/point_list.h"

#include <algorithm>
#include <new>

namespace zelt {

namespace {

// First index whose x is not less than x (the insertion place of x).
size_t lower_index(const Point* begin, const Point* end, double x) noexcept {
  return static_cast<size_t>(
      std::lower_bound(begin, end, x, [](const Point& a, double v) { return a.x < v; }) - begin);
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
  insert_rows(rows);
}

int PointList::insert(double x, double y) {
  if (x != x) return 0;  // NaN: no place in an ordered list
  if (points_.empty() || points_.back().x < x) {
    // Beyond the last point (a table read in order): its place is the end.
    if (!points_.insert(points_.size(), Point{x, y})) {
      status_ = -1;
      return -1;
    }
    return 0;
  }
  const size_t i = lower_index(points_.begin(), points_.end(), x);
  if (i < points_.size() && points_[i].x == x) return 0;  // first point of equal x wins
  if (!points_.insert(i, Point{x, y})) {
    status_ = -1;
    return -1;
  }
  return 0;
}

int PointList::insert_rows(std::vector<Point>& rows) {
  // NaN x dropped; then sorted by x with equal x in read order (a stable sort; a strictly
  // decreasing batch, the common case of a table read backwards, needs only reversing), so
  // the first of each run of equal x is the first one read (0.0 and -0.0 are equal here).
  const auto by_x = [](const Point& a, const Point& b) { return a.x < b.x; };
  const auto above = [](const Point& a, const Point& b) { return a.x > b.x; };
  const auto same_x = [](const Point& a, const Point& b) { return a.x == b.x; };
  rows.erase(std::remove_if(rows.begin(), rows.end(), [](const Point& p) { return p.x != p.x; }),
             rows.end());
  if (rows.empty()) return 0;
  if (std::adjacent_find(rows.begin(), rows.end(), [&](const Point& a, const Point& b) {
        return !above(a, b);
      }) == rows.end()) {
    std::reverse(rows.begin(), rows.end());
  } else {
    std::stable_sort(rows.begin(), rows.end(), by_x);  // falls back to O(n log^2 n) in place
  }
  rows.erase(std::unique(rows.begin(), rows.end(), same_x), rows.end());

  // The rows whose x is not in the list yet: a point already in the list wins.
  const size_t old_count = points_.size();
  size_t added = rows.size();
  if (old_count != 0 && !(points_.back().x < rows.front().x)) {
    added = 0;
    size_t i = 0;
    for (const Point& r : rows) {
      while (i < old_count && points_[i].x < r.x) ++i;
      added += !(i < old_count && points_[i].x == r.x);
    }
  }
  if (!points_.resize(old_count + added)) {
    status_ = -1;
    return -1;
  }
  // Merge from the back into the room just made: each point moves at most once, and the
  // list's own points ahead of the write position are never overwritten before being read.
  size_t i = old_count;
  size_t j = rows.size();
  size_t w = old_count + added;
  while (j > 0) {
    if (i > 0 && points_[i - 1].x > rows[j - 1].x) {
      points_[--w] = points_[--i];
    } else if (i > 0 && points_[i - 1].x == rows[j - 1].x) {
      --j;  // the list's point stays; this row is dropped
    } else {
      points_[--w] = rows[--j];
    }
  }
  rows.clear();
  return 0;
}

void PointList::clear() noexcept {
  points_.clear();
  status_ = 0;
}

void PointList::reserve(size_t n) {
  points_.grow(n);  // a capacity hint only: insert reports a real shortage
}

const Point* PointList::find(double x) const noexcept {
  const size_t i = lower_index(points_.begin(), points_.end(), x);
  return (i < points_.size() && points_[i].x == x) ? &points_[i] : nullptr;
}

double PointList::interpolate(double x) const noexcept {
  // Special cases: empty list 0.0; x left of the table the first y; x at or right of the
  // last x (and NaN) the last y; otherwise linear on the segment [x_i, x_i+1) holding x.
  if (points_.empty()) return 0.0;
  // j = first index with x < x_j; the segment is (j - 1, j).
  const size_t j =
      static_cast<size_t>(std::upper_bound(points_.begin(), points_.end(), x,
                                           [](double v, const Point& a) { return v < a.x; }) -
                          points_.begin());
  return on_segment(j, x);
}

double PointList::interpolate_rising(double x, size_t* next) const noexcept {
  if (points_.empty()) return 0.0;
  // Every point before *next has x_k <= the last x <= x, so the first index with x < x_j
  // lies at or after *next: the walk finds the index the bisection would.
  size_t j = *next;
  while (j < points_.size() && !(x < points_[j].x)) ++j;
  *next = j;
  return on_segment(j, x);
}

double PointList::on_segment(size_t j, double x) const noexcept {
  if (j == 0) return points_.front().y;
  if (j == points_.size()) return points_.back().y;
  const Point& a = points_[j - 1];
  const Point& b = points_[j];
  return a.y + (x - a.x) * (b.y - a.y) / (b.x - a.x);
}

}  // namespace zelt

// PointList: the library's one container of tabular data, an ordered list of (x, y)
// points with strictly increasing x. It holds dividend schedules, zero curves, parameter
// term structures, date lists and node yield lists.
//
// Semantics (observable behaviour):
//   - insert keeps the list sorted by x; an x already present (plain double equality, so
//     0.0 equals -0.0) keeps its first point and insert still returns 0. A NaN x has no
//     place in an ordered list and is dropped (insert returns 0, the list is unchanged).
//   - interpolate is linear between neighbours, flat beyond both ends, 0.0 when empty.
//   - nth / x_at / y_at are 1-based; n below 1 gives the first point. n above count() is
//     outside the contract.
//   - status() is -1 after a failed allocation until clear().
// Storage is one sorted contiguous array (a SmallBuffer: up to 8 points in place, on the heap
// beyond) searched by bisection; every result equals that of a linear walk from the first
// point. insert costs a bisection plus the shift of the points after x (nothing when x lands
// at the end); insert_rows takes many rows at once in O((count + n) log n) whatever their
// order, with the list that inserting them one by one would give.
#pragma once

#include <cstddef>
#include <vector>

#include "frame/small_buffer.h"

namespace zelt {

struct Point {
  double x;
  double y;
};

class PointList {
 public:
  PointList() = default;
  // insert(xs[i], ys[i]) for i = 0..n-1 in that order; n <= 0 gives an empty list.
  PointList(int n, const double* xs, const double* ys);
  PointList(const PointList&) = default;
  PointList& operator=(const PointList&) = default;
  PointList(PointList&&) noexcept = default;
  PointList& operator=(PointList&&) noexcept = default;

  int insert(double x, double y);  // 0, or -1 when memory is short (status becomes -1)
  // insert(x, y) for an x after the last point's (any x when the list is empty, never NaN):
  // the point goes to the end, without a search, in the room reserved when there is some.
  int append(double x, double y) {
    if (points_.size() < points_.capacity()) {
      points_.push_back(Point{x, y});  // within the capacity: no allocation, cannot throw
      return 0;
    }
    return insert(x, y);
  }
  // The rows inserted in their order, as insert(rows[i].x, rows[i].y) for each i in turn
  // would leave the list: NaN x dropped, and of equal x (already in the list, or repeated
  // among the rows) the first one kept. rows is the caller's scratch: it is sorted in place
  // and left empty. A stable sort and one merge in place, O((count + n) log n). Returns 0,
  // or -1 when memory is short: the list then keeps its earlier points and status is -1.
  int insert_rows(std::vector<Point>& rows);
  void clear() noexcept;  // no points, status 0
  int count() const noexcept { return static_cast<int>(points_.size()); }
  bool empty() const noexcept { return points_.empty(); }
  int status() const noexcept { return status_; }
  void reserve(size_t n);  // capacity hint; never changes observable results

  // Direct access in order, 0-based. x may be written in place only by an increasing map.
  const Point* begin() const noexcept { return points_.begin(); }
  const Point* end() const noexcept { return points_.end(); }
  Point* begin() noexcept { return points_.begin(); }
  Point* end() noexcept { return points_.end(); }
  const Point& operator[](size_t i) const noexcept { return points_[i]; }
  Point& operator[](size_t i) noexcept { return points_[i]; }
  const Point* first() const noexcept { return empty() ? nullptr : &points_.front(); }
  const Point* last() const noexcept { return empty() ? nullptr : &points_.back(); }

  // 1-based; n < 1 gives the first point. Requires a non-empty list and n <= count().
  const Point& nth(int n) const noexcept { return points_[n < 1 ? 0 : static_cast<size_t>(n - 1)]; }
  double x_at(int n) const noexcept { return nth(n).x; }
  double y_at(int n) const noexcept { return nth(n).y; }

  const Point* find(double x) const noexcept;  // the point whose x equals x, or nullptr
  double interpolate(double x) const noexcept;
  // interpolate(x) for a run of x that never decrease (and are not NaN): *next carries the
  // search from one call to the next (0 before the first call), so each call walks forward
  // from where the last stopped instead of bisecting. Each value is interpolate(x)'s.
  double interpolate_rising(double x, size_t* next) const noexcept;

 private:
  // The value at x on the segment ending at index j, the first with x < x_j.
  double on_segment(size_t j, double x) const noexcept;
  SmallBuffer<Point, 8> points_;
  int status_ = 0;
};

}  // namespace zelt

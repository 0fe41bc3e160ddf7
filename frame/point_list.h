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
// Storage is one sorted contiguous array (PointStore: up to 8 points in place, on the heap
// beyond) searched by bisection; every result equals that of a linear walk from the first
// point. insert costs a bisection plus the shift of the points after x (nothing when x lands
// at the end); insert_rows takes many rows at once in O((count + n) log n) whatever their
// order, with the list that inserting them one by one would give.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

namespace zelt {

struct Point {
  double x;
  double y;
};

// The points' storage: up to kInPlace points held inside the list, on the heap beyond, so a
// short table (a zero curve, a dividend schedule) is read into a list without an allocation.
// The operations the list makes, with std::vector's results; growing throws std::bad_alloc
// as a vector does, leaving the points as they were.
class PointStore {
 public:
  static constexpr std::size_t kInPlace = 8;

  PointStore() noexcept {}  // user-provided: a const list needs no initializer
  PointStore(const PointStore& o) {
    reserve(o.size_);
    std::copy(o.begin(), o.end(), data_);
    size_ = o.size_;
  }
  PointStore& operator=(const PointStore& o) {
    if (this != &o) {
      PointStore copy(o);
      *this = std::move(copy);
    }
    return *this;
  }
  PointStore(PointStore&& o) noexcept { take(o); }
  PointStore& operator=(PointStore&& o) noexcept {
    if (this != &o) take(o);
    return *this;
  }

  std::size_t size() const noexcept { return size_; }
  std::size_t capacity() const noexcept { return capacity_; }
  bool empty() const noexcept { return size_ == 0; }
  Point* data() noexcept { return data_; }
  const Point* data() const noexcept { return data_; }
  Point* begin() noexcept { return data_; }
  Point* end() noexcept { return data_ + size_; }
  const Point* begin() const noexcept { return data_; }
  const Point* end() const noexcept { return data_ + size_; }
  Point& operator[](std::size_t i) noexcept { return data_[i]; }
  const Point& operator[](std::size_t i) const noexcept { return data_[i]; }
  const Point& front() const noexcept { return data_[0]; }
  const Point& back() const noexcept { return data_[size_ - 1]; }

  // Room for at least n points, the points kept.
  void reserve(std::size_t n) {
    if (n <= capacity_) return;
    std::unique_ptr<Point[]> room(new Point[n]);  // throws std::bad_alloc when short
    std::copy(begin(), end(), room.get());
    heap_ = std::move(room);
    data_ = heap_.get();
    capacity_ = n;
  }
  void push_back(const Point& p) {
    grow_for(size_ + 1);
    data_[size_++] = p;
  }
  // p before the point at i (i <= size()).
  void insert(std::size_t i, const Point& p) {
    grow_for(size_ + 1);
    std::copy_backward(data_ + i, data_ + size_, data_ + size_ + 1);
    data_[i] = p;
    ++size_;
  }
  // n points, new ones (0, 0).
  void resize(std::size_t n) {
    grow_for(n);
    if (n > size_) std::fill(data_ + size_, data_ + n, Point{0.0, 0.0});
    size_ = n;
  }
  // No points, and the room in place again (any heap room released).
  void release() noexcept {
    heap_.reset();
    data_ = in_place_;
    capacity_ = kInPlace;
    size_ = 0;
  }

 private:
  // Room for n, doubling as a vector does.
  void grow_for(std::size_t n) {
    if (n > capacity_) reserve(std::max(n, 2 * capacity_));
  }
  void take(PointStore& o) noexcept {
    size_ = o.size_;
    capacity_ = o.capacity_;
    if (o.heap_) {
      heap_ = std::move(o.heap_);
      data_ = heap_.get();
    } else {
      heap_.reset();
      data_ = in_place_;
      std::copy(o.begin(), o.end(), in_place_);
    }
    o.release();
  }

  Point in_place_[kInPlace];
  std::unique_ptr<Point[]> heap_;
  Point* data_ = in_place_;
  std::size_t size_ = 0;
  std::size_t capacity_ = kInPlace;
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
  PointStore points_;
  int status_ = 0;
};

}  // namespace zelt

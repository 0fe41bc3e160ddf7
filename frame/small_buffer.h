// SmallBuffer: a list of up to N plain values held in place, on the heap beyond N, for the
// short lists one pricing call builds and drops (a bond's periods and payments, a short
// table's points): the common case takes no allocation. reserve fixes the room, dropping the
// values, and push_back stays within it; grow, insert and resize keep the values and move
// them to a larger room when they need one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>

namespace zelt {

template <typename T, std::size_t N>
class SmallBuffer {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_default_constructible_v<T>,
                "SmallBuffer holds plain values");

 public:
  SmallBuffer() noexcept {}  // user-provided: a const buffer needs no initializer
  // A copy holds the same values; like a vector's, it throws std::bad_alloc when the heap is
  // short.
  SmallBuffer(const SmallBuffer& o) {
    if (!reserve(o.size_)) throw std::bad_alloc();
    std::copy(o.begin(), o.end(), data_);
    size_ = o.size_;
  }
  SmallBuffer& operator=(const SmallBuffer& o) {
    if (this != &o) {
      SmallBuffer copy(o);
      *this = std::move(copy);
    }
    return *this;
  }
  SmallBuffer(SmallBuffer&& o) noexcept { take(o); }
  SmallBuffer& operator=(SmallBuffer&& o) noexcept {
    if (this != &o) take(o);
    return *this;
  }

  // Room for n values, dropping any held: true, or false when n exceeds N and the heap cannot
  // give the room (the buffer is then empty with no room).
  bool reserve(std::size_t n) noexcept {
    size_ = 0;
    if (n <= N) {
      heap_.reset();
      data_ = in_place_;
      capacity_ = N;
      return true;
    }
    // Beyond this count new[] throws whatever nothrow asks; refused as memory short.
    constexpr std::size_t kMostValues = std::numeric_limits<std::ptrdiff_t>::max() / sizeof(T);
    heap_.reset(n <= kMostValues ? new (std::nothrow) T[n] : nullptr);
    data_ = heap_ ? heap_.get() : in_place_;
    capacity_ = heap_ ? n : 0;
    return heap_ != nullptr;
  }
  // No values, and the room of N in place.
  void clear() noexcept { reserve(0); }
  // Appends v; requires size() < the room reserved.
  void push_back(const T& v) noexcept { data_[size_++] = v; }

  // Room for at least n values, the values kept: true, or false when the heap cannot give it
  // (the values and the room are then as they were).
  bool grow(std::size_t n) noexcept {
    if (n <= capacity_) return true;
    constexpr std::size_t kMostValues = std::numeric_limits<std::ptrdiff_t>::max() / sizeof(T);
    std::unique_ptr<T[]> room(n <= kMostValues ? new (std::nothrow) T[n] : nullptr);
    if (!room) return false;
    std::copy(begin(), end(), room.get());
    heap_ = std::move(room);
    data_ = heap_.get();
    capacity_ = n;
    return true;
  }
  // v before the value at i (i <= size()), the room doubled when full: false when the heap
  // cannot give it (nothing changes).
  bool insert(std::size_t i, const T& v) noexcept {
    if (!grow_for(size_ + 1)) return false;
    std::copy_backward(data_ + i, data_ + size_, data_ + size_ + 1);
    data_[i] = v;
    ++size_;
    return true;
  }
  // n values, the new ones value-initialized: false when the heap cannot give the room
  // (nothing changes).
  bool resize(std::size_t n) noexcept {
    if (!grow_for(n)) return false;
    if (n > size_) std::fill(data_ + size_, data_ + n, T{});
    size_ = n;
    return true;
  }

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  std::size_t capacity() const noexcept { return capacity_; }
  const T* data() const noexcept { return data_; }
  T* data() noexcept { return data_; }
  const T* begin() const noexcept { return data_; }
  const T* end() const noexcept { return data_ + size_; }
  T* begin() noexcept { return data_; }
  T* end() noexcept { return data_ + size_; }
  const T& operator[](std::size_t i) const noexcept { return data_[i]; }
  T& operator[](std::size_t i) noexcept { return data_[i]; }
  const T& front() const noexcept { return data_[0]; }
  const T& back() const noexcept { return data_[size_ - 1]; }
  T& back() noexcept { return data_[size_ - 1]; }

 private:
  // Room for n, doubling as a vector does.
  bool grow_for(std::size_t n) noexcept {
    return n <= capacity_ || grow(std::max(n, 2 * capacity_));
  }
  void take(SmallBuffer& o) noexcept {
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
    o.size_ = 0;
    o.capacity_ = N;
    o.data_ = o.in_place_;
  }

  T in_place_[N];
  std::unique_ptr<T[]> heap_;
  T* data_ = in_place_;
  std::size_t size_ = 0;
  std::size_t capacity_ = N;
};

}  // namespace zelt

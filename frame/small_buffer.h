// SmallBuffer: a list of up to N plain values held in place, on the heap beyond N, for the
// short lists one pricing call builds and drops (a bond's payments): the common case takes
// no allocation. The room is fixed once by reserve; push_back stays within it.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>

namespace zelt {

template <typename T, std::size_t N>
class SmallBuffer {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_default_constructible_v<T>,
                "SmallBuffer holds plain values");

 public:
  SmallBuffer() noexcept = default;
  SmallBuffer(const SmallBuffer&) = delete;
  SmallBuffer& operator=(const SmallBuffer&) = delete;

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
    heap_.reset(new (std::nothrow) T[n]);
    data_ = heap_ ? heap_.get() : in_place_;
    capacity_ = heap_ ? n : 0;
    return heap_ != nullptr;
  }
  // Appends v; requires size() < the room reserved.
  void push_back(const T& v) noexcept { data_[size_++] = v; }

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  std::size_t capacity() const noexcept { return capacity_; }
  const T* begin() const noexcept { return data_; }
  const T* end() const noexcept { return data_ + size_; }
  const T& operator[](std::size_t i) const noexcept { return data_[i]; }

 private:
  T in_place_[N];
  std::unique_ptr<T[]> heap_;
  T* data_ = in_place_;
  std::size_t size_ = 0;
  std::size_t capacity_ = N;
};

}  // namespace zelt

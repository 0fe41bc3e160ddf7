// host_array.hpp: a C++ owner for the host-array stand-in, for hosts written in C++
// (tests, benchmarks, the command line). Header-only; uses only safearray.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "safearray.h"

namespace zelt_host {

class HostArray {
 public:
  HostArray() = default;
  // An array of doubles with the given bounds, bounds[k] for dimension k + 1.
  explicit HostArray(const std::vector<SAFEARRAYBOUND>& bounds)
      : array_(SafeArrayCreate(SAFEARRAY_VT_DOUBLE, static_cast<uint32_t>(bounds.size()),
                               bounds.data())) {}
  // rows x columns, both indexed from 0.
  static HostArray grid(uint32_t rows, uint32_t columns) {
    return HostArray({{rows, 0}, {columns, 0}});
  }
  // A two-column table with one row per (x, y) point, rows from 0.
  static HostArray table(const std::vector<std::pair<double, double>>& points) {
    HostArray a = grid(static_cast<uint32_t>(points.size()), 2);
    for (size_t i = 0; i < points.size(); ++i) {
      a.put(static_cast<int32_t>(i), 0, points[i].first);
      a.put(static_cast<int32_t>(i), 1, points[i].second);
    }
    return a;
  }
  HostArray(const HostArray&) = delete;
  HostArray& operator=(const HostArray&) = delete;
  HostArray(HostArray&& o) noexcept : array_(std::exchange(o.array_, nullptr)) {}
  HostArray& operator=(HostArray&& o) noexcept {
    if (this != &o) {
      reset();
      array_ = std::exchange(o.array_, nullptr);
    }
    return *this;
  }
  ~HostArray() { reset(); }

  // The reference an export takes.
  SAFEARRAY** ref() noexcept { return &array_; }
  SAFEARRAY* get() const noexcept { return array_; }
  explicit operator bool() const noexcept { return array_ != nullptr; }

  int32_t put(int32_t row, int32_t column, double value) {
    const int32_t at[2] = {row, column};
    return SafeArrayPutElement(array_, at, &value);
  }
  // The element at (row, column); NaN when it cannot be read.
  double at(int32_t row, int32_t column) const {
    const int32_t idx[2] = {row, column};
    double v = 0;
    return SafeArrayGetElement(array_, idx, &v) < 0 ? __builtin_nan("") : v;
  }

 private:
  void reset() noexcept {
    if (array_ != nullptr) SafeArrayDestroy(array_);
    array_ = nullptr;
  }
  SAFEARRAY* array_ = nullptr;
};

}  // namespace zelt_host

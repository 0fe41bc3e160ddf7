#include "frame/two_column_reader.h"

#include <cstdint>

#include "frame/element_type.h"
#include "frame/status.h"

namespace zelt {

int read_two_column_array(SAFEARRAY** array, PointList& list) {
  if (array == nullptr || *array == nullptr) return kNoArray;
  SAFEARRAY* a = *array;
  if (SafeArrayGetDim(a) != 2) return kNotTwoDimensional;
  int32_t lower = 0;
  int32_t upper = 0;
  if (SafeArrayGetLBound(a, 1, &lower) < 0 || SafeArrayGetUBound(a, 1, &upper) < 0) {
    return kBadBounds;
  }
  if (!holds_doubles(a)) return kBadElement;  // no element is copied into a double
  if (upper >= lower) list.reserve(static_cast<size_t>(int64_t{upper} - lower + 1));
  // The row index runs in 64 bits so that an upper bound of INT32_MAX still ends the loop.
  for (int64_t row = lower; row <= upper; ++row) {
    int32_t at_x[2] = {static_cast<int32_t>(row), 0};  // (row, column): columns are 0 and 1
    int32_t at_y[2] = {static_cast<int32_t>(row), 1};
    double x = 0.0;
    double y = 0.0;
    if (SafeArrayGetElement(a, at_x, &x) < 0) return kBadElement;
    if (SafeArrayGetElement(a, at_y, &y) < 0) return kBadElement;
    list.insert(x, y);  // a failed allocation shows in list.status(), not here
  }
  return kOk;
}

}  // namespace zelt

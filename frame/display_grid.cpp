#include "frame/display_grid.h"

#include <cstdint>

#include "frame/element_type.h"
#include "frame/status.h"

namespace zelt {

namespace {

SAFEARRAY* array_of(SAFEARRAY** ref) noexcept { return ref == nullptr ? nullptr : *ref; }

}  // namespace

int DisplayGrid::put(int64_t row, int32_t column, double value) const noexcept {
  if (row < INT32_MIN || row > INT32_MAX) return kGridWrite;
  // The index vector holds (row, column); an array of more dimensions would read past it.
  if (SafeArrayGetDim(array) > 2) return kGridWrite;
  const int32_t at[2] = {static_cast<int32_t>(row), column};
  return SafeArrayPutElement(array, at, &value) < 0 ? kGridWrite : kOk;
}

int64_t DisplayGrid::last_row_from(int64_t first_row) const noexcept {
  if (first_row < lower || first_row > upper) return first_row - 1;
  return upper;
}

int open_display_grids(const GridRequirement* requirements, DisplayGrid* grids,
                       size_t count) noexcept {
  for (size_t i = 0; i < count; ++i) {
    if (requirements[i].checked_shape && array_of(requirements[i].ref) == nullptr) return kNoArray;
  }
  for (size_t i = 0; i < count; ++i) {
    if (requirements[i].checked_shape && SafeArrayGetDim(array_of(requirements[i].ref)) != 2) {
      return kNotTwoDimensional;
    }
  }
  for (size_t i = 0; i < count; ++i) {
    DisplayGrid& g = grids[i];
    g.array = array_of(requirements[i].ref);
    if (g.array == nullptr) return kGridBounds;  // a measured-only grid that is missing
    if (SafeArrayGetLBound(g.array, 1, &g.lower) < 0 || SafeArrayGetUBound(g.array, 1, &g.upper) < 0) {
      return kGridBounds;
    }
  }
  for (size_t i = 0; i < count; ++i) {
    // In 64 bits: the span of a grid declared over the whole 32-bit range does not overflow.
    if (int64_t{grids[i].upper} - grids[i].lower < requirements[i].min_span) return kGridTooSmall;
  }
  for (size_t i = 0; i < count; ++i) {
    if (!holds_doubles(grids[i].array)) return kGridWrite;  // refused before any cell is written
  }
  return kOk;
}

}  // namespace zelt

// The caller's display grids as the pricing code sees them: a numbered set of grids it can
// check, measure and write cells into, without seeing how the host holds them. The exports
// hand the pricing code a HostGrids (frame/display_grid.h) over the host's arrays; nothing
// below the exports names the host's array type.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zelt {

// What a display asks of one grid (see frame/display_grid.h for the checks and statuses).
struct GridShape {
  int32_t min_span;    // upper minus lower bound of dimension 1 must be at least this
  bool checked_shape;  // must be present and two-dimensional; otherwise only measured
};

class GridWriter {
 public:
  // Runs the display checks over the set's grids, shapes[i] for grid i, count of them;
  // kOk or the status of the first check that fails. Nothing is written.
  virtual int open(const GridShape* shapes, size_t count) noexcept = 0;
  // Writes value at (row, column) of grid `grid`, counted from index 0 whatever lower bound
  // the grid declares; kOk or kGridWrite. Only after open returned kOk.
  virtual int put(size_t grid, int64_t row, int32_t column, double value) const noexcept = 0;
  // The last row of the unbroken run first_row, first_row + 1, ... inside grid `grid`'s
  // bounds of dimension 1; first_row - 1 when first_row itself is outside.
  virtual int64_t last_row_from(size_t grid, int64_t first_row) const noexcept = 0;

  template <size_t N>
  int open(const GridShape (&shapes)[N]) noexcept {
    return open(shapes, N);
  }

 protected:
  ~GridWriter() = default;
};

}  // namespace zelt

// Writing into a caller's display grids: the caller-sized two-dimensional host arrays of
// doubles that the display exports fill in place from row 0 and column 0, whatever lower
// bounds the grids declare. Only the bounds of dimension 1 are read and only single cells
// are written; a grid is never created, resized or cleared.
//
// A display checks its grids together, one kind of fault at a time across all of them:
//   1. a grid that must be present and two-dimensional holds no array:   -4 (kNoArray)
//   2. such a grid does not have exactly two dimensions:                  -5 (kNotTwoDimensional)
//   3. a bound of dimension 1 of any grid, in the order given, fails:     -6 (kGridBounds)
//      (a grid that is only measured ends here when it holds no array)
//   4. upper minus lower bound of any grid is below its minimum:          -7 (kGridTooSmall)
//   5. a grid's elements are not doubles (VT_R8):                          -8 (kGridWrite)
// A cell write that fails is -8 (kGridWrite); the cells written before it keep their values.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/grid_writer.h"
#include "frame/status.h"
#include "safearray.h"

namespace zelt {

// What one display asks of one grid.
struct GridRequirement {
  SAFEARRAY** ref;     // the caller's reference to the grid
  int32_t min_span;    // upper minus lower bound of dimension 1 must be at least this
  bool checked_shape;  // tested in steps 1 and 2 above; otherwise only measured (steps 3, 4)
};

// A grid that passed the checks, with the bounds of dimension 1 as read.
struct DisplayGrid {
  SAFEARRAY* array = nullptr;
  int32_t lower = 0;
  int32_t upper = -1;

  // Writes value at (row, column); kOk or kGridWrite. A row outside the 32-bit index
  // range, or a grid of more than two dimensions (whose element address would need more
  // indices than the two given), fails like a row beyond the grid's bounds.
  int put(int64_t row, int32_t column, double value) const noexcept;

  // The last row of the unbroken run of rows first_row, first_row + 1, ... that lies in
  // the grid's bounds of dimension 1; first_row - 1 when first_row itself does not.
  int64_t last_row_from(int64_t first_row) const noexcept;
};

// Runs the four checks above over count grids; on kOk, grids[i] holds requirements[i]'s
// grid and bounds. On a failure nothing is written, and grids[] holds only what was read
// before the failing check.
int open_display_grids(const GridRequirement* requirements, DisplayGrid* grids,
                       size_t count) noexcept;

template <size_t N>
int open_display_grids(const GridRequirement (&requirements)[N], DisplayGrid (&grids)[N]) noexcept {
  return open_display_grids(requirements, grids, N);
}

// The grid writer over N of the caller's grids, as the exports hand it to a display: open
// runs open_display_grids over the references given here with the shapes the display asks
// for (a count other than N is kGridBounds), and put and last_row_from are DisplayGrid's (a
// grid number beyond the set fails to write and holds no rows).
template <size_t N>
class HostGrids final : public GridWriter {
 public:
  template <typename... Refs>
  explicit HostGrids(Refs... refs) noexcept : refs_{refs...} {
    static_assert(sizeof...(Refs) == N, "one reference per grid");
  }

  using GridWriter::open;
  int open(const GridShape* shapes, size_t count) noexcept override {
    if (count != N) return kGridBounds;  // asked for grids this set does not hold
    GridRequirement required[N];
    for (size_t i = 0; i < N; ++i) {
      required[i] = {refs_[i], shapes[i].min_span, shapes[i].checked_shape};
    }
    return open_display_grids(required, grids_);
  }
  int put(size_t grid, int64_t row, int32_t column, double value) const noexcept override {
    return grid < N ? grids_[grid].put(row, column, value) : kGridWrite;
  }
  int64_t last_row_from(size_t grid, int64_t first_row) const noexcept override {
    return grid < N ? grids_[grid].last_row_from(first_row) : first_row - 1;
  }

 private:
  SAFEARRAY** refs_[N];
  DisplayGrid grids_[N];
};

}  // namespace zelt

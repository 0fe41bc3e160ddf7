// The display-grid checks and cell writes shared by the display exports.
#include "frame/display_grid.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "frame/status.h"
#include "host_array.hpp"

namespace zelt {
namespace {

using zelt_host::HostArray;

// Three grids checked as both displays check theirs: the first two must be present and
// two-dimensional, the third is only measured.
struct ThreeGrids {
  HostArray a = HostArray::grid(10, 3);
  HostArray b = HostArray::grid(5, 1);
  HostArray c = HostArray::grid(4, 1);
  SAFEARRAY** ra = a.ref();
  SAFEARRAY** rb = b.ref();
  SAFEARRAY** rc = c.ref();
  DisplayGrid grids[3];

  int open() {
    const GridRequirement required[3] = {{ra, 9, true}, {rb, 4, true}, {rc, 3, false}};
    return open_display_grids(required, grids);
  }
};

TEST(DisplayGrid, ChecksOneKindOfFaultAtATimeAcrossTheGrids) {
  enum Fault { kNone, kMissing, kOneDim, kThreeDim, kShort };
  const auto make = [](Fault f, uint32_t rows, uint32_t columns) {
    switch (f) {
      case kMissing: return HostArray();
      case kOneDim: return HostArray({{rows, 0}});
      case kThreeDim: return HostArray({{rows, 0}, {columns, 0}, {2, 0}});
      case kShort: return HostArray::grid(rows - 1, columns);
      default: return HostArray::grid(rows, columns);
    }
  };
  const struct {
    const char* name;
    Fault a, b, c;
    int expected;
  } cases[] = {
      {"all present", kNone, kNone, kNone, kOk},
      {"first missing", kMissing, kNone, kNone, kNoArray},
      {"second missing after a first of one dimension", kOneDim, kMissing, kNone, kNoArray},
      {"first one-dimensional", kOneDim, kNone, kNone, kNotTwoDimensional},
      {"second three-dimensional", kNone, kThreeDim, kNone, kNotTwoDimensional},
      {"measured grid missing", kNone, kNone, kMissing, kGridBounds},
      {"measured grid missing after a short one", kShort, kNone, kMissing, kGridBounds},
      {"measured grid one-dimensional", kNone, kNone, kOneDim, kOk},
      {"first one row short", kShort, kNone, kNone, kGridTooSmall},
      {"measured grid one row short", kNone, kNone, kShort, kGridTooSmall},
  };
  for (const auto& c : cases) {
    ThreeGrids g;
    g.a = make(c.a, 10, 3);
    g.b = make(c.b, 5, 1);
    g.c = make(c.c, 4, 1);
    EXPECT_EQ(g.open(), c.expected) << c.name;
  }
  ThreeGrids null_reference;
  null_reference.rb = nullptr;
  EXPECT_EQ(null_reference.open(), kNoArray);
  null_reference.rb = null_reference.b.ref();
  null_reference.rc = nullptr;
  EXPECT_EQ(null_reference.open(), kGridBounds);
}

TEST(DisplayGrid, BoundsAsDeclaredAndSpansInSixtyFourBits) {
  ThreeGrids g;
  g.a = HostArray({{12, -2}, {3, 0}});
  ASSERT_EQ(g.open(), kOk);
  EXPECT_EQ(g.grids[0].lower, -2);
  EXPECT_EQ(g.grids[0].upper, 9);
  EXPECT_EQ(g.grids[0].last_row_from(0), 9);
  EXPECT_EQ(g.grids[0].last_row_from(10), 9);  // row 10 is outside: no row from it
  EXPECT_EQ(g.grids[0].last_row_from(-3), -4);
  // Declared from INT32_MIN, row 0 lies far beyond the end.
  g.a = HostArray({{9, INT32_MIN}, {3, 0}});
  EXPECT_EQ(g.open(), kGridTooSmall);
  g.a = HostArray({{10, INT32_MIN}, {3, 0}});
  ASSERT_EQ(g.open(), kOk);
  EXPECT_EQ(g.grids[0].last_row_from(0), -1);
  // Rows over the whole 32-bit range (no columns, so no cells): the span, 2^32 - 2, is not
  // taken for a negative number.
  g.a = HostArray({{UINT32_MAX, INT32_MIN}, {0, 0}});
  ASSERT_TRUE(g.a);
  ASSERT_EQ(g.open(), kOk);
  EXPECT_EQ(g.grids[0].upper, INT32_MAX - 1);
  EXPECT_EQ(g.grids[0].put(0, 0, 1.0), kGridWrite);
}

TEST(DisplayGrid, PutWritesOneCellOrFailsWithGridWrite) {
  HostArray a({{4, 0}, {2, 0}});
  DisplayGrid g{a.get(), 0, 3};
  EXPECT_EQ(g.put(3, 1, 2.5), kOk);
  EXPECT_EQ(a.at(3, 1), 2.5);
  EXPECT_EQ(g.put(4, 0, 1.0), kGridWrite);   // past the last row
  EXPECT_EQ(g.put(0, 2, 1.0), kGridWrite);   // past the last column
  EXPECT_EQ(g.put(-1, 0, 1.0), kGridWrite);  // before the first row
  // Rows beyond 32 bits do not wrap around to a row that exists.
  EXPECT_EQ(g.put(int64_t{1} << 32, 0, 9.0), kGridWrite);
  EXPECT_EQ(g.put((int64_t{1} << 32) + 3, 1, 9.0), kGridWrite);
  EXPECT_EQ(a.at(3, 1), 2.5);
  // A one-dimensional grid takes (row, 0) as its row; three dimensions cannot be addressed
  // by two indices and fail without a write.
  HostArray v({{3, 0}});
  EXPECT_EQ((DisplayGrid{v.get(), 0, 2}.put(1, 0, 4.0)), kOk);
  HostArray cube({{3, 0}, {1, 0}, {1, 0}});
  EXPECT_EQ((DisplayGrid{cube.get(), 0, 2}.put(1, 0, 4.0)), kGridWrite);
  EXPECT_EQ((DisplayGrid{nullptr, 0, 2}.put(1, 0, 4.0)), kGridWrite);
}

// HostGrids, the grid writer the exports hand to a display: it opens the references it holds
// with the display's shapes (the same checks and statuses as open_display_grids), refuses a
// request for another number of grids, and writes and measures through DisplayGrid.
TEST(HostGrids, OpensWithTheDisplaysShapesAndWritesCells) {
  HostArray nodes = HostArray::grid(4, 3);
  HostArray times = HostArray::grid(3, 1);
  HostGrids<2> grids(nodes.ref(), times.ref());
  GridWriter& writer = grids;
  const GridShape one[1] = {{3, true}};
  EXPECT_EQ(writer.open(one), kGridBounds);
  const GridShape too_tall[2] = {{3, true}, {3, true}};
  EXPECT_EQ(writer.open(too_tall), kGridTooSmall);
  const GridShape shapes[2] = {{3, true}, {2, false}};
  ASSERT_EQ(writer.open(shapes), kOk);
  EXPECT_EQ(writer.put(0, 3, 2, 7.5), kOk);
  EXPECT_EQ(nodes.at(3, 2), 7.5);
  EXPECT_EQ(writer.put(1, 2, 0, -1.25), kOk);
  EXPECT_EQ(times.at(2, 0), -1.25);
  EXPECT_EQ(writer.put(0, 4, 0, 1.0), kGridWrite);  // beyond the last row
  EXPECT_EQ(writer.last_row_from(0, 1), 3);
  EXPECT_EQ(writer.last_row_from(1, 5), 4);         // first_row - 1: row 5 is outside
  EXPECT_EQ(writer.put(2, 0, 0, 1.0), kGridWrite);  // no third grid
  EXPECT_EQ(writer.last_row_from(2, 0), -1);
  HostGrids<2> missing(nodes.ref(), nullptr);
  EXPECT_EQ(missing.open(shapes), kGridBounds);  // the measured-only grid is absent
}

}  // namespace
}  // namespace zelt

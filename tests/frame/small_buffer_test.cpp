// SmallBuffer: values in place up to N and on the heap beyond, kept through copies and moves.
#include "frame/small_buffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace zelt {
namespace {

using Buffer = SmallBuffer<int, 4>;

Buffer filled(int n) {
  Buffer b;
  EXPECT_TRUE(b.reserve(static_cast<std::size_t>(n)));
  for (int i = 0; i < n; ++i) b.push_back(10 * i);
  return b;
}

std::vector<int> values(const Buffer& b) { return std::vector<int>(b.begin(), b.end()); }

std::vector<int> expected(int n) {
  std::vector<int> v;
  for (int i = 0; i < n; ++i) v.push_back(10 * i);
  return v;
}

// In place (3, 4) and on the heap (5, 40): the values survive a copy, a copy assignment over
// a buffer of the other kind, and a move, which leaves its source empty with room in place.
TEST(SmallBuffer, KeepsItsValuesThroughCopiesAndMoves) {
  for (int n : {0, 3, 4, 5, 40}) {
    const Buffer original = filled(n);
    EXPECT_EQ(values(original), expected(n)) << n << " values";
    const Buffer copy(original);
    EXPECT_EQ(values(copy), expected(n)) << "copy of " << n;
    Buffer assigned = filled(n > 4 ? 2 : 9);
    assigned = original;
    EXPECT_EQ(values(assigned), expected(n)) << "assigned " << n;
    Buffer source = filled(n);
    const Buffer moved(std::move(source));
    EXPECT_EQ(values(moved), expected(n)) << "moved " << n;
    EXPECT_TRUE(source.empty()) << "moved-from " << n;  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(source.capacity(), 4u);
  }
}

// A room larger than any array new[] can give is refused, leaving an empty buffer with no
// room, and the buffer stays usable.
TEST(SmallBuffer, RefusesARoomNoArrayCanHold) {
  SmallBuffer<double, 2> b;
  EXPECT_FALSE(b.reserve(std::size_t{1} << 60));
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(b.capacity(), 0u);
  EXPECT_TRUE(b.reserve(2));
  EXPECT_EQ(b.capacity(), 2u);
}

// grow, insert and resize keep the values, in place and as they move to the heap; a grow no
// array can hold is refused with the values and room as they were.
TEST(SmallBuffer, GrowsKeepingItsValues) {
  Buffer b = filled(3);
  EXPECT_TRUE(b.insert(0, -10));        // front, still in place
  EXPECT_TRUE(b.insert(2, 5));          // middle, onto the heap (5 > 4)
  EXPECT_TRUE(b.insert(b.size(), 99));  // end
  EXPECT_EQ(values(b), (std::vector<int>{-10, 0, 5, 10, 20, 99}));
  EXPECT_TRUE(b.resize(9));
  EXPECT_EQ(values(b), (std::vector<int>{-10, 0, 5, 10, 20, 99, 0, 0, 0}));
  EXPECT_TRUE(b.resize(2));
  EXPECT_EQ(values(b), (std::vector<int>{-10, 0}));
  const std::size_t room = b.capacity();
  EXPECT_FALSE(b.grow(std::size_t{1} << 62));
  EXPECT_EQ(values(b), (std::vector<int>{-10, 0}));
  EXPECT_EQ(b.capacity(), room);
  EXPECT_TRUE(b.grow(100));
  EXPECT_EQ(values(b), (std::vector<int>{-10, 0}));
  EXPECT_GE(b.capacity(), 100u);
}

}  // namespace
}  // namespace zelt

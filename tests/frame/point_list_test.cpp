// PointList: ordering, first-of-equal-x, interpolation at and between the points, and the
// 1-based accessors other code relies on.
#include "frame/point_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace zelt {
namespace {

uint64_t bits(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

std::vector<double> xs_of(const PointList& l) {
  std::vector<double> out;
  for (const Point& p : l) out.push_back(p.x);
  return out;
}

TEST(PointList, InsertKeepsIncreasingOrderAndFirstOfEqualX) {
  PointList l;
  for (double x : {5.0, 3.0, 9.0, 1.0, 7.0}) EXPECT_EQ(l.insert(x, x * 10), 0);
  EXPECT_EQ(xs_of(l), (std::vector<double>{1, 3, 5, 7, 9}));
  EXPECT_EQ(l.insert(3.0, -1.0), 0);  // dropped silently: the first 3.0 stays
  EXPECT_EQ(l.count(), 5);
  EXPECT_EQ(l.find(3.0)->y, 30.0);
  EXPECT_EQ(l.insert(-0.0, 1.0), 0);
  EXPECT_EQ(l.insert(0.0, 2.0), 0);  // 0.0 equals -0.0
  EXPECT_EQ(l.count(), 6);
  EXPECT_EQ(l.find(0.0)->y, 1.0);
  EXPECT_EQ(l.find(4.0), nullptr);
}

TEST(PointList, NanXIsDropped) {
  PointList l;
  l.insert(1.0, 1.0);
  l.insert(std::nan(""), 5.0);
  l.insert(2.0, 2.0);
  EXPECT_EQ(xs_of(l), (std::vector<double>{1, 2}));
}

TEST(PointList, ConstructFromArraysAndDeepCopy) {
  const double x[] = {2, 1, 2, 3};
  const double y[] = {20, 10, 99, 30};
  PointList l(4, x, y);
  EXPECT_EQ(xs_of(l), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(l.y_at(2), 20.0);
  PointList copy(l);
  copy[0].y = -1;
  EXPECT_EQ(l.y_at(1), 10.0);
  EXPECT_EQ(PointList(0, x, y).count(), 0);
  EXPECT_EQ(PointList(-3, x, y).count(), 0);
}

TEST(PointList, OneBasedAccessors) {
  const double x[] = {1, 2, 3};
  const double y[] = {10, 20, 30};
  PointList l(3, x, y);
  EXPECT_EQ(l.x_at(1), 1.0);
  EXPECT_EQ(l.x_at(0), 1.0);  // n below 1 gives the first point
  EXPECT_EQ(l.x_at(-7), 1.0);
  EXPECT_EQ(l.x_at(l.count()), 3.0);
  EXPECT_EQ(l.y_at(2), 20.0);
  EXPECT_EQ(l.first()->x, 1.0);
  EXPECT_EQ(l.last()->x, 3.0);
}

TEST(PointList, InterpolateLinearInsideFlatOutside) {
  PointList empty;
  EXPECT_EQ(empty.interpolate(1.0), 0.0);
  PointList one;
  one.insert(4.0, 7.0);
  for (double x : {-1e300, 4.0, 1e300}) EXPECT_EQ(one.interpolate(x), 7.0);

  const double x[] = {0, 10, 20};
  const double y[] = {1, 3, 2};
  PointList l(3, x, y);
  EXPECT_EQ(l.interpolate(2.5), 1.5);
  EXPECT_EQ(l.interpolate(-5), 1.0);  // left of the table: first y
  EXPECT_EQ(l.interpolate(10), 3.0);  // at an inner point: its y
  EXPECT_EQ(l.interpolate(15), 2.5);
  EXPECT_EQ(l.interpolate(20), 2.0);  // at and right of the last x: last y
  EXPECT_EQ(l.interpolate(1e9), 2.0);
  EXPECT_EQ(l.interpolate(std::nan("")), 2.0);  // as a walk from the first point gives
  EXPECT_EQ(l.interpolate(std::numeric_limits<double>::infinity()), 2.0);
  EXPECT_EQ(l.interpolate(-std::numeric_limits<double>::infinity()), 1.0);
}

TEST(PointList, InterpolationEqualsTheLinearWalk) {
  // The walk from the first point: the segment is the first i with x < x_(i+1).
  const double x[] = {-3, -1, 0.5, 2, 2.25, 9};
  const double y[] = {0.01, 0.03, 0.02, 0.05, 0.045, 0.06};
  PointList l(6, x, y);
  for (double t = -5; t <= 11; t += 0.0625) {
    double expected = y[5];
    if (t < x[0]) {
      expected = y[0];
    } else {
      for (int i = 0; i < 5; ++i) {
        if (t < x[i + 1]) {
          expected = y[i] + (t - x[i]) * (y[i + 1] - y[i]) / (x[i + 1] - x[i]);
          break;
        }
      }
    }
    ASSERT_EQ(l.interpolate(t), expected) << "t = " << t;
  }
}

// The forward walk gives interpolate's bits over rising runs that start and stay left of
// the points, land on them, repeat an x and end past the last point, and on lists of none,
// one and several points.
TEST(PointList, RisingInterpolationEqualsTheBisection) {
  const double x[] = {-3, -1, 0.5, 2, 2.25, 9};
  const double y[] = {0.01, 0.03, 0.02, 0.05, 0.045, 0.06};
  for (size_t count : {0u, 1u, 2u, 6u}) {
    const PointList l(count, x, y);
    for (double first : {-7.0, -3.0, 0.5, 1.0, 9.0, 12.0}) {
      size_t next = 0;
      for (double t = first, step = 0.0; t <= 13; t += step, step += 0.125) {
        const double got = l.interpolate_rising(t, &next);
        const double want = l.interpolate(t);
        ASSERT_EQ(bits(got), bits(want)) << count << " points, t = " << t << ", from " << first
                                         << ": " << got << " against " << want;
        const double again = l.interpolate_rising(t, &next);  // the same x twice
        ASSERT_EQ(bits(again), bits(want)) << count << " points, t = " << t;
      }
    }
  }
}
// Rows taken many at once (insert_rows, the reader's path) give the list that inserting
// them one by one gives, bit for bit, whatever their order: the same points, the first row
// of each x kept (0.0 and -0.0 one x), NaN x dropped, points already in the list kept.
TEST(PointList, InsertRowsEqualsOneByOneInsertInAnyOrder) {
  const double nan = std::nan("");
  std::vector<Point> shuffled;
  for (int i = 0; i < 2000; ++i) {
    const int k = (i * 7919) % 2000;  // a permutation of 0..1999
    shuffled.push_back({static_cast<double>(k % 700), static_cast<double>(i)});  // repeats
  }
  std::vector<Point> descending, sawtooth;
  for (int i = 3000; i > 0; --i) descending.push_back({i * 0.5, static_cast<double>(i)});
  for (int i = 0; i < 3000; ++i) sawtooth.push_back({(i % 50) * 10.0 - i / 50, 1.0 * i});
  const struct Case {
    const char* name;
    std::vector<Point> before;  // inserted one by one first
    std::vector<Point> rows;
  } cases[] = {
      {"empty", {}, {}},
      {"descending", {}, descending},
      {"permuted with repeats", {}, shuffled},
      {"sawtooth", {}, sawtooth},
      {"signed zeros and NaN", {}, {{nan, 1}, {-0.0, 2}, {0.0, 3}, {nan, 4}, {-1, 5}, {0.0, 6}}},
      {"all NaN", {}, {{nan, 1}, {nan, 2}}},
      {"onto a list, equal x",
       {{5, 50}, {1, 10}, {0.0, 0}},
       {{5, -1}, {3, 30}, {1, -1}, {-0.0, -1}, {9, 90}, {3, -3}}},
      {"after the last point", {{1, 10}}, {{3, 30}, {2, 20}, {2, -2}}},
      {"descending onto a list", {{4, -4}, {2, -2}}, {{5, 50}, {4, 40}, {3, 30}, {2, 20}, {1, 10}}},
  };
  for (const Case& c : cases) {
    PointList one_by_one;
    PointList batched;
    for (const Point& p : c.before) {
      one_by_one.insert(p.x, p.y);
      batched.insert(p.x, p.y);
    }
    for (const Point& p : c.rows) one_by_one.insert(p.x, p.y);
    std::vector<Point> scratch = c.rows;
    ASSERT_EQ(batched.insert_rows(scratch), 0) << c.name;
    EXPECT_TRUE(scratch.empty()) << c.name;
    ASSERT_EQ(batched.count(), one_by_one.count()) << c.name;
    for (int i = 0; i < batched.count(); ++i) {
      const Point& got = batched[static_cast<size_t>(i)];
      const Point& want = one_by_one[static_cast<size_t>(i)];
      ASSERT_TRUE(std::signbit(got.x) == std::signbit(want.x) && got.x == want.x && got.y == want.y)
          << c.name << " at " << i << ": got (" << got.x << ", " << got.y << "), want (" << want.x
          << ", " << want.y << ")";
    }
  }
}

TEST(PointList, ClearResetsEverything) {
  PointList l;
  l.insert(1, 1);
  l.clear();
  EXPECT_EQ(l.count(), 0);
  EXPECT_EQ(l.first(), nullptr);
  EXPECT_EQ(l.status(), 0);
}

// Lists on both sides of the points held in place (8): built by inserts in scrambled order,
// then copied, moved, assigned over lists of other sizes and grown further; every list holds
// what a sorted std::vector of the same x holds, and a list moved from is empty and usable.
TEST(PointList, CopiesAndMovesAcrossThePointsHeldInPlace) {
  const auto build = [](int n) {
    PointList l;
    for (int k = 0; k < n; ++k) l.insert((k * 7) % n, k);  // 7 is prime to every n used
    return l;
  };
  const auto expect_points = [](const PointList& l, int n, const char* what) {
    ASSERT_EQ(l.count(), n) << what;
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(l[i].x, i) << what << " point " << i;
    }
  };
  for (const int n : {0, 1, 8, 9, 40}) {
    const PointList original = build(n);
    expect_points(original, n, "built");
    PointList copy(original);
    expect_points(copy, n, "copied");
    for (const int other : {0, 3, 8, 12}) {
      PointList assigned = build(other);
      assigned = original;
      expect_points(assigned, n, "copy-assigned");
      PointList source(original);
      PointList moved_into = build(other);
      moved_into = std::move(source);
      expect_points(moved_into, n, "move-assigned");
      EXPECT_EQ(source.count(), 0);  // NOLINT(bugprone-use-after-move): moved-from is empty
      source.insert(1.5, 0);
      expect_points(moved_into, n, "after the source is reused");
    }
    PointList moved(std::move(copy));
    expect_points(moved, n, "moved");
    copy.insert(-1, 0);  // NOLINT(bugprone-use-after-move)
    moved.insert(n + 0.5, 0);
    moved.insert(-0.5, 0);
    ASSERT_EQ(moved.count(), n + 2);
    EXPECT_EQ(moved[0].x, -0.5);
    EXPECT_EQ(moved[static_cast<size_t>(n) + 1].x, n + 0.5);
    expect_points(original, n, "original after its copies changed");
  }
}

}  // namespace
}  // namespace zelt

// PointList: ordering, first-of-equal-x, interpolation at and between the points, and the
// 1-based accessors other code relies on.
#include "frame/point_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zelt {
namespace {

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
  EXPECT_EQ(l.x_at(0), 1.0);   // n below 1 gives the first point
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
  EXPECT_EQ(l.interpolate(-5), 1.0);   // left of the table: first y
  EXPECT_EQ(l.interpolate(10), 3.0);   // at an inner point: its y
  EXPECT_EQ(l.interpolate(15), 2.5);
  EXPECT_EQ(l.interpolate(20), 2.0);   // at and right of the last x: last y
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

TEST(PointList, ClearResetsEverything) {
  PointList l;
  l.insert(1, 1);
  l.clear();
  EXPECT_EQ(l.count(), 0);
  EXPECT_EQ(l.first(), nullptr);
  EXPECT_EQ(l.status(), 0);
}

}  // namespace
}  // namespace zelt

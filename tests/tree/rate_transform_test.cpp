// The rate transform: identity, logarithm and the table of local volatilities.
#include "tree/rate_transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using zelt::Point;
using zelt::RateTransform;

RateTransform table(std::vector<Point> points) {
  return RateTransform(2, static_cast<int>(points.size()), points.data());
}

TEST(RateTransform, LogarithmAtAndBelowZero) {
  const RateTransform t(1, 0, nullptr);
  EXPECT_EQ(t.to_state(0.0), 0.0);
  EXPECT_EQ(t.to_state(-0.01), 0.0);
  EXPECT_EQ(t.state_slope(0.0), 0.0);
  EXPECT_EQ(t.to_state(0.05), std::log(0.05));
  EXPECT_EQ(t.to_rate(-3.0), std::exp(-3.0));
  EXPECT_EQ(t.rate_slope(-3.0), std::exp(-3.0));
  EXPECT_EQ(t.state_slope(0.05), 1.0 / 0.05);
}

TEST(RateTransform, SinglePointTableIsTheLogarithmForPositiveRates) {
  // (0.01, 0.01): s(r) = r on the whole half-line, so g = ln exactly (B = 1, A = C = 0);
  // at and below 0 the rate is raised to 0 and g(0) = ln 0.
  const RateTransform t = table({{0.01, 0.01}});
  const RateTransform log_mode(1, 0, nullptr);
  ASSERT_EQ(t.mode(), 2);
  ASSERT_EQ(t.status(), 0);
  for (double r : {1e-6, 0.003, 0.01, 0.05, 0.2, 3.0}) {
    EXPECT_EQ(t.to_state(r), log_mode.to_state(r)) << r;
  }
  for (double x : {-9.0, -4.6, -1.0, 0.5}) EXPECT_EQ(t.to_rate(x), log_mode.to_rate(x)) << x;
  const double minus_infinity = -std::numeric_limits<double>::infinity();
  EXPECT_EQ(t.to_state(0.0), minus_infinity);
  EXPECT_EQ(t.to_state(-0.01), minus_infinity);
  EXPECT_EQ(t.to_state(std::nan("")), minus_infinity);
}

TEST(RateTransform, TwoSegmentsOnOneLine) {
  // (0.25, 0.125) and (0.75, 0.375): both slopes 0.5, both intercepts 0, C[1] = 0, so
  // g(r) = ln(0.5 r)/0.5 on both segments, also at the breakpoint 0.25.
  const RateTransform t = table({{0.25, 0.125}, {0.75, 0.375}});
  ASSERT_EQ(t.count(), 2);
  EXPECT_EQ(t.slope(0), 0.5);
  EXPECT_EQ(t.slope(1), 0.5);
  EXPECT_EQ(t.intercept(0), 0.0);
  EXPECT_EQ(t.intercept(1), 0.0);
  EXPECT_EQ(t.offset(1), 0.0);
  for (double r : {0.1, 0.25, 0.5, 0.75, 2.0}) {
    EXPECT_EQ(t.to_state(r), std::log(0.5 * r) / 0.5) << r;
  }
}

TEST(RateTransform, BreakpointBelongsToTheSegmentAbove) {
  // (0.02, 0.01), (0.04, 0.03): s = 0.5 r below 0.02 and r - 0.01 above; the offset keeps
  // g continuous, and a rate at the breakpoint is mapped with segment 1's formula.
  const RateTransform t = table({{0.02, 0.01}, {0.04, 0.03}});
  ASSERT_EQ(t.slope(1), (0.03 - 0.01) / (0.04 - 0.02));
  ASSERT_EQ(t.intercept(1), (0.5 - t.slope(1)) * 0.02);
  const double segment_one =
      std::log(t.slope(1) * 0.02 + t.intercept(1)) / t.slope(1) + t.offset(1);
  EXPECT_EQ(t.to_state(0.02), segment_one);
  EXPECT_NEAR(t.to_state(0.02), std::log(0.5 * 0.02) / 0.5, 1e-13);  // continuity
  EXPECT_EQ(t.state_breakpoint(0), segment_one);
}

TEST(RateTransform, InverseAndSlopesAgreeOnEveryShape) {
  // Identities that hold on every segment: to_rate(to_state(r)) = r, rate_slope = s(r),
  // state_slope = 1/s(r), and the slope is the derivative of g (central difference).
  struct Case {
    const char* name;
    int mode;
    std::vector<Point> points;
  };
  const Case cases[] = {
      {"identity", 0, {}},
      {"logarithm", 1, {}},
      {"rising table", 2, {{0.02, 0.01}, {0.04, 0.03}, {0.1, 0.04}}},
      {"flat middle segment", 2, {{0.01, 0.01}, {0.03, 0.01}, {0.05, 0.02}}},
  };
  for (const Case& c : cases) {
    const RateTransform t(c.mode, static_cast<int>(c.points.size()), c.points.data());
    for (double r : {0.005, 0.015, 0.02, 0.025, 0.035, 0.06, 0.2}) {
      const double x = t.to_state(r);
      EXPECT_NEAR(t.to_rate(x), r, 1e-15 + 1e-13 * r) << c.name << " r=" << r;
      EXPECT_NEAR(t.rate_slope(x) * t.state_slope(r), 1.0, 1e-12) << c.name << " r=" << r;
      const double h = 1e-7;
      const double derivative = (t.to_state(r + h) - t.to_state(r - h)) / (2 * h);
      // At a breakpoint s has a kink, and the difference quotient spans it: O(h) error.
      EXPECT_NEAR(derivative * t.rate_slope(x), 1.0, 1e-5) << c.name << " r=" << r;
    }
  }
}

TEST(RateTransform, InvalidTablesGiveTheIdentity) {
  const std::vector<std::vector<Point>> invalid = {
      {},                              // no points
      {{0.0, 0.01}},                   // first rate not above 0
      {{0.02, 0.01}, {0.01, 0.02}},    // rates decreasing
      {{0.02, 0.01}, {0.02, 0.02}},    // a rate repeated
      {{0.01, -0.01}},                 // negative s
      {{0.01, 0.01}, {0.02, -0.001}},  // negative s further on
      {{0.01, 0.0}},                   // s = 0: g would be infinite at the breakpoint
      {{0.01, 0.01}, {0.02, 0.0}},
      {{0.01, std::nan("")}},
  };
  for (const auto& points : invalid) {
    const RateTransform t = table(points);
    EXPECT_EQ(t.mode(), 0) << points.size();
    EXPECT_EQ(t.status(), 0);
    EXPECT_EQ(t.count(), 0);
    EXPECT_EQ(t.to_state(0.05), 0.05);
    EXPECT_EQ(t.state_slope(0.05), 1.0);
  }
  EXPECT_EQ(RateTransform(2, 3, nullptr).mode(), 0);
}

TEST(RateTransform, UnknownModeGivesZeroEverywhere) {
  const RateTransform t(3, 0, nullptr);
  EXPECT_EQ(t.mode(), 3);
  EXPECT_EQ(t.to_state(0.05), 0.0);
  EXPECT_EQ(t.to_rate(0.05), 0.0);
  EXPECT_EQ(t.rate_slope(0.05), 0.0);
  EXPECT_EQ(t.state_slope(0.05), 0.0);
}

}  // namespace

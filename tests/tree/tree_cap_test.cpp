// Caps and floors on the short-rate tree.
#include "tree/tree_cap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zelt {
namespace {

struct StepsCase {
  int steps;
  double cap_maturity;
  int expected;
  const char* why;
};

// Reference values: n = trunc(steps / cap_maturity + 0.5) bounded to 1 ... 20.
TEST(CapStepsPerYear, ConversionTable) {
  const double inf = std::numeric_limits<double>::infinity();
  const StepsCase cases[] = {
      {100, 2.0, 20, "50 is cut to 20"},
      {10, 3.0, 3, "trunc(3.333 + 0.5)"},
      {1, 5.0, 1, "trunc(0.7) = 0 is raised to 1"},
      {37, 2.0, 19, "18.5 + 0.5 = 19 exactly"},
      {39, 2.0, 20, "19.5 + 0.5 = 20 exactly"},
      {41, 2.0, 20, "21 is cut to 20"},
      {8, 5.0, 2, "trunc(2.1)"},
      {1, 2.0, 1, "0.5 + 0.5 = 1 exactly"},
      {0, 5.0, 1, "no steps is raised to 1"},
      {-100, 2.0, 1, "a negative count is raised to 1"},
      {12, -1.0, 1, "a negative maturity gives a negative quotient"},
      {5, 0.0, 20, "+infinity is bounded directly"},
      {-5, 0.0, 1, "-infinity is bounded directly"},
      {0, 0.0, 1, "0/0 is NaN, bounded below"},
      {3, 1e-12, 20, "3e12 lies beyond the int range"},
      {-3, 1e-12, 1, "-3e12 lies beyond the int range"},
      {std::numeric_limits<int>::max(), 1e-300, 20, "overflows to +infinity"},
      {12, inf, 1, "an infinite maturity gives 0 + 0.5"},
      {12, std::nan(""), 1, "a NaN maturity"},
  };
  for (const StepsCase& c : cases) {
    EXPECT_EQ(cap_steps_per_year(c.steps, c.cap_maturity), c.expected)
        << "steps " << c.steps << ", cap_maturity " << c.cap_maturity << ": " << c.why;
  }
}

}  // namespace
}  // namespace zelt

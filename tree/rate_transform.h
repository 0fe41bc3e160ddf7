// RateTransform: the map x = g(r) between the short rate r (per year, decimal) and the
// state variable x that the short-rate tree lays out on an even grid and lets revert.
//
//   mode 0  identity        x = r                (normal short rate)
//   mode 1  logarithm       x = ln r             (lognormal short rate)
//   mode 2  table           x = integral of 1/s(r) dr, s piecewise linear through the
//                           origin and the table points (s is the rate's local volatility,
//                           so x has the same volatility at every rate)
//   other   all four functions return 0
//
// Mode 2, with points (x_k, y_k), k = 0..n-1: segment 0 is the line through (0, 0) and
// point 0, segment k the line through points k-1 and k, and segment n-1 goes on past the
// last point with its own slope. On segment i, s(r) = B[i]*r + A[i] and
// g(r) = ln(B[i]*r + A[i])/B[i] + C[i] (or C[i] + r/A[i] when B[i] = 0); C keeps g
// continuous at the breakpoints D and E = g(D) are the breakpoints in the state variable.
//
// Special cases:
//   - an invalid table (none, n <= 0, x_0 <= 0, x not strictly increasing, a y that is not
//     greater than 0) makes the transform the identity, with status 0. A y of 0 would make
//     s vanish at a breakpoint and g infinite there, so it is refused with the invalid ones.
//   - mode 1: to_state(r) and state_slope(r) are 0 for r <= 0.
//   - mode 2: a negative (or NaN) rate is raised to 0 before mapping; s(0) = 0, so g(0) is
//     -infinity and state_slope of a rate at or below 0 is 1/s(0) = +infinity.
//   - status -1 means the arrays could not be allocated; such a transform is not evaluated.
// The arrays are owned and freed with the transform.
//
// The four functions are inline: the tree calls them once or twice per node per Newton
// pass of its fit. A table has a handful of points, so the segment search is a linear scan
// from index 0; a value equal to a breakpoint belongs to the segment above it.
#pragma once

#include <cmath>
#include <vector>

#include "frame/point_list.h"

namespace zelt {

class RateTransform {
 public:
  RateTransform() = default;  // the identity
  // table: count points (rate, s) in table order, read only in mode 2 and not kept.
  RateTransform(int mode, int count, const Point* table);

  int mode() const noexcept { return mode_; }
  int count() const noexcept { return count_; }
  int status() const noexcept { return status_; }
  // The table's pieces, 0-based, for k < count(): A, B, C, D and E above.
  double intercept(int k) const noexcept { return intercept_[k]; }
  double slope(int k) const noexcept { return slope_[k]; }
  double offset(int k) const noexcept { return offset_[k]; }
  double breakpoint(int k) const noexcept { return breakpoint_[k]; }
  double state_breakpoint(int k) const noexcept { return state_breakpoint_[k]; }

  inline double to_state(double r) const noexcept;     // x = g(r)
  inline double to_rate(double x) const noexcept;      // r = g^-1(x)
  inline double rate_slope(double x) const noexcept;   // dr/dx at state x
  inline double state_slope(double r) const noexcept;  // dx/dr at rate r

 private:
  inline int segment_by_rate(double r) const noexcept;
  inline int segment_by_state(double x) const noexcept;

  int mode_ = 0;
  int count_ = 0;
  int status_ = 0;
  std::vector<double> intercept_;         // A
  std::vector<double> slope_;             // B
  std::vector<double> offset_;            // C
  std::vector<double> breakpoint_;        // D
  std::vector<double> state_breakpoint_;  // E
};

inline int RateTransform::segment_by_rate(double r) const noexcept {
  int i = 0;
  while (i < count_ - 1 && r >= breakpoint_[i]) ++i;
  return i;
}

inline int RateTransform::segment_by_state(double x) const noexcept {
  int i = 0;
  while (i < count_ - 1 && x >= state_breakpoint_[i]) ++i;
  return i;
}

inline double RateTransform::to_state(double r) const noexcept {
  switch (mode_) {
    case 0: return r;
    case 1: return r > 0 ? std::log(r) : 0.0;
    case 2: {
      if (!(r >= 0)) r = 0.0;  // negative or NaN: treated as 0
      const int i = segment_by_rate(r);
      const double b = slope_[i];
      return b != 0 ? std::log(b * r + intercept_[i]) / b + offset_[i]
                    : offset_[i] + r / intercept_[i];
    }
    default: return 0.0;
  }
}

inline double RateTransform::to_rate(double x) const noexcept {
  switch (mode_) {
    case 0: return x;
    case 1: return std::exp(x);
    case 2: {
      const int i = segment_by_state(x);
      const double b = slope_[i];
      return b != 0 ? (std::exp(b * (x - offset_[i])) - intercept_[i]) / b
                    : (x - offset_[i]) * intercept_[i];
    }
    default: return 0.0;
  }
}

inline double RateTransform::rate_slope(double x) const noexcept {
  switch (mode_) {
    case 0: return 1.0;
    case 1: return std::exp(x);
    case 2: {
      const int i = segment_by_state(x);
      return slope_[i] * to_rate(x) + intercept_[i];
    }
    default: return 0.0;
  }
}

inline double RateTransform::state_slope(double r) const noexcept {
  switch (mode_) {
    case 0: return 1.0;
    case 1: return r > 0 ? 1.0 / r : 0.0;
    case 2: return 1.0 / rate_slope(to_state(r));
    default: return 0.0;
  }
}

}  // namespace zelt

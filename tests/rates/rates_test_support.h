// Helpers of the interest-rate tests: curves in years, pinned dates, and the guard that
// lets an export (which reads the clock) be compared with the pricing code on one day.
#pragma once

#include <cmath>
#include <initializer_list>
#include <utility>
#include <vector>

#include "frame/calendar.h"
#include "frame/point_list.h"
#include "rates/zero_curve.h"
#include "safearray/host_array.hpp"

namespace zelt_test {

// A zero curve as a caller gives it: (time in years, zero rate) points.
inline zelt::PointList curve_in_years(std::initializer_list<std::pair<double, double>> points) {
  zelt::PointList c;
  for (const auto& p : points) c.insert(p.first, p.second);
  return c;
}

// The same curve converted to day numbers from today, by the curve preamble.
inline zelt::PointList curve_in_days(std::initializer_list<std::pair<double, double>> points,
                                     int today) {
  zelt::PointList c = curve_in_years(points);
  zelt::curve_to_days(c, today);
  return c;
}

// The curve most tests price off: rising from 3 % to 5.5 % over 30 years.
inline constexpr std::initializer_list<std::pair<double, double>> kRisingCurve = {
    {0.25, 0.030}, {0.5, 0.032}, {1.0, 0.035}, {2.0, 0.039},
    {5.0, 0.045},  {10.0, 0.050}, {30.0, 0.055}};

inline zelt_host::HostArray host_curve(std::initializer_list<std::pair<double, double>> points) {
  return zelt_host::HostArray::table(std::vector<std::pair<double, double>>(points));
}

// Calls call(day) with the clock's day, again if the clock's day changed meanwhile (a call
// across midnight), so that an export's result can be matched with the pricing code's.
template <typename Call>
auto on_one_day(Call call) {
  for (;;) {
    const int before = zelt::today_day_number().day;
    auto result = call(before);
    if (zelt::today_day_number().day == before) return result;
  }
}

}  // namespace zelt_test

namespace zelt_test {

// Black's (1976) undiscounted call and put on a forward F, strike K and total volatility s,
// with the exact normal distribution (std::erfc), for independent checks of the stored
// N(x), whose absolute error is below 8.4e-8 (frame/normal.h).
inline double exact_norm_cdf(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }
inline double black_call(double f, double k, double s) {
  const double d1 = std::log(f / k) / s + s / 2;
  return f * exact_norm_cdf(d1) - k * exact_norm_cdf(d1 - s);
}
inline double black_put(double f, double k, double s) {
  const double d1 = std::log(f / k) / s + s / 2;
  return k * exact_norm_cdf(s - d1) - f * exact_norm_cdf(-d1);
}

}  // namespace zelt_test

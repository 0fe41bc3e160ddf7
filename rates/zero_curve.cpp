#include "rates/zero_curve.h"

#include <cmath>

#include "frame/constants.h"

namespace zelt {

bool years_in_horizon(double t) noexcept { return std::fabs(t) <= kHorizonYears; }

int years_to_day(int today, double t) noexcept {
  // x = -0.5 - 365 t; the day is today - trunc(x). Special cases before the conversion to
  // int, which is defined only for |x| < 2^31: NaN, and |x| beyond the day offset limit.
  const double x = -0.5 - kDaysPerYear * t;
  if (x != x) return today + kDayOffsetLimit;
  if (x < -static_cast<double>(kDayOffsetLimit)) return today + kDayOffsetLimit;
  if (x > static_cast<double>(kDayOffsetLimit)) return today - kDayOffsetLimit;
  return today - static_cast<int>(x);  // the conversion truncates toward zero
}

int bond_start_day(int today, double maturity_years) noexcept {
  // T - trunc(T) lies in (-1, 1) for every finite T, so the offset is below 366 days.
  if (!std::isfinite(maturity_years)) return today;
  const double fraction = maturity_years - std::trunc(maturity_years);
  return today - static_cast<int>(0.5 + kDaysPerYear * fraction);
}

void curve_to_days(PointList& curve, int today) noexcept {
  const double t0 = static_cast<double>(today);
  for (Point& p : curve) p.x = t0 - p.x * kMinusDaysPerYear;
}

double discount_factor(const PointList& curve, double from_day, double day) noexcept {
  return discount_factor_at_rate(zero_rate(curve, day), from_day, day);
}

}  // namespace zelt

// The zero-curve conventions shared by every interest-rate export: how the caller's zero
// curve (time in years, continuously compounded zero rate on a 365-day year) is turned into
// day numbers, how times in years become days, and the discount factor between two days.
//
// Day numbers are Julian day numbers (frame/calendar.h). A difference of days becomes a year
// fraction through the stored 1/365; a discount exponent is formed with the stored -1/365.
#pragma once

#include <cmath>

#include "frame/constants.h"
#include "frame/point_list.h"
#include "frame/status.h"

namespace zelt {

// The valuation horizon. A time in years is priced only when |t| <= kHorizonYears; NaN,
// infinities and anything beyond are outside the domain (the exports refuse them with the
// status of a schedule that cannot be built, or -9 where none is named). 1000 years keeps
// every date well inside the years 1 to 9999 on which the calendar is exact.
constexpr double kHorizonYears = 1000.0;

// years_to_day never leaves today +- kDayOffsetLimit: an offset beyond it (and NaN) is
// replaced by that limit, so the conversion to int is always defined. The limit lies far
// beyond the horizon (365 001 days), so a clamped day cannot pass for a priced one: any
// schedule reaching it spans more than kMaxScheduleDays and is refused.
constexpr int kDayOffsetLimit = 2000000;

// The longest schedule a build accepts, end day less start day: twice the horizon in days
// (from -1000 to +1000 years), so at most about 24 000 monthly periods (under 1 MB).
constexpr int kMaxScheduleDays = 2 * 365001;

// True when t is a time in years inside the valuation horizon (false for NaN and +-inf).
bool years_in_horizon(double t) noexcept;

// The day of a time t in years: today - trunc(-0.5 - 365 t), the product and difference in
// double precision. For 365 t >= -0.5 this is today + floor(365 t + 0.5), the nearest day
// with halves up; below that it is today + trunc(365 t + 0.5).
// Special cases: NaN gives today + kDayOffsetLimit; an offset beyond +-kDayOffsetLimit
// days (infinities included) gives today +- kDayOffsetLimit.
int years_to_day(int today, double t) noexcept;

// The accrual start of a bond of maturity T years: today - trunc(0.5 + 365 (T - trunc T)),
// today less the fractional part of T in days (to the nearest day, halves up, for T >= 0).
// An integer T gives today. Special cases: NaN and infinite T give today.
int bond_start_day(int today, double maturity_years) noexcept;

// The curve preamble: each x (years) becomes the day (double)today - x * (-365.0), not
// rounded. The map is increasing, so the order of the list is kept. y is untouched.
void curve_to_days(PointList& curve, int today) noexcept;

// R(d): the zero rate at day d, linear in day numbers between points, flat beyond the
// ends, 0 for an empty curve.
inline double zero_rate(const PointList& curve, double day) noexcept {
  return curve.interpolate(day);
}

// DF(a, d) = exp(R(d) * (d - a) * (-1/365)): the discount factor from day a to day d, with
// the zero rate of the later day d read from the curve whatever a is. DF(d, d) = 1.
double discount_factor(const PointList& curve, double from_day, double day) noexcept;
// The same discount factor with R(d) already read: exp(rate * (d - a) * (-1/365)).
inline double discount_factor_at_rate(double rate, double from_day, double day) noexcept {
  return std::exp(rate * (day - from_day) * kMinusOneOverDays);
}

// What the interest-rate pricing entries return to their export: the status and the value
// (0.0 whenever the status is not 0).
struct RatePrice {
  int status;
  double value;
};

// The status rules every interest-rate valuation ends with (the pricing entries return
// through it, and so does the exports' frame): a failure carries 0.0, and a value that is
// not finite is no price: -9 with 0.0 (price_status).
inline RatePrice settled(RatePrice r) noexcept {
  if (r.status == kOk && price_status(r.value) != kOk) return RatePrice{kOutOfDomain, 0.0};
  if (r.status != kOk) return RatePrice{r.status, 0.0};
  return r;
}

}  // namespace zelt

#include "rates/black_cap.h"

#include <cmath>

#include "frame/black_formula.h"
#include "frame/constants.h"
#include "frame/status.h"

namespace zelt {

double cap_floor_value(int today, double sigma, bool floor, const PointList& curve,
                       const CapSchedule& cap, const NormalDistribution& normal) noexcept {
  double sig = sigma;
  if (!(sig > 0)) sig = kBlackFloor;
  double caps = 0.0;
  double floors = 0.0;
  // The caplets are contiguous: from the second counted one on, DF(today, start_day) is the
  // previous caplet's DF(today, end_day), the same double, and is carried over. So F is
  // bit for bit forward_rate(i, today) at one discount factor per caplet instead of three.
  const double t0 = today;
  bool have_ds = false;
  double ds = 0.0;
  for (const Caplet& c : cap.caplets()) {
    double k = c.cap_rate;
    if (!(k > 0)) k = kBlackFloor;
    if (c.start_day <= today) continue;  // its rate is already set
    if (!have_ds) ds = discount_factor(curve, t0, c.start_day);
    // de: discount factor to the payment day; f: the forward rate, floored.
    const double de = discount_factor(curve, t0, c.end_day);
    double f = (ds / de - 1.0) / c.accrual;
    ds = de;
    have_ds = true;
    if (!(f > 0)) f = kBlackFloor;
    // t: years to the reset; s = sigma sqrt(t).
    const double t = static_cast<double>(c.start_day - today) * kOneOverDays;
    const double s = sig * std::sqrt(t);
    const double d1 = std::log(f / k) / s - s * (-0.5);
    const BlackTerms black = black_formula(f, k, d1, s, normal);
    caps += black.call * c.accrual * c.notional * de;
    floors += black.put * c.accrual * c.notional * de;
  }
  return floor ? floors : caps;
}

RatePrice black_cap_price(int today, double start_years, double end_years, double cap_rate,
                          double principal, int frequency, double volatility, bool cap,
                          PointList& curve, const NormalDistribution& normal) noexcept {
  curve_to_days(curve, today);
  if (!years_in_horizon(start_years) || !years_in_horizon(end_years)) {
    return RatePrice{kBadCapSchedule, 0.0};
  }
  const int start_day = years_to_day(today, start_years);
  const int end_day = years_to_day(today, end_years);
  const CapSchedule schedule(principal, cap_rate, start_day, end_day, frequency, volatility);
  if (schedule.status() != kOk) return RatePrice{kBadCapSchedule, 0.0};
  return settled(RatePrice{kOk, cap_floor_value(today, volatility, !cap, curve, schedule, normal)});
}

}  // namespace zelt

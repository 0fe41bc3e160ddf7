#include "rates/black_cap.h"

#include <cmath>

#include "frame/constants.h"
#include "frame/normal.h"
#include "frame/status.h"

namespace zelt {

namespace {

constexpr double kFloor = 0.000001;  // floor of the volatility, cap rate and forward rate

}  // namespace

double cap_floor_value(int today, double sigma, int floor, const PointList& curve,
                       const CapSchedule& cap) noexcept {
  double sig = sigma;
  if (!(sig > 0)) sig = kFloor;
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
    if (!(k > 0)) k = kFloor;
    if (c.start_day <= today) continue;  // its rate is already set
    if (!have_ds) ds = discount_factor(curve, t0, c.start_day);
    // de: discount factor to the payment day; f: the forward rate, floored.
    const double de = discount_factor(curve, t0, c.end_day);
    double f = (ds / de - 1.0) / c.accrual;
    ds = de;
    have_ds = true;
    if (!(f > 0)) f = kFloor;
    // t: years to the reset; s = sigma sqrt(t).
    const double t = static_cast<double>(c.start_day - today) * kOneOverDays;
    const double s = sig * std::sqrt(t);
    const double d1 = std::log(f / k) / s - s * (-0.5);
    const double d2 = d1 - s;
    const NormPair n1 = norm_cdf_pair(d1);
    const NormPair n2 = norm_cdf_pair(d2);
    caps += (f * n1.at_x - k * n2.at_x) * c.accrual * c.notional * de;
    floors += (k * n2.at_minus - f * n1.at_minus) * c.accrual * c.notional * de;
  }
  return floor == 1 ? floors : caps;
}

RatePrice black_cap_price(int today, double start_years, double end_years, double cap_rate,
                          double principal, int frequency, double volatility, bool cap,
                          PointList& curve) noexcept {
  curve_to_days(curve, today);
  if (!years_in_horizon(start_years) || !years_in_horizon(end_years)) {
    return RatePrice{kBadCapSchedule, 0.0};
  }
  const int start_day = years_to_day(today, start_years);
  const int end_day = years_to_day(today, end_years);
  const CapSchedule schedule(principal, cap_rate, start_day, end_day, frequency, volatility);
  if (schedule.status() != kOk) return RatePrice{kBadCapSchedule, 0.0};
  return settled(RatePrice{kOk, cap_floor_value(today, volatility, cap ? 0 : 1, curve, schedule)});
}

}  // namespace zelt

/*
 * Values a cap or floor as a sum of zero-bond options, one per period resetting after today;
 * vorlex_cap first converts the curve to days and builds the schedule that vorlex_cap_value reads.
 */
#include "rates/vorlex_cap.h"

#include "frame/status.h"
#include "rates/vorlex.h"

namespace zelt {

double vorlex_cap_value(int today, double sigma, double a, bool floor, const PointList& curve,
                        const CapSchedule& schedule, const NormalDistribution& normal) noexcept {
  // At this minimum, a one-year reset on a quarter-year period with a = 0 has sigma_P 0.00000025,
  // so the option takes its intrinsic value.
  const double s = sigma > 0 ? sigma : kVorlexCapMinVolatility;
  const double d0 = today;
  double sum = 0;
  for (const Caplet& c : schedule.caplets()) {
    const double reset = c.start_day;
    if (!(reset > d0)) continue;                        // reset today or before: not valued
    const double x = 1 / (c.cap_rate * c.accrual + 1);  // strike of the bond option
    // A caplet gains as rates rise and bond prices fall, hence the put.
    const double v = vorlex_zero_option(today, reset, c.end_day, x, curve, s, a, !floor, normal);
    sum += c.notional * v / x;  // the product first, then the division
  }
  return sum;
}

RatePrice vorlex_cap(int today, double start_years, double end_years, double cap_rate,
                     double principal, int frequency, double sigma, double a, bool floor,
                     PointList& curve, const NormalDistribution& normal) noexcept {
  // Runs before the horizon checks, so the caller's curve is changed even on refusal.
  curve_to_days(curve, today);
  if (!years_in_horizon(start_years) || !years_in_horizon(end_years)) {
    return {kBadCapSchedule, 0.0};
  }
  const CapSchedule cap(principal, cap_rate, years_to_day(today, start_years),
                        years_to_day(today, end_years), frequency, 0.0);
  if (cap.status() != kOk) return {kBadCapSchedule, 0.0};
  return settled({kOk, vorlex_cap_value(today, sigma, a, floor, curve, cap, normal)});
}

}  // namespace zelt

#include "rates/swap_price.h"

#include "frame/status.h"

namespace zelt {

int swap_value_start_day(const SwapSchedule& swap, int today) noexcept {
  // The smallest of the legs' period days that is not before today: the first day on or
  // after today of the sorted list add_payment_days would fill, found without building it.
  bool found = false;
  int h = today;
  const auto consider = [&](int day) {
    if (day >= today && (!found || day < h)) {
      h = day;
      found = true;
    }
  };
  for (const FixedPeriod& p : swap.fixed_periods()) {
    consider(p.start_day);
    consider(p.end_day);
  }
  for (const FloatingPeriod& p : swap.floating_periods()) {
    consider(p.start_day);
    consider(p.end_day);
  }
  return h;
}

RatePrice swap_price(int today, double swap_start, double swap_maturity, double fixed_rate,
                     double principal, int frequency, PointList& curve) noexcept {
  curve_to_days(curve, today);
  if (!years_in_horizon(swap_start) || !years_in_horizon(swap_maturity)) {
    return RatePrice{kBadElement, 0.0};
  }
  const int start_day = years_to_day(today, swap_start);
  const int end_day = years_to_day(today, swap_maturity);
  const SwapSchedule swap(principal, fixed_rate, 0.0, start_day, end_day, frequency, frequency);
  if (swap.status() != kOk) return RatePrice{kBadElement, 0.0};
  const int h = swap_value_start_day(swap, today);
  return settled(RatePrice{kOk, swap.swap_value(today, h, curve)});
}

}  // namespace zelt

#include "rates/black_swap_option.h"

#include <cmath>

#include "frame/black_formula.h"
#include "frame/constants.h"
#include "frame/status.h"

namespace zelt {

namespace {

constexpr double kMinusOneOver730 = -0.0013698630136986301;  // -1/730 as stored

}  // namespace

double swap_option_value(int today, int expiry_day, double sigma, bool payer,
                         const PointList& curve, const SwapSchedule& swap,
                         const NormalDistribution& normal) noexcept {
  if (expiry_day <= today) return 0.0;
  // a: the annuity from the expiry day, f: the forward swap rate, both seen from today.
  // forward_swap_rate would value the fixed leg a second time for its annuity; the same
  // doubles are formed here from one annuity.
  const double a = swap.annuity(today, expiry_day, curve);
  double f = a == 0.0 ? 0.0 : -swap.floating_leg_value(today, expiry_day, curve) / a;
  if (f == 0.0) return 0.0;
  if (f < 0.0) f = kBlackFloor;
  const double k = swap.fixed_rate();
  // Only a negative K gets here with K <= 0: a fixed rate of 0 makes a and f zero.
  if (k <= 0.0) return payer ? a * (f - k) : 0.0;
  double sig = sigma;
  if (!(sig > 0.0)) sig = kBlackFloor;
  // t: days to expiry; s = sigma sqrt(t / 365).
  const double t = static_cast<double>(expiry_day - today);
  const double s = sig * std::sqrt(t * kOneOverDays);
  const double d1 = (std::log(f / k) - t * (sig * sig) * kMinusOneOver730) / s;
  const BlackTerms black = black_formula(f, k, d1, s, normal);
  return a * (payer ? black.call : black.put);
}

RatePrice black_swap_option_price(int today, double option_maturity, double swap_maturity,
                                  double fixed_rate, double principal, int frequency,
                                  double volatility, bool receive_fixed, PointList& curve,
                                  const NormalDistribution& normal) noexcept {
  curve_to_days(curve, today);
  if (!years_in_horizon(option_maturity) || !years_in_horizon(swap_maturity)) {
    return RatePrice{kBadElement, 0.0};
  }
  const int expiry_day = years_to_day(today, option_maturity);
  const int end_day = years_to_day(today, swap_maturity);
  const SwapSchedule swap(principal, fixed_rate, 0.0, expiry_day, end_day, frequency, frequency);
  if (swap.status() != kOk) return RatePrice{kBadElement, 0.0};
  return settled(RatePrice{
      kOk, swap_option_value(today, expiry_day, volatility, !receive_fixed, curve, swap, normal)});
}

}  // namespace zelt

#include "rates/cap_schedule.h"

#include <algorithm>
#include <cmath>

#include "frame/constants.h"
#include "rates/schedule_dates.h"
#include "rates/zero_curve.h"

namespace zelt {

namespace {

// The simple forward rate of a caplet seen from day x, F = (P(x, s)/P(x, e) - 1) / accrual,
// and P(x, e), the discount factor to its payment day that the payoff discounts by. Both
// forward_rate and caplet_payoff_value read it, so the forward has one home and the payoff
// costs no third discount factor.
struct CapletForward {
  double rate;
  double end_discount;
};

CapletForward caplet_forward(const Caplet& c, double x, const PointList& curve) noexcept {
  size_t next = 0;  // the start day comes before the end day: one walk reads both rates
  const double rs = curve.interpolate_rising(c.start_day, &next);
  const double re = curve.interpolate_rising(c.end_day, &next);
  // Valued at its reset day (the trees' case), the start factor is exp(R * 0) = 1 exactly
  // for a finite rate; a rate that is not finite keeps its NaN.
  const double ds =
      x == c.start_day && std::isfinite(rs) ? 1.0 : discount_factor_at_rate(rs, x, c.start_day);
  const double de = discount_factor_at_rate(re, x, c.end_day);
  return CapletForward{(ds / de - 1.0) / c.accrual, de};
}

}  // namespace

CapSchedule::CapSchedule(double notional, double cap_rate, int start_day, int end_day,
                         int frequency, double volatility) noexcept {
  build(notional, cap_rate, start_day, end_day, frequency, volatility);
}

int CapSchedule::build(double notional, double cap_rate, int start_day, int end_day, int frequency,
                       double volatility) noexcept {
  const int status =
      lay_out_periods(caplets_, start_day, end_day, frequency, true, [&](int start, int end) {
        const double accrual = static_cast<double>(end - start) * kOneOverDays;
        return Caplet{start, end, notional, cap_rate, accrual, volatility};
      });
  if (status == 0) return 0;
  status_ = -1;
  return -1;
}

int CapSchedule::caplet_index(int day) const noexcept {
  if (caplets_.empty()) return -1;
  if (day < caplets_.front().start_day || day > caplets_.back().end_day) return -1;
  // Contiguous caplets: the first with start_day <= day < end_day is the first whose
  // end_day is after day; none (day on the last end_day) gives count().
  const auto it = std::partition_point(caplets_.begin(), caplets_.end(),
                                       [day](const Caplet& c) { return c.end_day <= day; });
  return static_cast<int>(it - caplets_.begin());
}

double CapSchedule::forward_rate(int i, double x, const PointList& curve) const noexcept {
  if (i < 0 || i >= count()) return 0.0;
  return caplet_forward(caplets_[static_cast<size_t>(i)], x, curve).rate;
}

double CapSchedule::caplet_payoff_value(int i, double x, const PointList& curve) const noexcept {
  if (i < 0 || i >= count()) return 0.0;
  // forward_rate's forward, with the discount factor to the payment day it was formed from.
  const Caplet& c = caplets_[static_cast<size_t>(i)];
  const CapletForward f = caplet_forward(c, x, curve);
  return (f.rate - c.cap_rate) * c.notional * f.end_discount * c.accrual;
}

int CapSchedule::add_reset_days(PointList& list) const {
  list.clear();
  if (caplets_.empty()) return -1;
  for (const Caplet& c : caplets_) {
    if (list.insert(c.start_day, 0.0) != 0) return -1;
  }
  return 0;
}

void CapSchedule::add_payment_days(PointList& list) const {
  for (const Caplet& c : caplets_) {
    list.insert(c.start_day, 0.0);
    list.insert(c.end_day, 0.0);
  }
}

}  // namespace zelt

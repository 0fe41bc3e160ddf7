#include "rates/bond_schedule.h"

#include <algorithm>
#include <cmath>

#include "rates/schedule_dates.h"
#include "rates/zero_curve.h"

namespace zelt {

BondSchedule::BondSchedule(double principal, double coupon_rate, int start_day, int maturity_day,
                           int frequency) noexcept {
  build(principal, coupon_rate, start_day, maturity_day, frequency);
}

template <typename LayOut>
int BondSchedule::lay_out(double principal, double coupon_rate, int frequency,
                          LayOut lay_out) noexcept {
  const double coupon = BondSchedule::coupon(principal, coupon_rate, frequency);
  const int status = lay_out(periods_, [coupon](int start, int end) {
    return BondPeriod{start, end, coupon, 0.0};
  });
  status_ = status;
  if (status != 0) {
    frequency_ = 0;
    return status;
  }
  if (periods_.empty()) return 0;
  periods_.back().principal = principal;
  frequency_ = frequency;
  return 0;
}

int BondSchedule::build(double principal, double coupon_rate, int start_day, int maturity_day,
                        int frequency) noexcept {
  return lay_out(principal, coupon_rate, frequency, [&](Periods& periods, auto make) {
    return lay_out_periods(periods, start_day, maturity_day, frequency, false, make);
  });
}

int BondSchedule::build_after(double principal, double coupon_rate, int start_day, int maturity_day,
                              int frequency, int after_day) noexcept {
  return lay_out(principal, coupon_rate, frequency, [&](Periods& periods, auto make) {
    return lay_out_periods_after(periods, start_day, maturity_day, frequency, after_day, make);
  });
}

namespace {

// The first period whose end_day is strictly after day (end days increase strictly).
const BondPeriod* first_paying_after(const BondSchedule::Periods& periods, int day) noexcept {
  const auto it = std::partition_point(periods.begin(), periods.end(),
                                       [day](const BondPeriod& p) { return p.end_day <= day; });
  return periods.data() + (it - periods.begin());
}

}  // namespace

double BondSchedule::forward_value(int from_day, int at_day,
                                   const PointList& curve) const noexcept {
  if (periods_.empty()) return 0.0;
  const double a = from_day;
  double sum = 0.0;
  const BondPeriod* end = periods_.data() + periods_.size();
  // at_day and then the payment days rise, so each zero rate's search starts where the last
  // one ended.
  size_t next = 0;
  const double at_rate = curve.interpolate_rising(at_day, &next);
  for (const BondPeriod* p = first_paying_after(periods_, at_day); p != end; ++p) {
    const double rate = curve.interpolate_rising(p->end_day, &next);
    sum += discount_factor_at_rate(rate, a, p->end_day) * (p->coupon + p->principal);
  }
  // Valued at its own day the divisor is exp(R * 0) = 1 exactly for a finite rate.
  if (from_day == at_day && std::isfinite(at_rate)) return sum;
  return sum / discount_factor_at_rate(at_rate, a, at_day);
}

double BondSchedule::accrued_interest(double t) const noexcept {
  if (periods_.empty()) return 0.0;
  // The periods are contiguous, so the first holding t is the first with t < end_day,
  // provided its start_day is not after t.
  const auto p = std::partition_point(periods_.begin(), periods_.end(),
                                      [t](const BondPeriod& q) { return !(t < q.end_day); });
  if (p == periods_.end() || !(p->start_day <= t)) return 0.0;
  const double start = p->start_day;
  const double end = p->end_day;
  return p->coupon * (t - start) / (end - start);
}

double BondSchedule::price_from_yield(int day, double yield) const noexcept {
  if (periods_.empty()) return 0.0;
  const double g = yield / frequency_;
  const BondPeriod* end = periods_.data() + periods_.size();
  const BondPeriod* p = first_paying_after(periods_, day);
  if (p == end) return 0.0;
  // f: the elapsed fraction at day of the first period paying after day, 0 when day is
  // not after the accrual start of the whole schedule.
  double f = 0.0;
  if (day > periods_.front().start_day) {
    f = static_cast<double>(day - p->start_day) / static_cast<double>(p->end_day - p->start_day);
  }
  double q = 1.0 / std::pow(1.0 + g, 1.0 - f);
  double sum = q * (p->coupon + p->principal);
  for (++p; p != end; ++p) {
    q = q / (1.0 + g);
    sum += q * (p->coupon + p->principal);
  }
  return sum;
}

void BondSchedule::add_payment_days(PointList& list) const {
  for (const BondPeriod& p : periods_) {
    list.insert(p.start_day, 0.0);
    list.insert(p.end_day, 0.0);
  }
}

}  // namespace zelt

/*
 * Lays out the fixed and floating legs of a swap as two lists of periods and values them off a
 * zero curve. Both leg values discount to day b and count the periods ending after day v, a period
 * in progress at v counting from v on. The floating notional is stored negated, so the swap value
 * is a plain sum, and the annuity and forward swap rate derive from the same leg values.
 */
#include "rates/swap_schedule.h"

#include "frame/constants.h"
#include "rates/schedule_dates.h"
#include "rates/zero_curve.h"

namespace zelt {

namespace {

double year_fraction(int start, int end) noexcept {
  return static_cast<double>(end - start) * kOneOverDays;
}

}  // namespace

SwapSchedule::SwapSchedule(double principal, double fixed_rate, double spread, int start_day,
                           int end_day, int fixed_frequency, int floating_frequency) noexcept {
  build_fixed_leg(principal, fixed_rate, start_day, end_day, fixed_frequency);
  build_floating_leg(principal, spread, start_day, end_day, floating_frequency);
}

int SwapSchedule::build_fixed_leg(double principal, double fixed_rate, int start_day,
                                  int end_day, int frequency) noexcept {
  fixed_rate_ = fixed_rate;
  const double amount = fixed_rate * principal;
  const int status = lay_out_periods(
      fixed_, start_day, end_day, frequency, true, [amount](int start, int end) {
        return FixedPeriod{start, end, amount, year_fraction(start, end)};
      });
  if (status == 0) return 0;
  // A later build that succeeds leaves this -1 in place, so a failure in either leg marks the
  // whole swap.
  status_ = -1;
  return -1;
}

int SwapSchedule::build_floating_leg(double principal, double spread, int start_day,
                                     int end_day, int frequency) noexcept {
  const double signed_notional = -principal;
  const int status = lay_out_periods(
      floating_, start_day, end_day, frequency, true, [signed_notional, spread](int start, int end) {
        return FloatingPeriod{start, end, signed_notional, spread, year_fraction(start, end)};
      });
  if (status == 0) return 0;
  status_ = -1;
  return -1;
}

double SwapSchedule::fixed_leg_value(int b, int v, const PointList& curve) const noexcept {
  if (fixed_.empty()) return 0.0;
  const double from = b;
  double sum = 0.0;
  for (const FixedPeriod& p : fixed_) {
    // A payment falling on v itself is left out, which also keeps the year fraction below above
    // zero.
    if (p.end_day <= v) continue;
    // phi: the year fraction of the period after v.
    const double phi = p.start_day > v ? p.accrual : year_fraction(v, p.end_day);
    sum += p.amount * phi * discount_factor(curve, from, p.end_day);
  }
  return sum;
}

double SwapSchedule::floating_leg_value(int b, int v, const PointList& curve) const noexcept {
  if (floating_.empty()) return 0.0;
  const double from = b;
  double sum = 0.0;
  // A period starting after v takes Ds = DF(b, start_day), the previous period's De (the
  // periods are contiguous), so that double is carried over instead of recomputed.
  bool have_de = false;
  double prev_de = 0.0;
  for (const FloatingPeriod& p : floating_) {
    if (p.end_day <= v) continue;
    // h: the year fraction after v; ds, de: discount factors to its start (or v) and end;
    // fwd: the simple forward rate over h.
    double h = 0.0;
    double ds = 0.0;
    if (p.start_day > v) {
      h = p.accrual;
      ds = have_de ? prev_de : discount_factor(curve, from, p.start_day);
    } else {
      // For a period from day 100 to day 190 with v = 130, h is 60/365 and the forward runs from
      // day 130.
      h = year_fraction(v, p.end_day);
      ds = discount_factor(curve, from, v);
    }
    const double de = discount_factor(curve, from, p.end_day);
    const double fwd = (ds / de - 1.0) / h;
    // With no spread, fwd * h * de comes to ds - de: for ds = 0.99 and de = 0.98 each unit of
    // notional adds 0.01, whatever h is.
    sum += (p.spread + fwd) * p.signed_notional * h * de;
    prev_de = de;
    have_de = true;
  }
  return sum;
}

double SwapSchedule::swap_value(int b, int v, const PointList& curve) const noexcept {
  return fixed_leg_value(b, v, curve) + floating_leg_value(b, v, curve);
}

double SwapSchedule::annuity(int b, int v, const PointList& curve) const noexcept {
  // The fixed amounts carry the rate as a factor, so dividing it out leaves principal times the
  // discounted year fractions; a zero rate would give 0/0.
  if (fixed_rate_ == 0.0) return 0.0;
  return fixed_leg_value(b, v, curve) / fixed_rate_;
}

double SwapSchedule::forward_swap_rate(int b, int v, const PointList& curve) const noexcept {
  const double a = annuity(b, v, curve);
  if (a == 0.0) return 0.0;
  // The minus undoes the negated floating notional, giving the fixed rate at which the two legs
  // cancel, spread included.
  return -floating_leg_value(b, v, curve) / a;
}

// Neighbouring periods share a boundary, so the same day is passed to insert more than once.
void SwapSchedule::add_payment_days(PointList& list) const {
  for (const FixedPeriod& p : fixed_) {
    list.insert(p.start_day, 0.0);
    list.insert(p.end_day, 0.0);
  }
  for (const FloatingPeriod& p : floating_) {
    list.insert(p.start_day, 0.0);
    list.insert(p.end_day, 0.0);
  }
}

}  // namespace zelt

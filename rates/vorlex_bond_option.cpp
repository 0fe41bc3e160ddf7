#include "rates/vorlex_bond_option.h"

#include <cstddef>

#include "frame/small_buffer.h"
#include "frame/status.h"
#include "rates/schedule_dates.h"

namespace zelt {

RatePrice vorlex_coupon_option(int today, int e, double x, bool put, const PointList& curve,
                               double sigma, double a, const BondSchedule& schedule,
                               const NormalDistribution& normal) noexcept {
  if (e <= today) return {kOk, 0.0};
  // The schedule's payments: each period's end_day with its cash flow coupon + principal.
  SmallBuffer<VorlexCashFlow, 32> flows;
  if (!flows.reserve(schedule.periods().size())) return {kOutOfDomain, 0.0};
  for (const BondPeriod& p : schedule.periods())
    flows.push_back({p.end_day, p.coupon + p.principal});
  return vorlex_coupon_option(today, e, x, put, curve, sigma, a, flows.begin(), flows.size(),
                              normal);
}

RatePrice vorlex_bond_option(int today, double bond_maturity, double coupon_rate, double principal,
                             int frequency, double option_maturity, double strike, double sigma,
                             double a, bool put, bool clean_strike, PointList& curve,
                             const NormalDistribution& normal) noexcept {
  curve_to_days(curve, today);
  if (!years_in_horizon(bond_maturity) || !years_in_horizon(option_maturity)) {
    return {kOutOfDomain, 0.0};
  }
  const int e = years_to_day(today, option_maturity);
  const int start_day = bond_start_day(today, bond_maturity);
  const int maturity_day = years_to_day(today, bond_maturity);
  const double coupon = BondSchedule::coupon(principal, coupon_rate, frequency);
  if (coupon == 0.0 && principal != 0.0 && !clean_strike) {
    // A zero-coupon bond: its periods before the last pay exactly 0, which the valuation
    // leaves out as the last pays (vorlex_coupon_option), and without a clean strike nothing
    // reads their days, so none is laid out: the schedule's status and its last payment, on
    // the maturity day (the regular date 0 months before it).
    const int status = schedule_status(start_day, maturity_day, frequency);
    if (status != kOk) return {status, 0.0};
    const VorlexCashFlow last{maturity_day, coupon + principal};
    const std::size_t count = maturity_day > start_day ? 1 : 0;
    return settled(
        vorlex_coupon_option(today, e, strike, put, curve, sigma, a, &last, count, normal));
  }
  // Otherwise only the periods ending after the expiry are valued (the first of them holds the
  // expiry and accrues for a clean strike), and only they are laid out.
  BondSchedule bond;
  bond.build_after(principal, coupon_rate, start_day, maturity_day, frequency, e);
  if (bond.status() != kOk) return {bond.status(), 0.0};
  const double x = clean_strike ? strike + bond.accrued_interest(e) : strike;
  return settled(vorlex_coupon_option(today, e, x, put, curve, sigma, a, bond, normal));
}

RatePrice vorlex_swap_option(int today, double option_maturity, double swap_maturity,
                             double fixed_rate, double principal, int frequency, double sigma,
                             double a, bool put, PointList& curve,
                             const NormalDistribution& normal) noexcept {
  if (!years_in_horizon(option_maturity) || !years_in_horizon(swap_maturity)) {
    return {kBadElement, 0.0};
  }
  // The fixed leg as a bond (payment days stepped back from the last by 12/frequency
  // months, the first period never merged, the principal back at the end), struck at the
  // principal plus the interest accrued at expiry: the bond option at a clean strike of par.
  return vorlex_bond_option(today, swap_maturity, fixed_rate, principal, frequency, option_maturity,
                            principal, sigma, a, put, true, curve, normal);
}

}  // namespace zelt

// European options on coupon bonds and on swaps under the Vorlex model (rates/vorlex.h),
// on a BondSchedule: Jamshidian's (1989) decomposition of the option into options on the
// bond's payments, struck at their values at the critical short rate. A swap option is the
// option on the bond that pays the swap's fixed rate on its principal, struck at the
// principal plus the interest accrued at expiry (Hull 2018, ch. 29 and 32).
#pragma once

#include "frame/normal.h"
#include "frame/point_list.h"
#include "rates/bond_schedule.h"
#include "rates/vorlex.h"
#include "rates/zero_curve.h"

namespace zelt {

// vorlex_coupon_option of rates/vorlex.h on the schedule's payments: the option expiring at
// day e on the payments after e with strike x, valued today. {kOk, 0} for e <= today, an
// empty schedule or no payment after e; {kOutOfDomain, 0} when the search fails.
RatePrice vorlex_coupon_option(int today, int e, double x, bool put, const PointList& curve,
                               double sigma, double a, const BondSchedule& schedule,
                               const NormalDistribution& normal = kLibraryNormal) noexcept;

// The bond option as its export gives it. curve is the zero curve as read (x in years),
// converted to day numbers in place. The bond is laid out as for the bond price (accrual
// from bond_start_day, maturity on years_to_day of bond_maturity); with clean_strike the
// interest accrued at expiry is added to the strike. Special cases: a time outside the
// valuation horizon (NaN, infinite, beyond 1000 years) {kOutOfDomain, 0}; an invalid
// frequency, a maturity not after its accrual start or an expiry on or before today
// {kOk, 0}; a search that fails {kOutOfDomain, 0}.
RatePrice vorlex_bond_option(int today, double bond_maturity, double coupon_rate, double principal,
                             int frequency, double option_maturity, double strike, double sigma,
                             double a, bool put, bool clean_strike, PointList& curve,
                             const NormalDistribution& normal = kLibraryNormal) noexcept;

// The swap option as its export gives it: put = the option to pay fixed (a put on the
// bond), otherwise the option to receive fixed (a call). The bond schedule runs from
// bond_start_day of swap_maturity to its day, paying fixed_rate on principal, and the
// strike is principal + its interest accrued at expiry. Special cases: a time outside the
// valuation horizon {kBadElement, 0}, the status of a swap schedule that cannot be built;
// otherwise as vorlex_bond_option.
RatePrice vorlex_swap_option(int today, double option_maturity, double swap_maturity,
                             double fixed_rate, double principal, int frequency, double sigma,
                             double a, bool put, PointList& curve,
                             const NormalDistribution& normal = kLibraryNormal) noexcept;

}  // namespace zelt

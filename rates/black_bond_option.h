// European option on a coupon bond under Black (1976), "The pricing of commodity contracts":
// Black's formula on the bond's forward price at expiry, discounted from the expiry day.
// The caller quotes a volatility of the bond's yield; it becomes a volatility of the price
// through the modified duration D at the yield y that reproduces the forward price,
// sigma_P = D y sigma_y (the duration relation of Hull, Options, Futures and Other
// Derivatives, in the chapter on the standard market models for bond options).
#pragma once

#include "frame/normal.h"
#include "frame/point_list.h"
#include "rates/bond_schedule.h"
#include "rates/zero_curve.h"

namespace zelt {

// The volatility of the bond's price at expiry day E implied by the yield volatility
// sigma_y, for forward price F: the yield y at which price_from_yield(E, y) = F is found
// by a secant search from the bracket 0.001 and 0.25 (absolute tolerance 0.0001 on the
// price, at most 11 passes, 14 price evaluations), then sigma_P = -(dP/dy) y sigma_y / F
// from the last secant slope. 0 when the bracket's two prices are equal (an empty bond).
double bond_price_volatility(double sigma_y, int expiry_day, double forward_price,
                             const BondSchedule& bond) noexcept;

// The option's value today; put false for a call, true for a put. today and expiry_day are days.
// Special cases: expiry on or before today, or no payment after expiry: 0. A strike K <= 0:
// a call is worth the present value of the payments after expiry, a put 0. A price
// volatility that makes sigma_P sqrt(tau) zero, negative or NaN is floored at 0.000001.
double bond_option_value(int today, int expiry_day, double strike, double sigma_y, bool put,
                         const PointList& curve, const BondSchedule& bond,
                         const NormalDistribution& normal = kLibraryNormal) noexcept;

// The value ZQ_BlackBondOption gives. curve: the zero curve as read (x in years), converted
// to day numbers in place. clean_strike adds the accrued interest at expiry to the strike.
// Special cases: a bond or option maturity outside the valuation horizon (NaN, +-inf,
// beyond 1000 years) gives status -9; an invalid frequency or an empty bond prices 0.
RatePrice black_bond_option_price(int today, double bond_maturity, double coupon_rate,
                                  double principal, int frequency, double option_maturity,
                                  double strike, double yield_volatility, bool call,
                                  bool clean_strike, PointList& curve,
                                  const NormalDistribution& normal = kLibraryNormal) noexcept;

}  // namespace zelt

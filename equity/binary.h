// European binary options: cash-or-nothing (pays Q) and asset-or-nothing (pays the asset)
// when the asset ends above the strike (call) or below it (put). Reiner and Rubinstein
// (1991), "Unscrambling the binary code", Risk 4(9). Cash dividends reduce the spot by their
// present value (escrowed dividends) and the continuous yield applies as well, both at once.
// Units: rates and yield continuously compounded per year, times in years, volatility per
// square root of a year, dividends as (payment time in years, cash per unit of the asset).
#pragma once

#include "frame/normal.h"
#include "frame/point_list.h"

namespace zelt {

constexpr int kCashOrNothing = 9;  // any other binary_kind is asset-or-nothing
constexpr int kAssetOrNothing = 10;

// Special cases:
//   - the dividends counted are those paid at 0 < time <= maturity, discounted at the rate,
//     with the maturity as given; the spot is reduced by their present value whatever its sign;
//   - maturity <= 0: priced as 0.00001 years (the at-the-money cash call is then about Q/2);
//   - volatility <= 0, strike <= 0 or a reduced spot <= 0: non-finite values.
// cash_amount is read by the cash-or-nothing kind only. is_call == 1 prices a call, any
// other value a put.
double binary_option(double spot, double strike, double rate, double dividend_yield,
                     const PointList& dividends, double volatility, double maturity,
                     double cash_amount, int binary_kind, int is_call,
                     const NormalDistribution& normal = kLibraryNormal) noexcept;

}  // namespace zelt

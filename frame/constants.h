// Stored constants shared by several pricing folders, each named once here. Each is used
// exactly as stored: results depend on these doubles to the last digit, so none is rebuilt
// from M_PI or 1.0/365.
#pragma once

namespace zelt {

// Day counts: every time in years is on a year of 365 calendar days (actual/365 fixed).
constexpr double kDaysPerYear = 365.0;                  // days per year
constexpr double kMinusDaysPerYear = -365.0;            // as stored for x * (-365) forms
constexpr double kOneOverDays = 0.0027397260273972603;  // 1/365 as stored
constexpr double kMinusOneOverDays =
    -0.0027397260273972603;  // -1/365 as stored (discount exponents)

constexpr double kOneHundredth = 0.01;               // per-percentage-point scaling
constexpr double kOneTwelfth = 0.08333333333333333;  // 1/12 as stored (month arithmetic)
constexpr double kTwoPi = 6.283185307;               // stored value, not 2*M_PI

// Bounds that keep the closed forms finite. Neither is a market convention; both are this
// library's stand-ins for an input the formula cannot take.
// A maturity the barrier and binary formulas cannot take (at or below zero) is priced at
// 0.00001 years (about 0.3 seconds), so sqrt(T) and the 1/(sigma sqrt T) in d1 stay finite.
constexpr double kShortestMaturity = 0.00001;  // years
// Black's formula needs log(F/K) and 1/s: a forward, strike or volatility at or below zero
// (NaN included where a site says so) is replaced by 1e-6 at the Black cap and swap option,
// and so is the bond option's total deviation sigma_P sqrt(tau).
constexpr double kBlackFloor = 0.000001;  // per year (rates and volatility alike)

}  // namespace zelt

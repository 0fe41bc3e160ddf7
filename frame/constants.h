// Stored constants shared by several pricing folders. Each is used exactly as stored:
// results depend on these doubles to the last digit, so none is rebuilt from M_PI or 1.0/365.
#pragma once

namespace zelt {

constexpr double kOneOverDays = 0.0027397260273972603;       // 1/365 as stored
constexpr double kMinusOneOverDays = -0.0027397260273972603; // -1/365 as stored (discount exponents)
constexpr double kOneHundredth = 0.01;                       // per-percentage-point scaling
constexpr double kOneTwelfth = 0.08333333333333333;          // 1/12 as stored (month arithmetic)
constexpr double kTwoPi = 6.283185307;                       // stored value, not 2*M_PI

}  // namespace zelt

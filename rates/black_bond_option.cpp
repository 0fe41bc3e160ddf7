#include "rates/black_bond_option.h"

#include <cmath>

#include "frame/black_formula.h"
#include "frame/constants.h"
#include "frame/status.h"

namespace zelt {

namespace {

constexpr double kLowYield = 0.001;         // the search bracket's lower yield
constexpr double kHighYield = 0.25;         // and its upper yield
constexpr double kBracketWidth = 0.249;     // kHighYield - kLowYield as stored
constexpr double kPriceTolerance = 0.0001;  // absolute, in the units of the cash flows
constexpr int kSecantPasses = 11;

}  // namespace

double bond_price_volatility(double sigma_y, int expiry_day, double forward_price,
                             const BondSchedule& bond) noexcept {
  const double f = forward_price;
  const double p_lo = bond.price_from_yield(expiry_day, kLowYield);
  const double p_hi = bond.price_from_yield(expiry_day, kHighYield);
  if (p_hi - p_lo == 0.0) return 0.0;
  // First estimate by linear interpolation between the bracket's ends; then one false-
  // position step towards the end that still brackets F.
  const double y1 = kLowYield - kBracketWidth / (p_hi - p_lo) * (p_lo - f);
  const double p1 = bond.price_from_yield(expiry_day, y1);
  const double y2 = p1 >= f ? y1 - (y1 - kHighYield) / (p1 - p_hi) * (p1 - f)
                            : y1 - (y1 - kLowYield) / (p1 - p_lo) * (p1 - f);
  // Secant passes from (y1, P1) and y2. dp is replaced by 1 where it is exactly 0.
  double y_prev = y1;
  double p_prev = p1;
  double y = y2;
  double dp = 0.0;
  double dy = 0.0;
  double y_next = 0.0;
  for (int pass = 1; pass <= kSecantPasses; ++pass) {
    const double p = bond.price_from_yield(expiry_day, y);
    dp = p - p_prev;
    dy = y - y_prev;
    if (dp == 0.0) dp = 1.0;
    y_next = y - dy / dp * (p - f);
    y_prev = y;
    p_prev = p;
    y = y_next;
    if (std::fabs(p - f) <= kPriceTolerance) break;
  }
  return -(dp / dy) * y_next * sigma_y / f;
}

double bond_option_value(int today, int expiry_day, double strike, double sigma_y, bool put,
                         const PointList& curve, const BondSchedule& bond,
                         const NormalDistribution& normal) noexcept {
  if (expiry_day <= today) return 0.0;
  // tau: years to expiry; pe = P(E), the discount factor to the expiry day.
  const double tau = static_cast<double>(expiry_day - today) * kOneOverDays;
  const double pe = std::exp(-zero_rate(curve, expiry_day) * tau);
  // v: forward value at E of the payments after E. b0: value today of every payment after
  // today; i: present value of those up to and including E (received before exercise).
  const double v = bond.forward_value(today, expiry_day, curve);
  if (v == 0.0) return 0.0;
  const double b0 = bond.forward_value(today, today, curve);
  const double i = b0 - v * pe;
  const double f = (b0 - i) / pe;  // equals v in exact arithmetic; this is the value used
  const double sigma_p = bond_price_volatility(sigma_y, expiry_day, f, bond);
  const double k = strike;
  if (k > 0) {
    double s = sigma_p * std::sqrt(tau);
    if (!(s > 0)) s = kBlackFloor;
    const double d1 = (std::log(f / k) - s * s * (-0.5)) / s;
    const BlackTerms black = black_formula(f, k, d1, s, normal);
    return pe * (put ? black.put : black.call);
  }
  if (k <= 0) return put ? 0.0 : v * pe;
  return k;  // a NaN strike passes through
}

RatePrice black_bond_option_price(int today, double bond_maturity, double coupon_rate,
                                  double principal, int frequency, double option_maturity,
                                  double strike, double yield_volatility, bool call,
                                  bool clean_strike, PointList& curve,
                                  const NormalDistribution& normal) noexcept {
  curve_to_days(curve, today);
  if (!years_in_horizon(bond_maturity) || !years_in_horizon(option_maturity)) {
    return RatePrice{kOutOfDomain, 0.0};
  }
  const int expiry_day = years_to_day(today, option_maturity);
  const int maturity_day = years_to_day(today, bond_maturity);
  const int start_day = bond_start_day(today, bond_maturity);
  const BondSchedule bond(principal, coupon_rate, start_day, maturity_day, frequency);
  if (bond.status() != kOk) return RatePrice{bond.status(), 0.0};
  double k = strike;
  if (clean_strike) k = k + bond.accrued_interest(expiry_day);
  return settled(RatePrice{
      kOk, bond_option_value(today, expiry_day, k, yield_volatility, !call, curve, bond, normal)});
}

}  // namespace zelt

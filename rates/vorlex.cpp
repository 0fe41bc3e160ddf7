#include "rates/vorlex.h"

#include <cmath>
#include <new>

#include "frame/constants.h"
#include "frame/normal.h"
#include "frame/status.h"

namespace zelt {

namespace {

// A payment after the expiry with the factors of its discount at the expiry, which do not
// depend on the short rate: its value at the expiry is amount * fa * exp(-fb r).
struct ExpiryFactor {
  int day;
  double amount;
  double fa;  // A(e, day)
  double fb;  // B(e, day)
};

// The payments after day e with their factors, in schedule order. A payment of amount 0
// adds exactly 0 to every sum it enters (the value, the slope, the option), so it is left
// out (a zero-coupon bond's coupons); when every payment after e is 0 they are all kept,
// so that such a schedule gives what its search gives.
std::vector<ExpiryFactor> expiry_factors(const std::vector<VorlexCashFlow>& flows, int today, int e,
                                         const PointList& curve, double sigma, double a) {
  std::vector<ExpiryFactor> out;
  const double t = e;
  bool any_paid = false;
  for (const VorlexCashFlow& f : flows) any_paid = any_paid || (f.day > t && f.amount != 0.0);
  for (const VorlexCashFlow& f : flows) {
    const double s = f.day;
    if (s > t && (f.amount != 0.0 || !any_paid))
      out.push_back({f.day, f.amount, vorlex_a(today, t, s, curve, sigma, a), vorlex_b(t, s, a)});
  }
  return out;
}

// vorlex_bond_value at the expiry on the precomputed factors: the same operations in the
// same order, so the same doubles.
VorlexBondValue factor_bond_value(const std::vector<ExpiryFactor>& factors, double r) noexcept {
  VorlexBondValue bv{0.0, 0.0};
  for (const ExpiryFactor& f : factors) {
    const double v = f.amount * (f.fa * std::exp(-f.fb * r));
    bv.value += v;
    bv.slope -= f.fb * v;
  }
  return bv;
}

// Newton's method for the rate at which the payments are worth x; see vorlex_critical_rate.
VorlexRate newton_critical_rate(const std::vector<ExpiryFactor>& factors, double x,
                                double r0) noexcept {
  double r = r0;
  double gap = 0;  // P - x of the last pass
  for (int pass = 0; pass < kVorlexMaxPasses; ++pass) {
    const VorlexBondValue bv = factor_bond_value(factors, r);
    gap = bv.value - x;
    const bool converged = std::fabs(gap) <= kVorlexRateTolerance;
    if (!(std::isfinite(bv.slope) && bv.slope != 0.0)) {
      // No slope to step on: only a bond whose value already meets x (all payments 0)
      // has a usable rate, the one in hand.
      if (converged) return {kOk, r};
      return {kOutOfDomain, 0.0};
    }
    const double next = r - gap / bv.slope;
    if (!std::isfinite(next)) return {kOutOfDomain, 0.0};
    const bool settled = next == r;  // every later pass would repeat this one
    r = next;
    if (converged) return {kOk, r};
    if (settled) break;
  }
  // Near a strike of about 1e10 and more, the absolute tolerance lies below the spacing of
  // the doubles, and the search settles on a rate it cannot improve without meeting it.
  // A search that has settled to rounding has found the rate.
  if (std::fabs(gap) <= kVorlexRoundingSlack * std::fabs(x)) return {kOk, r};
  return {kOutOfDomain, 0.0};
}

}  // namespace

double vorlex_b(double d1, double d2, double a) noexcept {
  const double tau = (d2 - d1) * kOneOverDays;  // years from d1 to d2
  if (std::fabs(a) < kVorlexReversionLimit) return tau;
  return (1 - std::exp(-a * tau)) / a;
}

double vorlex_a(int today, double t, double s, const PointList& curve, double sigma,
                double a) noexcept {
  // t_t, t_s: years from today to t and to s. h: days back from t for the slope, at most 1.
  const double d0 = today;
  const double t_t = (t - d0) * kOneOverDays;
  const double t_s = (s - d0) * kOneOverDays;
  const double h = (t - d0 < 1) ? t - d0 : 1;
  const double r_t = zero_rate(curve, t);
  // g: slope of the zero rate at t per year, over the days t - h .. t + 1.
  const double g = (zero_rate(curve, t + 1) - zero_rate(curve, t - h)) * kDaysPerYear / (h + 1);
  const double f = r_t + t_t * g;                          // forward rate at t
  const double q = r_t * t_t - zero_rate(curve, s) * t_s;  // ln(P(s) / P(t))
  const double sigma2 = sigma * sigma;
  double v = 0;  // the variance term of ln A
  if (std::fabs(a) < kVorlexReversionLimit) {
    const double span2 = (t_s - t_t) * (t_s - t_t);
    v = sigma2 * span2 * t_t * 0.5;
  } else {
    const double m = 1 - std::exp(-a * (t_s - t_t));
    const double n = 1 - std::exp(-2 * a * t_t);
    v = 0.25 * sigma2 * (m * m) * n / (a * a * a);
  }
  return std::exp(q + vorlex_b(t, s, a) * f - v);
}

double vorlex_discount(double r, int today, double t, double s, const PointList& curve,
                       double sigma, double a) noexcept {
  if (t == static_cast<double>(today)) return discount_factor(curve, today, s);
  return vorlex_a(today, t, s, curve, sigma, a) * std::exp(-vorlex_b(t, s, a) * r);
}

double vorlex_zero_option(int today, double t, double s, double x, const PointList& curve,
                          double sigma, double a, bool put) noexcept {
  // ps, pt: today's discount factors to the bond's payment s and to the expiry t.
  const double ps = discount_factor(curve, today, s);
  const double pt = discount_factor(curve, today, t);
  if (x == 0) return put ? 0.0 : ps;
  const double d0 = today;
  const double t_t = (t - d0) * kOneOverDays;
  const double t_s = (s - d0) * kOneOverDays;
  // sp = sigma_P, the volatility of ln P(t, s) up to t. The a == 0 test is exact: the
  // general form holds for any nonzero a, however small.
  double sp = 0;
  if (a != 0) {
    sp = sigma * std::sqrt((1 - std::exp(-2 * a * t_t)) / (2 * a)) *
         (1 - std::exp(-a * (t_s - t_t))) / a;
  } else {
    sp = sigma * std::sqrt(t_t) * (t_s - t_t);
  }
  const double xpt = x * pt;  // the strike discounted from the expiry
  if (sp > kVorlexMinBondVolatility) {
    const double d1 = std::log(ps / xpt) / sp + sp / 2;
    const double call = ps * norm_cdf(d1) - xpt * norm_cdf(d1 - sp);
    return put ? call + xpt - ps : call;
  }
  // No volatility to speak of (or sp is NaN): the intrinsic value against the forward.
  if (put) return ps <= xpt ? xpt - ps : 0.0;
  return ps > xpt ? ps - xpt : 0.0;
}

VorlexBondValue vorlex_bond_value(const std::vector<VorlexCashFlow>& flows, int today, double t,
                                  double r, const PointList& curve, double sigma,
                                  double a) noexcept {
  VorlexBondValue bv{0.0, 0.0};
  for (const VorlexCashFlow& f : flows) {
    const double s = f.day;
    if (!(s > t)) continue;  // paid on or before t
    const double v = f.amount * vorlex_discount(r, today, t, s, curve, sigma, a);
    bv.value += v;
    bv.slope -= vorlex_b(t, s, a) * v;
  }
  return bv;
}

VorlexRate vorlex_critical_rate(const std::vector<VorlexCashFlow>& flows, int today, int e,
                                double x, const PointList& curve, double sigma, double a) noexcept {
  try {
    const std::vector<ExpiryFactor> factors = expiry_factors(flows, today, e, curve, sigma, a);
    return newton_critical_rate(factors, x, zero_rate(curve, e));
  } catch (const std::bad_alloc&) {
    return {kOutOfDomain, 0.0};
  }
}

RatePrice vorlex_coupon_option(int today, int e, double x, bool put, const PointList& curve,
                               double sigma, double a,
                               const std::vector<VorlexCashFlow>& flows) noexcept {
  if (e <= today) return {kOk, 0.0};
  try {
    const std::vector<ExpiryFactor> factors = expiry_factors(flows, today, e, curve, sigma, a);
    if (factors.empty()) return {kOk, 0.0};  // nothing is paid after the expiry
    const VorlexRate critical = newton_critical_rate(factors, x, zero_rate(curve, e));
    if (critical.status != kOk) return {critical.status, 0.0};
    // Jamshidian (1989): the option on the bond is a portfolio of options on its payments,
    // each struck at that payment's value at the expiry at the critical rate.
    double sum = 0;
    for (const ExpiryFactor& f : factors) {
      const double strike = f.fa * std::exp(-f.fb * critical.rate);
      sum += f.amount * vorlex_zero_option(today, e, f.day, strike, curve, sigma, a, put);
    }
    return {kOk, sum};
  } catch (const std::bad_alloc&) {
    return {kOutOfDomain, 0.0};
  }
}

}  // namespace zelt

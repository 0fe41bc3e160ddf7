#include "rates/vorlex.h"

#include <cmath>
#include <cstddef>

#include "frame/constants.h"
#include "frame/normal.h"
#include "frame/small_buffer.h"
#include "frame/status.h"

namespace zelt {

namespace {

// The terms of A(t, s) and of the options expiring at t that depend on the expiry day t only
// (Hull and White 1990): each is computed once per expiry, in the operations the formulas
// below state, so every payment reads the same doubles it would compute itself.
struct ExpiryTerms {
  double t;    // the expiry day
  double d0;   // today
  double t_t;  // years from today to t
  double r_t;  // R(t)
  double pt;   // DF(today, t)
  double n;    // 1 - exp(-2 a t_t) when a != 0 (the variance term and sigma_P), else 0
};

ExpiryTerms expiry_terms(int today, double t, const PointList& curve, double a) noexcept {
  ExpiryTerms e{};
  e.t = t;
  e.d0 = today;
  e.t_t = (t - e.d0) * kOneOverDays;
  e.r_t = zero_rate(curve, t);
  e.pt = discount_factor_at_rate(e.r_t, e.d0, t);
  e.n = a != 0 ? 1 - std::exp(-2 * a * e.t_t) : 0.0;
  return e;
}

// f: the forward rate at t, R(t) + t_t g, with g the slope of the zero rate per year over the
// days t - h .. t + 1 (h = min(t - today, 1) days).
double forward_rate(const ExpiryTerms& e, const PointList& curve) noexcept {
  const double h = (e.t - e.d0 < 1) ? e.t - e.d0 : 1;
  const double g = (zero_rate(curve, e.t + 1) - zero_rate(curve, e.t - h)) * kDaysPerYear / (h + 1);
  return e.r_t + e.t_t * g;
}

// The terms that depend on the payment day s as well.
struct PaymentTerms {
  double s;    // the payment day
  double t_s;  // years from today to s
  double r_s;  // R(s)
  double m;    // 1 - exp(-a (t_s - t_t)) when a != 0, else 0
};

PaymentTerms payment_terms(const ExpiryTerms& e, double s, const PointList& curve,
                           double a) noexcept {
  PaymentTerms p{};
  p.s = s;
  p.t_s = (s - e.d0) * kOneOverDays;
  p.r_s = zero_rate(curve, s);
  p.m = a != 0 ? 1 - std::exp(-a * (p.t_s - e.t_t)) : 0.0;
  return p;
}

// A(t, s) = exp(Q + B(t, s) f - V), given b = B(t, s) and the forward rate f at t.
double a_factor(const ExpiryTerms& e, double f, const PaymentTerms& p, double b, double sigma,
                double a) noexcept {
  const double q = e.r_t * e.t_t - p.r_s * p.t_s;  // ln(P(s) / P(t))
  const double sigma2 = sigma * sigma;
  double v = 0;  // the variance term of ln A
  if (std::fabs(a) < kVorlexReversionLimit) {
    const double span2 = (p.t_s - e.t_t) * (p.t_s - e.t_t);
    v = sigma2 * span2 * e.t_t * 0.5;
  } else {
    v = 0.25 * sigma2 * (p.m * p.m) * e.n / (a * a * a);
  }
  return std::exp(q + b * f - v);
}

// The terms of the zero-bond option that do not depend on its strike: ps = DF(today, s) and
// sp = sigma_P, the volatility of ln P(t, s) up to t. The a == 0 test is exact: the general
// form holds for any nonzero a, however small.
struct OptionTerms {
  double ps;
  double sp;
};

OptionTerms option_terms(const ExpiryTerms& e, const PaymentTerms& p, double sigma,
                         double a) noexcept {
  OptionTerms o{};
  o.ps = discount_factor_at_rate(p.r_s, e.d0, p.s);
  if (a != 0) {
    o.sp = sigma * std::sqrt(e.n / (2 * a)) * p.m / a;
  } else {
    o.sp = sigma * std::sqrt(e.t_t) * (p.t_s - e.t_t);
  }
  return o;
}

// The zero-bond option of vorlex_zero_option at strike x on the terms of its expiry.
double zero_option(const ExpiryTerms& e, const OptionTerms& o, double x, bool put,
                   const NormalDistribution& normal) noexcept {
  // ps, pt: today's discount factors to the bond's payment s and to the expiry t.
  const double ps = o.ps;
  const double pt = e.pt;
  if (x == 0) return put ? 0.0 : ps;
  const double sp = o.sp;
  const double xpt = x * pt;  // the strike discounted from the expiry
  if (sp > kVorlexMinBondVolatility) {
    const double d1 = std::log(ps / xpt) / sp + sp / 2;
    const double call = ps * normal.cdf(d1) - xpt * normal.cdf(d1 - sp);
    return put ? call + xpt - ps : call;
  }
  // No volatility to speak of (or sp is NaN): the intrinsic value against the forward.
  if (put) return ps <= xpt ? xpt - ps : 0.0;
  return ps > xpt ? ps - xpt : 0.0;
}

// A payment after the expiry with its terms and the factors of its discount at the expiry,
// which do not depend on the short rate: its value at the expiry is amount * fa * exp(-fb r).
// Its option terms are computed with the factors, ahead of the search for the critical rate,
// whose chain of dependent steps they then do not wait on.
struct ExpiryFactor {
  int day;
  double amount;
  OptionTerms option;
  double fa;  // A(e, day)
  double fb;  // B(e, day)
};

// Bonds of up to this many payments are valued without an allocation.
constexpr std::size_t kPaymentsInPlace = 32;
using ExpiryFactors = SmallBuffer<ExpiryFactor, kPaymentsInPlace>;

// The payments after day e with their factors, in schedule order, into out. A payment of
// amount 0 adds exactly 0 to every sum it enters (the value, the slope, the option), so it is
// left out (a zero-coupon bond's coupons); when every payment after e is 0 they are all kept,
// so that such a schedule gives what its search gives. False when memory is short.
bool expiry_factors(const VorlexCashFlow* flows, std::size_t count, const ExpiryTerms& e,
                    const PointList& curve, double sigma, double a, ExpiryFactors& out) noexcept {
  if (!out.reserve(count)) return false;
  const double t = e.t;
  bool any_paid = false;
  for (std::size_t i = 0; i < count; ++i) {
    any_paid = any_paid || (flows[i].day > t && flows[i].amount != 0.0);
  }
  bool forward_read = false;
  double f = 0;  // the forward rate at t, read at the first payment kept
  for (std::size_t i = 0; i < count; ++i) {
    const double s = flows[i].day;
    if (!(s > t && (flows[i].amount != 0.0 || !any_paid))) continue;
    if (!forward_read) {
      f = forward_rate(e, curve);
      forward_read = true;
    }
    const PaymentTerms p = payment_terms(e, s, curve, a);
    const double b = vorlex_b(t, s, a);
    out.push_back({flows[i].day, flows[i].amount, option_terms(e, p, sigma, a),
                   a_factor(e, f, p, b, sigma, a), b});
  }
  return true;
}

// vorlex_bond_value at the expiry on the precomputed factors: the same operations in the
// same order, so the same doubles.
VorlexBondValue factor_bond_value(const ExpiryFactors& factors, double r) noexcept {
  VorlexBondValue bv{0.0, 0.0};
  for (const ExpiryFactor& f : factors) {
    const double v = f.amount * (f.fa * std::exp(-f.fb * r));
    bv.value += v;
    bv.slope -= f.fb * v;
  }
  return bv;
}

// Newton's method for the rate at which the payments are worth x; see vorlex_critical_rate.
VorlexRate newton_critical_rate(const ExpiryFactors& factors, double x, double r0) noexcept {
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
  const ExpiryTerms e = expiry_terms(today, t, curve, a);
  const PaymentTerms p = payment_terms(e, s, curve, a);
  return a_factor(e, forward_rate(e, curve), p, vorlex_b(t, s, a), sigma, a);
}

double vorlex_discount(double r, int today, double t, double s, const PointList& curve,
                       double sigma, double a) noexcept {
  if (t == static_cast<double>(today)) return discount_factor(curve, today, s);
  return vorlex_a(today, t, s, curve, sigma, a) * std::exp(-vorlex_b(t, s, a) * r);
}

double vorlex_zero_option(int today, double t, double s, double x, const PointList& curve,
                          double sigma, double a, bool put,
                          const NormalDistribution& normal) noexcept {
  const ExpiryTerms e = expiry_terms(today, t, curve, a);
  return zero_option(e, option_terms(e, payment_terms(e, s, curve, a), sigma, a), x, put, normal);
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
  const ExpiryTerms terms = expiry_terms(today, e, curve, a);
  ExpiryFactors factors;
  if (!expiry_factors(flows.data(), flows.size(), terms, curve, sigma, a, factors)) {
    return {kOutOfDomain, 0.0};
  }
  return newton_critical_rate(factors, x, terms.r_t);
}

RatePrice vorlex_coupon_option(int today, int e, double x, bool put, const PointList& curve,
                               double sigma, double a, const VorlexCashFlow* flows,
                               std::size_t count, const NormalDistribution& normal) noexcept {
  if (e <= today) return {kOk, 0.0};
  const ExpiryTerms terms = expiry_terms(today, e, curve, a);
  ExpiryFactors factors;
  if (!expiry_factors(flows, count, terms, curve, sigma, a, factors)) return {kOutOfDomain, 0.0};
  if (factors.empty()) return {kOk, 0.0};  // nothing is paid after the expiry
  const VorlexRate critical = newton_critical_rate(factors, x, terms.r_t);
  if (critical.status != kOk) return {critical.status, 0.0};
  // Jamshidian (1989): the option on the bond is a portfolio of options on its payments,
  // each struck at that payment's value at the expiry at the critical rate.
  double sum = 0;
  for (const ExpiryFactor& f : factors) {
    const double strike = f.fa * std::exp(-f.fb * critical.rate);
    sum += f.amount * zero_option(terms, f.option, strike, put, normal);
  }
  return {kOk, sum};
}

RatePrice vorlex_coupon_option(int today, int e, double x, bool put, const PointList& curve,
                               double sigma, double a, const std::vector<VorlexCashFlow>& flows,
                               const NormalDistribution& normal) noexcept {
  return vorlex_coupon_option(today, e, x, put, curve, sigma, a, flows.data(), flows.size(),
                              normal);
}

}  // namespace zelt

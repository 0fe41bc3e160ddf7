// The Vorlex model in closed form: a one-factor short rate of the extended Vasicek kind,
// dr = (theta(t) - a r) dt + sigma dW, with theta fitted so that today's zero curve is
// reproduced (Hull and White 1990; Hull 2018, ch. 32). Zero-coupon bond prices at a future
// day are P(T, s) = A(T, s) exp(-B(T, s) r(T)) (Hull and White 1990, eq. 11), options on
// them have the closed form of Jamshidian (1989), and options on coupon bonds follow from
// Jamshidian's (1989) decomposition at the critical short rate.
//
// Units: days are day numbers held as doubles (today as an int); a difference of days
// becomes years by the stored 1/365. sigma is the short-rate volatility per year as an
// absolute decimal, a the reversion per year (zero and negative allowed). curve is a zero
// curve whose x are day numbers (after the curve preamble) and y continuously compounded
// zero rates. Nothing is validated: NaN and infinities pass through the formulas.
#pragma once

#include <cstddef>
#include <vector>

#include "frame/normal.h"
#include "frame/point_list.h"
#include "rates/zero_curve.h"

namespace zelt {

// Below this |a| (per year) B and A use their a -> 0 limits. sigma_P tests a == 0 exactly.
constexpr double kVorlexReversionLimit = 0.0001;
// sigma_P at or below this (or NaN) gives the intrinsic value against the forward.
constexpr double kVorlexMinBondVolatility = 0.000001;
// Newton search for the critical rate: absolute tolerance on the bond value, in the units
// of the cash flows, and the most passes it may take.
constexpr double kVorlexRateTolerance = 0.00001;
constexpr int kVorlexMaxPasses = 100;
// A search that settles without meeting the absolute tolerance (the bond is too large for
// 0.00001 to be resolved in doubles) is accepted when |P - x| <= kVorlexRoundingSlack |x|.
constexpr double kVorlexRoundingSlack = 1e-12;

// B(d1, d2) = (1 - exp(-a tau)) / a with tau = (d2 - d1)/365 years; tau when |a| < 0.0001.
double vorlex_b(double d1, double d2, double a) noexcept;

// A(T, s), fitted to the curve: exp(Q + B(T, s) f - V) with Q = R(T) tT - R(s) ts the log
// ratio of today's discount factors, f the forward rate at T from a difference quotient of
// the zero rate over days T - h .. T + 1 (h = min(T - today, 1)), and V the variance term
// sigma^2/(4 a^3) (1 - e^(-a (ts - tT)))^2 (1 - e^(-2 a tT)), or sigma^2 (ts - tT)^2 tT / 2
// when |a| < 0.0001.
double vorlex_a(int today, double t, double s, const PointList& curve, double sigma,
                double a) noexcept;

// Value at day t of 1 paid at day s given the short rate r at t: A(t, s) exp(-B(t, s) r).
// When t equals today exactly it is today's discount factor to s, whatever r, sigma, a.
double vorlex_discount(double r, int today, double t, double s, const PointList& curve,
                       double sigma, double a) noexcept;

// European option expiring at day t on a zero-coupon bond paying 1 at day s, strike x,
// valued today (Jamshidian 1989). Special cases, in the order they are tested:
//   x == 0 exactly          call = P(s), put = 0
//   sigma_P > 0.000001      Black-like formula for the call; put = call + x P(t) - P(s)
//   otherwise (or NaN)      intrinsic values against the forward:
//                           call = max(P(s) - x P(t), 0), put = x P(t) - P(s) if
//                           P(s) <= x P(t), else 0
// sigma_P = sigma sqrt((1 - e^(-2 a tT))/(2 a)) (1 - e^(-a (ts - tT)))/a for a != 0 (an
// exact test) and sigma sqrt(tT) (ts - tT) for a == 0. P(.) are today's discount factors,
// DF(today, .).
double vorlex_zero_option(int today, double t, double s, double x, const PointList& curve,
                          double sigma, double a, bool put,
                          const NormalDistribution& normal = kLibraryNormal) noexcept;

// One payment of a bond: the day it is paid and the cash paid on it (coupon + principal).
struct VorlexCashFlow {
  int day;
  double amount;
};

struct VorlexBondValue {
  double value;  // value at day t of the payments after t
  double slope;  // d value / d r, per unit of rate
};

// Value at day t of the payments falling strictly after t, given the short rate r at t,
// and its slope in r. Payments on or before t are skipped; no payments give {0, 0}.
VorlexBondValue vorlex_bond_value(const std::vector<VorlexCashFlow>& flows, int today, double t,
                                  double r, const PointList& curve, double sigma,
                                  double a) noexcept;

// The critical rate of a search with its status: kOk, or kOutOfDomain (-9) when the
// search did not converge or memory ran short (the rate is then 0.0).
struct VorlexRate {
  int status;
  double rate;
};

// The critical rate r* at which the payments after day e are worth x at e (Jamshidian
// 1989), by Newton's method from the zero rate R(e). Each pass evaluates the bond and
// its slope at r, steps r -= (P - x)/P', and stops when that pass had |P - x| <= 0.00001,
// so the rate returned carries one more step than the test saw. A search that stops
// improving (the step leaves r unchanged, or 100 passes) without meeting the tolerance is
// accepted when |P - x| <= 1e-12 |x|, the resolution of doubles for a very large bond, and
// gives -9 otherwise; a zero or non-finite slope or a non-finite step give -9 at once. A
// slope of zero on a pass that already meets the tolerance (every payment is 0) keeps r.
// The caller makes sure at least one payment falls after e and e > today.
VorlexRate vorlex_critical_rate(const std::vector<VorlexCashFlow>& flows, int today, int e,
                                double x, const PointList& curve, double sigma, double a) noexcept;

// European option expiring at day e on the payments after e, strike x, valued today:
// the sum over those payments of amount * vorlex_zero_option(e, day, X_s) with X_s their
// value at e at the critical rate. Special cases:
//   e <= today, or no payment after e (none at all included)   {kOk, 0}, no search
//   the search fails, or memory runs short                     {kOutOfDomain, 0}
RatePrice vorlex_coupon_option(int today, int e, double x, bool put, const PointList& curve,
                               double sigma, double a, const std::vector<VorlexCashFlow>& flows,
                               const NormalDistribution& normal = kLibraryNormal) noexcept;
// The same on the count payments at flows.
RatePrice vorlex_coupon_option(int today, int e, double x, bool put, const PointList& curve,
                               double sigma, double a, const VorlexCashFlow* flows,
                               std::size_t count,
                               const NormalDistribution& normal = kLibraryNormal) noexcept;

}  // namespace zelt

// European options on European options (call on call, put on call, call on put, put on put)
// on an asset with a continuous yield: Geske (1979), "The valuation of compound options",
// Journal of Financial Economics 7, with the yield as in Haug (2007), "The Complete Guide to
// Option Pricing Formulas", ch. 4. The critical asset price S* is found by Newton's method.
// Units: rates and yield continuously compounded per year, times in years from now,
// volatility per square root of a year.
#pragma once

#include "frame/normal.h"

namespace zelt {

constexpr int kUnderlyingCall = 12;  // any other underlying_kind is a put
constexpr int kUnderlyingPut = 13;   // the put code; only this value takes the early exit

// The underlying option as seen from the compound expiry t1, with tau = T2 - t1 to run.
struct CompoundUnderlying {
  double f;  // sigma sqrt(tau)
  double g;  // e^(-q tau)
  double h;  // K2 e^(-r tau), the most an underlying put can be worth at t1
};
CompoundUnderlying compound_underlying(double underlying_strike, double rate, double dividend_yield,
                                       double volatility, double tau) noexcept;

struct CriticalPrice {
  double price;  // S*, the asset price at t1 at which the underlying option is worth K1
  int passes;    // Newton passes made, 1 to 27
};

// Newton's method from the spot: each pass takes the residual e (underlying value minus K1)
// before its step, steps by e over (delta + 0.00001) and floors x at 0.01; it stops after the
// pass whose |e| <= 0.000001, or after 27 passes. The last step is always applied.
CriticalPrice compound_critical_price(double spot, double compound_strike,
                                      const CompoundUnderlying& underlying, int underlying_kind,
                                      const NormalDistribution& normal = kLibraryNormal) noexcept;

// Special cases:
//   - underlying_maturity - compound_maturity <= 0: the underlying expiry becomes
//     compound_maturity + 0.00001 years everywhere;
//   - underlying_kind 13 with K2 e^(-r tau) < K1: 0, for the call and the put alike;
//   - compound_maturity <= 0, volatility <= 0, spot <= 0 or K2 <= 0: non-finite values.
// is_call == 1 prices a call on the underlying option, any other value a put on it.
double compound_option(double spot, double compound_strike, double underlying_strike, double rate,
                       double dividend_yield, double volatility, double compound_maturity,
                       double underlying_maturity, int underlying_kind, int is_call,
                       const NormalDistribution& normal = kLibraryNormal) noexcept;

}  // namespace zelt

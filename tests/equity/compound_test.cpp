// Compound options: the reference critical prices and the four prices, parity with the
// Black-Scholes option in several markets, the early exit, the maturity substitution, the
// bounded Newton search and the export.
#include "equity/compound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "equity/black_scholes.h"
#include "zelt.h"

namespace {

struct Market {
  double s, k1, k2, r, q, sigma, t1, t2;
};

std::ostream& operator<<(std::ostream& os, const Market& m) {
  return os << "S=" << m.s << " K1=" << m.k1 << " K2=" << m.k2 << " r=" << m.r << " q=" << m.q
            << " sigma=" << m.sigma << " t1=" << m.t1 << " T2=" << m.t2;
}

double price(const Market& m, int underlying_kind, int is_call) {
  return zelt::compound_option(m.s, m.k1, m.k2, m.r, m.q, m.sigma, m.t1, m.t2, underlying_kind,
                               is_call);
}

const Market kReference{100, 5, 100, 0.05, 0, 0.2, 0.5, 1};

// Derived independently: tools/accuracy/equity_references.py writes Geske (1979) as Haug
// (2007) 4.8 gives it, with the critical price solved by Brent's method, and evaluates it in
// Python with the stored N of Abramowitz and Stegun 26.2.17 and Drezner's (1978) M (the
// library's N and M). It gives the critical prices within 5e-6 (the library's Newton search
// stops within 1e-6 of K1 in value) and the four prices within 7e-7. With the exact N and M
// the prices move by up to 8.3e-5: the digits are those of the stored N and M.
TEST(Compound, ReferenceCriticalPricesAndPrices) {
  const zelt::CompoundUnderlying u = zelt::compound_underlying(100, 0.05, 0, 0.2, 0.5);
  const zelt::CriticalPrice on_call = zelt::compound_critical_price(100, 5, u, 12);
  const zelt::CriticalPrice on_put = zelt::compound_critical_price(100, 5, u, 13);
  EXPECT_NEAR(on_call.price, 96.56237, 5e-6);
  EXPECT_EQ(on_call.passes, 4);
  EXPECT_NEAR(on_put.price, 98.62275, 5e-6);
  EXPECT_EQ(on_put.passes, 4);

  EXPECT_NEAR(price(kReference, 12, 1), 6.547489, 5e-7);  // call on call
  EXPECT_NEAR(price(kReference, 12, 0), 0.973462, 5e-7);  // put on call
  EXPECT_NEAR(price(kReference, 13, 1), 2.441039, 5e-7);  // call on put
  EXPECT_NEAR(price(kReference, 13, 0), 1.744070, 5e-7);  // put on put
}

// Identity: call on X minus put on X = X - K1 e^(-r t1), with X the Black-Scholes option to
// T2. It holds to rounding with the stored M, in and out of the money, with and without a
// yield, for short and long compound lives.
TEST(Compound, ParityWithTheBlackScholesOption) {
  const Market markets[] = {
      kReference,
      {100, 10, 90, 0.03, 0.02, 0.3, 0.25, 1.5},
      {80, 2, 100, 0.08, 0.04, 0.25, 1, 2},
      {120, 15, 100, 0.01, 0, 0.4, 0.1, 0.5},
      {100, 1, 100, 0.05, 0.05, 0.15, 0.75, 0.8},
      {100, 30, 100, 0.05, 0, 0.2, 0.5, 1},
  };
  zelt::PointList none;
  for (const Market& m : markets) {
    const double k1r = m.k1 * std::exp(-m.r * m.t1);
    for (int kind : {12, 13}) {
      const int bs_call = kind == 12 ? 1 : 0;
      const double x = zelt::black_scholes(m.s, m.k2, m.r, m.t2, m.q, none, m.sigma, bs_call).price;
      const double diff = price(m, kind, 1) - price(m, kind, 0);
      EXPECT_NEAR(diff, x - k1r, 1e-12 * m.s)
          << m << " kind " << kind << " call - put " << diff << " expected " << x - k1r;
    }
  }
}

// An underlying put is worth at most K2 e^(-r tau) at t1 (97.53 here): with K1 = 100 the put
// on it is never exercised and the call on it is worthless, under kind 13. Kind 14 is the same
// underlying put without that shortcut: the search runs its 27 passes to the floor of 0.01
// and the prices stay finite.
TEST(Compound, EarlyExitOnlyForTheUnderlyingPutCode) {
  Market m = kReference;
  m.k1 = 100;
  EXPECT_EQ(price(m, 13, 1), 0.0);
  EXPECT_EQ(price(m, 13, 0), 0.0);

  const zelt::CompoundUnderlying u = zelt::compound_underlying(100, 0.05, 0, 0.2, 0.5);
  const zelt::CriticalPrice search = zelt::compound_critical_price(100, 100, u, 14);
  EXPECT_EQ(search.passes, 27);
  EXPECT_EQ(search.price, 0.01);
  EXPECT_TRUE(std::isfinite(price(m, 14, 1)));
  EXPECT_GT(price(m, 14, 0), 0.0);

  // Where the shortcut does not apply, 14 (or any code but 12) prices exactly as 13.
  for (int is_call : {1, 0}) {
    EXPECT_EQ(price(kReference, 14, is_call), price(kReference, 13, is_call));
    EXPECT_EQ(price(kReference, 0, is_call), price(kReference, 13, is_call));
  }
}

TEST(Compound, UnderlyingExpiringWithTheCompoundIsMovedJustAfter) {
  Market shifted = kReference;
  shifted.t2 = shifted.t1 + 0.00001;
  for (double t2 : {0.5, 0.3}) {  // T2 = t1 and T2 < t1
    Market m = kReference;
    m.t2 = t2;
    for (int kind : {12, 13}) {
      for (int is_call : {1, 0}) {
        const double got = price(m, kind, is_call);
        EXPECT_TRUE(std::isfinite(got)) << m;
        EXPECT_EQ(got, price(shifted, kind, is_call)) << m;
      }
    }
  }
}

// The search stops after 27 passes whatever the inputs, NaN included, and then uses the last x.
TEST(Compound, NewtonSearchIsBounded) {
  const zelt::CompoundUnderlying u = zelt::compound_underlying(100, 0.05, 0, 0.2, 0.5);
  const zelt::CriticalPrice nan_spot = zelt::compound_critical_price(std::nan(""), 5, u, 12);
  EXPECT_EQ(nan_spot.passes, 27);
  EXPECT_TRUE(std::isnan(nan_spot.price));
  EXPECT_TRUE(std::isnan(price({100, 5, 100, 0.05, 0, std::nan(""), 0.5, 1}, 12, 1)));
}

TEST(Compound, AnyOtherCallFlagPricesAPut) {
  for (int kind : {12, 13}) EXPECT_EQ(price(kReference, kind, 2), price(kReference, kind, 0));
}

TEST(CompoundExport, WritesThePriceWithStatusZero) {
  double p = -1;
  EXPECT_EQ(ZQ_compound_compute(100, 5, 100, 0.05, 0, 0.2, 0.5, 1, 12, 1, &p), ZQ_STATUS_OK);
  EXPECT_EQ(p, price(kReference, 12, 1));
  EXPECT_EQ(ZQ_compound_compute(100, 5, 100, 0.05, 0, 0.2, 0.5, 1, 12, 1, nullptr),
            ZQ_STATUS_DOMAIN);
}

}  // namespace

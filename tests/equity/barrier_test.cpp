// Single-barrier options: independently derived values in every region of the table, in-out
// parity, the crossed barrier, the edges of the table and of the inputs, and the export.
#include "equity/barrier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <random>

#include "equity/black_scholes.h"
#include "frame/normal.h"
#include "zelt.h"

namespace {

struct Inputs {
  double s, k, r, t, q, h, sigma;
  int type;
  int is_call;
};

std::ostream& operator<<(std::ostream& os, const Inputs& c) {
  return os << "S=" << c.s << " K=" << c.k << " r=" << c.r << " T=" << c.t << " q=" << c.q
            << " H=" << c.h << " sigma=" << c.sigma << " type=" << c.type
            << " is_call=" << c.is_call;
}

double price(const Inputs& c) {
  return zelt::barrier_option(c.s, c.k, c.r, c.t, c.q, c.h, c.sigma, c.type, c.is_call);
}

// Exact N(x) = erfc(-x / sqrt 2) / 2, not the library's polynomial.
double exact_n(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

using Cdf = double (*)(double);

// The textbook form of Haug (2007), "The Complete Guide to Option Pricing Formulas", 2nd ed.,
// standard barrier options with no rebate: cost of carry b = r - q, mu = (b - sigma^2/2) /
// sigma^2, arguments with (1 + mu) sigma sqrt(T), and the table of cases written from the
// book's rows (strike against barrier), with the normal distribution n_cdf. Like the
// library, it bounds the exponent mu + 1 of H/S by 500 (the arguments keep mu), so that a
// tiny volatility leaves the powers finite.
double textbook_barrier(const Inputs& c, Cdf n_cdf) {
  const double b = c.r - c.q;
  const double st = c.sigma * std::sqrt(c.t);
  const double mu = (b - c.sigma * c.sigma / 2) / (c.sigma * c.sigma);
  const double phi = c.is_call == 1 ? 1 : -1;
  const bool down = c.type == 7 || c.type == 8;
  const double eta = down ? 1 : -1;
  const double carry = c.s * std::exp((b - c.r) * c.t);
  const double disc = c.k * std::exp(-c.r * c.t);
  const double x1 = std::log(c.s / c.k) / st + (1 + mu) * st;
  const double x2 = std::log(c.s / c.h) / st + (1 + mu) * st;
  const double y1 = std::log(c.h * c.h / (c.s * c.k)) / st + (1 + mu) * st;
  const double y2 = std::log(c.h / c.s) / st + (1 + mu) * st;
  const double hs = c.h / c.s;
  const double p = std::min(mu + 1, 500.0);  // exponent of (H/S)^2
  const double A = phi * carry * n_cdf(phi * x1) - phi * disc * n_cdf(phi * x1 - phi * st);
  const double B = phi * carry * n_cdf(phi * x2) - phi * disc * n_cdf(phi * x2 - phi * st);
  const double C = phi * carry * std::pow(hs, 2 * p) * n_cdf(eta * y1) -
                   phi * disc * std::pow(hs, 2 * (p - 1)) * n_cdf(eta * y1 - eta * st);
  const double D = phi * carry * std::pow(hs, 2 * p) * n_cdf(eta * y2) -
                   phi * disc * std::pow(hs, 2 * (p - 1)) * n_cdf(eta * y2 - eta * st);
  const bool above = c.k > c.h;  // the book's "X > H" rows
  if (c.is_call == 1) {
    switch (c.type) {
      case 7: return above ? C : A - B + D;       // down-and-in call
      case 5: return above ? A : B - C + D;       // up-and-in call
      case 8: return above ? A - C : B - D;       // down-and-out call
      default: return above ? 0 : A - B + C - D;  // up-and-out call
    }
  }
  switch (c.type) {
    case 7: return above ? B - C + D : A;      // down-and-in put
    case 5: return above ? A - B + D : C;      // up-and-in put
    case 8: return above ? A - B + C - D : 0;  // down-and-out put
    default: return above ? B - D : A - C;     // up-and-out put
  }
}

// Every cell of the table for both barrier sides, calls and puts, with the strike on each
// side of the barrier, in two markets (a carry and no carry; short and long dated).
const Inputs kRegions[] = {
    // clang-format off
    // S     K     r     T    q     H     sigma type call
    {100,  90,  0.08, 0.5, 0.04,  95, 0.25, 7, 1}, {100, 110, 0.08, 0.5, 0.04,  95, 0.25, 7, 1},
    {100,  90,  0.08, 0.5, 0.04,  95, 0.25, 8, 1}, {100, 110, 0.08, 0.5, 0.04,  95, 0.25, 8, 1},
    {100,  90,  0.08, 0.5, 0.04, 105, 0.25, 5, 1}, {100, 110, 0.08, 0.5, 0.04, 105, 0.25, 5, 1},
    {100,  90,  0.08, 0.5, 0.04, 105, 0.25, 6, 1}, {100, 110, 0.08, 0.5, 0.04, 105, 0.25, 6, 1},
    {100,  90,  0.08, 0.5, 0.04,  95, 0.25, 7, 0}, {100, 110, 0.08, 0.5, 0.04,  95, 0.25, 7, 0},
    {100,  90,  0.08, 0.5, 0.04,  95, 0.25, 8, 0}, {100, 110, 0.08, 0.5, 0.04,  95, 0.25, 8, 0},
    {100,  90,  0.08, 0.5, 0.04, 105, 0.25, 5, 0}, {100, 110, 0.08, 0.5, 0.04, 105, 0.25, 5, 0},
    {100,  90,  0.08, 0.5, 0.04, 105, 0.25, 6, 0}, {100, 110, 0.08, 0.5, 0.04, 105, 0.25, 6, 0},
    {50,   40,  0.03, 2.0, 0.00,  45, 0.40, 7, 1}, {50,   60,  0.03, 2.0, 0.00,  45, 0.40, 8, 1},
    {50,   40,  0.03, 2.0, 0.00,  70, 0.40, 5, 1}, {50,   60,  0.03, 2.0, 0.00,  55, 0.40, 6, 1},
    {50,   40,  0.03, 2.0, 0.00,  45, 0.40, 7, 0}, {50,   60,  0.03, 2.0, 0.00,  45, 0.40, 8, 0},
    {50,   40,  0.03, 2.0, 0.00,  55, 0.40, 5, 0}, {50,   60,  0.03, 2.0, 0.00,  70, 0.40, 6, 0},
    // clang-format on
    // sigma = 0.01 makes mu + 1 about 600: the powers take 500, the arguments 600; the
    // barrier close to the spot makes both matter.
    // clang-format off
    {100, 101,  0.06, 1.0, 0.00, 99.9, 0.01, 7, 1}, {100, 101, 0.06, 1.0, 0.00, 99.9, 0.01, 8, 0},
    {100,  99,  0.06, 1.0, 0.00, 100.1, 0.01, 6, 1}, {100, 99.95, 0.06, 1.0, 0.00, 100.1, 0.01, 5, 0},
    // clang-format on
};

// Independently derived: the textbook form above. With the library's N the two forms differ
// only in rounding, which pins every region and sign; with the exact N they differ by the
// error of the polynomial N, below 8.4e-8 per term (frame/normal.h), so with eight N terms
// weighted by prices of about 100 by at most 6.7e-5; the tolerance 6e-5 rests on the
// observed 2.7e-5 as well.
TEST(Barrier, AgreesWithTheTextbookFormInEveryRegion) {
  for (const Inputs& c : kRegions) {
    const double got = price(c);
    const double same_n = textbook_barrier(c, zelt::norm_cdf);
    const double exact = textbook_barrier(c, exact_n);
    EXPECT_NEAR(got, same_n, 1e-10) << c << " expected " << same_n << " got " << got << " error "
                                    << got - same_n << " (library N)";
    EXPECT_NEAR(got, exact, 6e-5) << c << " expected " << exact << " got " << got << " error "
                                  << got - exact << " (exact N)";
  }
}

// in + out = the plain option (A, which is the Black-Scholes-Merton value with the same N), in
// every region and when the barrier is already crossed or touched.
TEST(Barrier, InPlusOutIsThePlainOption) {
  zelt::PointList no_dividends;
  const Inputs crossed[] = {
      {100, 90, 0.05, 1, 0.02, 100, 0.3, 5, 1},
      {100, 90, 0.05, 1, 0.02, 100, 0.3, 7, 0},
      {100, 90, 0.05, 1, 0.02, 80, 0.3, 5, 0},
      {100, 110, 0.05, 1, 0.02, 120, 0.3, 7, 1},
  };
  auto check = [&](const Inputs& c) {
    Inputs in = c;
    Inputs out = c;
    in.type = (c.type == 5 || c.type == 6) ? 5 : 7;
    out.type = in.type + 1;
    const double vanilla =
        zelt::black_scholes(c.s, c.k, c.r, c.t, c.q, no_dividends, c.sigma, c.is_call).price;
    const double sum = price(in) + price(out);
    EXPECT_NEAR(sum, vanilla, 1e-12 * c.s) << c << " in+out " << sum << " vanilla " << vanilla;
  };
  for (const Inputs& c : kRegions) check(c);
  for (const Inputs& c : crossed) check(c);
}

TEST(Barrier, CrossedBarrierGivesThePlainOptionOrNothing) {
  zelt::PointList none;
  // Spot on the barrier and beyond it, for both sides; the strike does not matter.
  for (double k : {80.0, 100.0, 120.0}) {
    for (int is_call : {1, 0}) {
      const double vanilla = zelt::black_scholes(100, k, 0.05, 1, 0.01, none, 0.2, is_call).price;
      for (double h : {100.0, 90.0}) {  // up barrier at or below the spot
        EXPECT_NEAR(price({100, k, 0.05, 1, 0.01, h, 0.2, 5, is_call}), vanilla, 1e-12);
        EXPECT_EQ(price({100, k, 0.05, 1, 0.01, h, 0.2, 6, is_call}), 0.0);
      }
      for (double h : {100.0, 110.0}) {  // down barrier at or above the spot
        EXPECT_NEAR(price({100, k, 0.05, 1, 0.01, h, 0.2, 7, is_call}), vanilla, 1e-12);
        EXPECT_EQ(price({100, k, 0.05, 1, 0.01, h, 0.2, 8, is_call}), 0.0);
      }
    }
  }
}

// A call takes the K <= H column and a put the K >= H column; the two columns give the same
// value at K = H, so the price is continuous as the strike crosses the barrier.
TEST(Barrier, ColumnsMeetWhereTheStrikeIsTheBarrier) {
  for (int type : {5, 6, 7, 8}) {
    for (int is_call : {1, 0}) {
      const double h = (type <= 6) ? 110.0 : 90.0;
      const Inputs at{100, h, 0.05, 1, 0.02, h, 0.3, type, is_call};
      Inputs below = at;
      Inputs above = at;
      below.k = h * (1 - 1e-12);
      above.k = h * (1 + 1e-12);
      EXPECT_NEAR(price(below), price(at), 1e-9) << at;
      EXPECT_NEAR(price(above), price(at), 1e-9) << at;
    }
  }
}

// Knock-outs with the barrier near the strike can come out slightly negative, with in + out
// still the plain option: the terms A - B + C - D (or B - D, A - C) nearly cancel, and each
// of the eight N(x) values carries the stored polynomial's error, below 8.4e-8
// (frame/normal.h), weighted by Sd, Kd, Sd (H/S)^(2 lambda) or Kd (H/S)^(2 lambda - 2). The
// textbook form with the exact N is never negative on the same rows: the sign is the
// approximation's, not the formula's, and the library keeps its value. 200,000 rows, the
// barrier within 3% of the strike (those not yet crossed): every library value lies within
// that bound of the exact one, and some of them are below -1e-9.
TEST(Barrier, NegativeKnockOutsNearTheStrikeAreTheStoredNormalsError) {
  std::mt19937_64 draw(20270105);
  std::uniform_real_distribution<double> u(0, 1);
  int negative = 0;
  for (int i = 0; i < 200000; ++i) {
    Inputs c{};
    c.s = 50 + 100 * u(draw);
    c.k = c.s * (0.8 + 0.4 * u(draw));
    c.h = c.k * (0.97 + 0.06 * u(draw));
    c.r = 0.1 * u(draw);
    c.q = 0.05 * u(draw);
    c.t = 0.01 + 3 * u(draw);
    c.sigma = 0.05 + 0.55 * u(draw);
    c.type = u(draw) < 0.5 ? 6 : 8;
    c.is_call = u(draw) < 0.5 ? 1 : 0;
    if (c.type == 6 ? c.s >= c.h : c.s <= c.h) continue;  // crossed: 0 exactly, no formula
    const double got = price(c);
    const double exact = textbook_barrier(c, exact_n);
    const double sd = c.s * std::exp(-c.q * c.t);
    const double kd = c.k * std::exp(-c.r * c.t);
    const double var = c.sigma * c.sigma;
    const double lambda = std::min(((c.r - c.q) - var * 0.5) / var + 1, 500.0);
    const double hs = c.h / c.s;
    const double bound =
        8.4e-8 * 2 * (sd + kd + sd * std::pow(hs, 2 * lambda) + kd * std::pow(hs, 2 * lambda - 2));
    ASSERT_GE(exact, -1e-12) << c << " exact-N value " << exact;
    ASSERT_LE(std::fabs(got - exact), bound) << c << " got " << got << " exact-N " << exact;
    if (got < -1e-9) ++negative;
  }
  EXPECT_GT(negative, 0) << "no negative knock-out: the sweep no longer shows the effect";
  // The most negative row of an 800,000-row sweep: -7.7e-6 against an exact-N 4.06e-5.
  const Inputs worst{85.742062454634308,
                     101.02544301817782,
                     0.090513366717000443,
                     2.0849163692756334,
                     0.011878021355792211,
                     101.25268755249303,
                     0.055021980132954416,
                     6,
                     1};
  EXPECT_LT(price(worst), -7e-6) << worst;
  EXPECT_NEAR(textbook_barrier(worst, exact_n), 4.05896e-5, 1e-10) << worst;
}

TEST(Barrier, KnockedOutBeyondTheStrikeIsExactlyZero) {
  EXPECT_EQ(price({100, 120, 0.05, 1, 0, 110, 0.2, 6, 1}), 0.0);  // up-and-out call, K > H
  EXPECT_EQ(price({100, 80, 0.05, 1, 0, 90, 0.2, 8, 0}), 0.0);    // down-and-out put, K < H
}

// At T <= 0 the discount factors use T as given and the rest 0.00001 years: with r = q = 0
// the discount factors are 1 either way, so T = 0 and T = -1 price exactly as T = 0.00001.
TEST(Barrier, NonPositiveMaturityIsPricedAsAShortOne) {
  for (int type : {5, 6, 7, 8}) {
    const double h = type <= 6 ? 105.0 : 95.0;
    const Inputs short_dated{100, 100, 0, 0.00001, 0, h, 0.2, type, 1};
    for (double t : {0.0, -1.0}) {
      Inputs c = short_dated;
      c.t = t;
      EXPECT_EQ(price(c), price(short_dated)) << c;
    }
  }
  // With a rate, the discount factors at T = 0 are 1: a deep up-and-out call far from its
  // barrier is worth S - K.
  EXPECT_NEAR(price({100, 90, 0.05, 0, 0.02, 150, 0.2, 6, 1}), 10.0, 1e-9);
  // A NaN maturity is a NaN price (the discount factors see it).
  EXPECT_TRUE(std::isnan(price({100, 90, 0.05, std::nan(""), 0.02, 150, 0.2, 6, 1})));
}

// sigma = 0.001 makes m about 50000; uncapped, (H/S)^(2m) overflows and inf * 0 would make
// the value NaN. Capped at 500 in the powers the value stays finite: the forward never nears
// the barrier, so the up-and-out call is the plain call and the up-and-in call is nothing.
TEST(Barrier, SmallVolatilityKeepsThePowersFinite) {
  zelt::PointList none;
  const double vanilla = zelt::black_scholes(100, 90, 0.05, 1, 0, none, 0.001, 1).price;
  const double out = price({100, 90, 0.05, 1, 0, 120, 0.001, 6, 1});
  const double in = price({100, 90, 0.05, 1, 0, 120, 0.001, 5, 1});
  ASSERT_TRUE(std::isfinite(out));
  ASSERT_TRUE(std::isfinite(in));
  EXPECT_NEAR(out, vanilla, 1e-9);
  EXPECT_NEAR(in, 0.0, 1e-9);
  // Down side: (H/S) < 1, the capped powers stay finite and non-zero.
  EXPECT_NEAR(price({100, 90, 0.05, 1, 0, 80, 0.001, 8, 1}), vanilla, 1e-9);
}

TEST(Barrier, AnyOtherCallFlagPricesAPut) {
  const Inputs put{100, 100, 0.05, 1, 0.02, 90, 0.25, 8, 0};
  Inputs two = put;
  two.is_call = 2;
  EXPECT_EQ(price(two), price(put));
}

TEST(BarrierExport, WritesTheValueWithStatusZero) {
  double p = -1;
  EXPECT_EQ(ZQ_barrier_compute(100, 110, 0.08, 0.5, 0.04, 95, 0.25, 8, 1, &p), ZQ_STATUS_OK);
  EXPECT_EQ(p, price({100, 110, 0.08, 0.5, 0.04, 95, 0.25, 8, 1}));
}

// An unknown barrier kind has no value: NaN and the out-of-domain status, never the barrier
// level passed off as a price.
TEST(BarrierExport, UnknownBarrierTypeIsOutOfDomain) {
  for (int type : {0, 4, 9, -1, 12}) {
    double p = 0;
    EXPECT_EQ(ZQ_barrier_compute(100, 100, 0.05, 1, 0, 95, 0.2, type, 1, &p), ZQ_STATUS_DOMAIN)
        << type;
    EXPECT_TRUE(std::isnan(p)) << type;
  }
  EXPECT_EQ(ZQ_barrier_compute(100, 100, 0.05, 1, 0, 95, 0.2, 8, 1, nullptr), ZQ_STATUS_DOMAIN);
}

}  // namespace

// Binary options: reference values with and without dividends, the short-maturity rule,
// call + put identities over several markets, which dividends count, the kind codes, and the
// export's handling of the dividend array.
#include "equity/binary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

#include "host_array.hpp"
#include "zelt.h"

namespace {

using zelt_host::HostArray;

double binary(double s, double k, double r, double q, const zelt::PointList& dividends,
              double sigma, double t, double cash, int kind, int is_call) {
  return zelt::binary_option(s, k, r, q, dividends, sigma, t, cash, kind, is_call);
}

zelt::PointList schedule(std::initializer_list<zelt::Point> points) {
  zelt::PointList list;
  for (const zelt::Point& p : points) list.insert(p.x, p.y);
  return list;
}

const zelt::PointList kNone;

// Derived independently: tools/accuracy/equity_references.py writes the closed form from
// Haug (2007) 4.19.2 and 4.19.3 (Reiner and Rubinstein 1991) and evaluates it in Python with the
// stored N of Abramowitz and Stegun 26.2.17 (the library's N); it reproduces every row within 4e-7.
// With the exact N the asset rows move by up to 8e-6: the digits are the stored N's.
TEST(Binary, ReferenceValues) {
  EXPECT_NEAR(binary(100, 100, 0.05, 0, kNone, 0.2, 1, 10, 9, 1), 5.323248, 5e-7);
  EXPECT_NEAR(binary(100, 100, 0.05, 0, kNone, 0.2, 1, 10, 9, 0), 4.189046, 5e-7);
  EXPECT_NEAR(binary(100, 100, 0.05, 0, kNone, 0.2, 1, 10, 10, 1), 63.683057, 5e-7);
  EXPECT_NEAR(binary(100, 100, 0.05, 0, kNone, 0.2, 1, 10, 10, 0), 36.316943, 5e-7);
  // The dividend of 2.0 at half a year reduces the spot and the yield 0.03 applies as well.
  EXPECT_NEAR(binary(100, 100, 0.05, 0.03, schedule({{0.5, 2.0}}), 0.2, 1, 10, 10, 1), 51.422326,
              5e-7);
  // T = 0 is priced as T = 0.00001: the at-the-money cash call is about Q / 2.
  EXPECT_NEAR(binary(100, 100, 0.05, 0, kNone, 0.2, 0, 10, 9, 1), 5.001890, 5e-7);
  EXPECT_EQ(binary(100, 100, 0.05, 0, kNone, 0.2, -1, 10, 9, 1),
            binary(100, 100, 0.05, 0, kNone, 0.2, 0.00001, 10, 9, 1));
}

// Identities: cash call + put = Q e^(-rT); asset call + put = S1 e^(-qT), S1 = S less the
// dividends' present value, the yield applied as well.
TEST(Binary, CallPlusPutIsTheDiscountedPayment) {
  const struct Market {
    double s, k, r, q, sigma, t;
    zelt::PointList dividends;
  } markets[] = {
      {100, 100, 0.05, 0, 0.2, 1, {}},
      {100, 80, 0.03, 0.02, 0.35, 2, schedule({{0.5, 1.5}, {1.5, 1.5}})},
      {50, 60, 0.08, 0.04, 0.15, 0.25, schedule({{0.1, 0.7}})},
      {100, 120, 0.01, 0.0, 0.5, 5, schedule({{1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}})},
  };
  for (const Market& m : markets) {
    double pv = 0;
    for (const zelt::Point& p : m.dividends) pv += p.y * std::exp(-(p.x * m.r));
    const double cash = binary(m.s, m.k, m.r, m.q, m.dividends, m.sigma, m.t, 7, 9, 1) +
                        binary(m.s, m.k, m.r, m.q, m.dividends, m.sigma, m.t, 7, 9, 0);
    const double asset = binary(m.s, m.k, m.r, m.q, m.dividends, m.sigma, m.t, 7, 10, 1) +
                         binary(m.s, m.k, m.r, m.q, m.dividends, m.sigma, m.t, 7, 10, 0);
    EXPECT_NEAR(cash, 7 * std::exp(-m.r * m.t), 1e-13) << "S=" << m.s << " K=" << m.k;
    EXPECT_NEAR(asset, (m.s - pv) * std::exp(-m.q * m.t), 1e-12 * m.s)
        << "S=" << m.s << " K=" << m.k;
  }
}

// Payments at 0 < time <= T count, one exactly at T included; at time 0 or before, or after
// T, they do not. A schedule of negative present value still moves the spot (up).
TEST(Binary, OnlyDividendsWithinTheLifeCount) {
  const double plain = binary(100, 100, 0.05, 0.01, kNone, 0.2, 1, 10, 10, 1);
  EXPECT_EQ(
      binary(100, 100, 0.05, 0.01, schedule({{0, 3}, {-0.5, 3}, {1.25, 3}}), 0.2, 1, 10, 10, 1),
      plain);
  const double at_expiry = binary(100, 100, 0.05, 0.01, schedule({{1, 3}}), 0.2, 1, 10, 10, 1);
  EXPECT_EQ(at_expiry,
            binary(100 - 3 * std::exp(-0.05), 100, 0.05, 0.01, kNone, 0.2, 1, 10, 10, 1));
  EXPECT_GT(binary(100, 100, 0.05, 0.01, schedule({{0.5, -3}}), 0.2, 1, 10, 10, 1), plain);
}

// 9 is cash-or-nothing; any other code is asset-or-nothing and ignores the cash amount.
TEST(Binary, KindCodes) {
  const double asset = binary(100, 95, 0.05, 0.01, kNone, 0.2, 1, 10, 10, 1);
  for (int kind : {0, 11, -9}) {
    EXPECT_EQ(binary(100, 95, 0.05, 0.01, kNone, 0.2, 1, 1e6, kind, 1), asset) << kind;
  }
  EXPECT_EQ(binary(100, 95, 0.05, 0.01, kNone, 0.2, 1, 10, 9, 2),
            binary(100, 95, 0.05, 0.01, kNone, 0.2, 1, 10, 9, 0));
}

TEST(BinaryExport, ReadsTheDividendArray) {
  HostArray dividends = HostArray::table({{0.5, 2.0}});
  double p = -1;
  EXPECT_EQ(ZQ_binary_compute(100, 100, 0.05, 0.03, dividends.ref(), 0.2, 1, 10, 10, 1, &p),
            ZQ_STATUS_OK);
  EXPECT_EQ(p, binary(100, 100, 0.05, 0.03, schedule({{0.5, 2.0}}), 0.2, 1, 10, 10, 1));
  // No array (null, or a reference to NULL) is an empty schedule.
  HostArray none;
  EXPECT_EQ(ZQ_binary_compute(100, 100, 0.05, 0, none.ref(), 0.2, 1, 10, 9, 1, &p), ZQ_STATUS_OK);
  EXPECT_EQ(p, binary(100, 100, 0.05, 0, kNone, 0.2, 1, 10, 9, 1));
  p = -1;
  EXPECT_EQ(ZQ_binary_compute(100, 100, 0.05, 0, nullptr, 0.2, 1, 10, 9, 1, &p), ZQ_STATUS_OK);
  EXPECT_EQ(p, binary(100, 100, 0.05, 0, kNone, 0.2, 1, 10, 9, 1));
}

// A reader failure returns its status and leaves the price as it was.
TEST(BinaryExport, ReaderFailureLeavesThePriceUntouched) {
  HostArray one_dimensional({{3, 0}});
  double p = 42;
  EXPECT_EQ(ZQ_binary_compute(100, 100, 0.05, 0, one_dimensional.ref(), 0.2, 1, 10, 9, 1, &p),
            ZQ_STATUS_NOT_2D);
  EXPECT_EQ(p, 42);
  HostArray one_column({{2, 0}, {1, 0}});  // column 1 cannot be read
  EXPECT_EQ(ZQ_binary_compute(100, 100, 0.05, 0, one_column.ref(), 0.2, 1, 10, 9, 1, &p),
            ZQ_STATUS_ELEMENT);
  EXPECT_EQ(p, 42);
  HostArray dividends = HostArray::table({{0.5, 2.0}});
  EXPECT_EQ(ZQ_binary_compute(100, 100, 0.05, 0, dividends.ref(), 0.2, 1, 10, 9, 1, nullptr),
            ZQ_STATUS_DOMAIN);
}

}  // namespace

// Average-price options: independently derived values for new and running options, the
// parity that spans both branches, the new option's indifference to the average so far, the
// certain-exercise branch, the r = q shift, and the export.
#include "equity/average_price.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "zelt.h"

namespace {

struct Case {
  double s, k, r, q, sigma, t, a0, t0;
  int is_call;
  double expected;
};

std::ostream& operator<<(std::ostream& os, const Case& c) {
  return os << "S=" << c.s << " K=" << c.k << " r=" << c.r << " q=" << c.q << " sigma=" << c.sigma
            << " T=" << c.t << " A0=" << c.a0 << " t0=" << c.t0 << " is_call=" << c.is_call;
}

double price(const Case& c) {
  return zelt::average_price_option(c.s, c.k, c.r, c.q, c.sigma, c.t, c.a0, c.t0, c.is_call);
}

// Independently derived: QuantLib 1.29, ContinuousArithmeticAsianLevyEngine (the same
// two-moment lognormal, exact N); running options start 73 days (0.2 years) before today.
// Two N terms of about 100 bound the gap from the stored N by 1.5e-5 (observed 7.7e-6).
TEST(AveragePrice, AgreesWithIndependentValues) {
  const Case cases[] = {
      // clang-format off
      // S    K    r     q     sigma T  A0   t0  call  expected
      {100,  90, 0.05, 0.02, 0.2, 1,   0, 0,   1, 11.771763169},
      {100,  90, 0.05, 0.02, 0.2, 1,   0, 0,   0,  0.818248687},
      {100, 100, 0.05, 0.02, 0.2, 1,   0, 0,   1,  5.194298295},
      {100, 100, 0.05, 0.02, 0.2, 1,   0, 0,   0,  3.753078058},
      {100, 110, 0.05, 0.02, 0.2, 1,   0, 0,   1,  1.690101041},
      {100, 110, 0.05, 0.02, 0.2, 1,   0, 0,   0,  9.761175049},
      {100,  90, 0.05, 0.02, 0.2, 1,  95, 0.2, 1, 10.481771144},
      {100, 100, 0.05, 0.02, 0.2, 1,  95, 0.2, 0,  3.514885006},
      {100, 110, 0.05, 0.02, 0.2, 1,  95, 0.2, 1,  0.947529583},
      {100,  90, 0.05, 0.02, 0.2, 1, 105, 0.2, 0,  0.369604031},
      {100, 100, 0.05, 0.02, 0.2, 1, 105, 0.2, 1,  4.761106297},
      {100, 110, 0.05, 0.02, 0.2, 1, 105, 0.2, 0,  8.756372134},
      // clang-format on
  };
  for (const Case& c : cases) {
    const double got = price(c);
    EXPECT_NEAR(got, c.expected, 1.5e-5)
        << c << " expected " << c.expected << " got " << got << " error " << got - c.expected;
  }
}

// Identity: call - put = e^(-rT) (E[whole average] - K), with the expected remaining
// integral S (e^((r-q)T) - 1) / (r - q). It ties the moment-matched branch (K* > 0) to the
// certain-exercise one (K* <= 0, put 0) across the adjusted strike's sign.
TEST(AveragePrice, ParityAcrossBothBranches) {
  const Case cases[] = {
      {100, 100, 0.05, 0.02, 0.2, 1, 0, 0, 1, 0},  {100, 100, 0.05, 0.02, 0.2, 1, 95, 0.2, 1, 0},
      {100, 60, 0.03, 0.0, 0.3, 0.5, 80, 2, 1, 0},  // K L = 150 <= t0 A0 = 160: K* < 0
      {100, 64, 0.03, 0.0, 0.3, 0.5, 80, 2, 1, 0},  // K* = 0 exactly: certain exercise
      {100, 70, 0.03, 0.0, 0.3, 0.5, 80, 2, 1, 0},  // K* just positive
      {50, 55, 0.08, 0.04, 0.4, 2, 52, 1, 1, 0},
  };
  for (Case c : cases) {
    const double l = c.t0 + c.t;
    const double integral = c.s * (std::exp((c.r - c.q) * c.t) - 1) / (c.r - c.q);
    const double expected = std::exp(-c.r * c.t) * ((integral + c.t0 * c.a0) / l - c.k);
    const double call = price(c);
    c.is_call = 0;
    const double put = price(c);
    EXPECT_NEAR(call - put, expected, 1e-9 * c.s) << c << " call " << call << " put " << put;
    if (c.k * l <= c.t0 * c.a0) {
      EXPECT_EQ(put, 0.0) << c;
    }
  }
}

// A new option (t0 = 0) reads nothing of the average so far: K* = K and the factor T/L is 1.
TEST(AveragePrice, NewOptionIgnoresTheAverageSoFar) {
  for (int is_call : {1, 0}) {
    const double fresh = zelt::average_price_option(100, 95, 0.04, 0.01, 0.25, 0.75, 0, 0, is_call);
    for (double a0 : {100.0, 1e6, -50.0}) {
      EXPECT_EQ(zelt::average_price_option(100, 95, 0.04, 0.01, 0.25, 0.75, a0, 0, is_call), fresh);
    }
  }
}

// When the average so far already guarantees exercise no volatility is involved: any
// volatility, zero included, gives the same value; at r = q the expected integral is S T.
TEST(AveragePrice, CertainExerciseUsesNoVolatility) {
  const double call = zelt::average_price_option(100, 60, 0.03, 0.01, 0.3, 0.5, 80, 2, 1);
  EXPECT_EQ(zelt::average_price_option(100, 60, 0.03, 0.01, 0.0, 0.5, 80, 2, 1), call);
  EXPECT_EQ(zelt::average_price_option(100, 60, 0.03, 0.01, 0.0, 0.5, 80, 2, 0), 0.0);
  const double at_equal = std::exp(-0.03 * 0.5) * ((100 * 0.5 + 2 * 80) / 2.5 - 60);
  EXPECT_NEAR(zelt::average_price_option(100, 60, 0.03, 0.03, 0.3, 0.5, 80, 2, 1), at_equal, 1e-12);
}

// r = q exactly: the yield is raised by 0.00001, so the value is that of the shifted yield
// (and stays finite where b = r - q = 0 would divide by zero).
TEST(AveragePrice, EqualRateAndYieldShiftsTheYield) {
  for (int is_call : {1, 0}) {
    const double equal = zelt::average_price_option(100, 100, 0.04, 0.04, 0.2, 1, 0, 0, is_call);
    EXPECT_TRUE(std::isfinite(equal));
    EXPECT_EQ(equal,
              zelt::average_price_option(100, 100, 0.04, 0.04 + 0.00001, 0.2, 1, 0, 0, is_call));
  }
}

TEST(AveragePriceExport, WritesThePriceWithStatusZero) {
  double p = -1;
  EXPECT_EQ(ZQ_avgopt_compute(100, 100, 0.05, 0.02, 0.2, 1, 95, 0.2, 1, &p), ZQ_STATUS_OK);
  EXPECT_EQ(p, zelt::average_price_option(100, 100, 0.05, 0.02, 0.2, 1, 95, 0.2, 1));
  EXPECT_EQ(ZQ_avgopt_compute(100, 100, 0.05, 0.02, 0.2, 1, 95, 0.2, 1, nullptr), ZQ_STATUS_DOMAIN);
}

}  // namespace

// Failures the exports must not report as success, called as a host calls them: a bond
// frequency no schedule uses, a price that is not finite from finite inputs, and a clock
// whose date the calendar cannot price from. On each, the price is written as the export
// writes it on failure (0.0 for the interest-rate exports, untouched for ZQ_BlackScholes),
// and a finite price keeps status 0 even when a Greek is NaN.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "frame/calendar.h"
#include "host_array.hpp"
#include "rates/rates_test_support.h"
#include "zelt.h"

namespace {

constexpr double kUnwritten = -777.0;

// The seven exports built on a bond schedule, each with the frequency it is given.
struct BondCall {
  const char* name;
  int32_t (*call)(int32_t frequency, SAFEARRAY** curve, double* price);
};

int32_t tree_bond_display(int32_t f, SAFEARRAY** curve, double* price) {
  zelt_host::HostArray nodes = zelt_host::HostArray::grid(121, 4);
  zelt_host::HostArray steps = zelt_host::HostArray::grid(11, 3);
  zelt_host::HostArray branches = zelt_host::HostArray::grid(21, 3);
  *price = 0.0;  // the display writes grids only
  return ZQ_TreeBondDisplay(5, 0.05, 100, f, 1, 100, 1, 0, 1, curve, 0.01, 0.1, 10, 0,
                            nodes.ref(), steps.ref(), branches.ref());
}

const BondCall kBondCalls[] = {
    {"ZQ_BondPrice", [](int32_t f, SAFEARRAY** c, double* p) {
       return ZQ_BondPrice(5, 0.05, 100, f, c, p); }},
    {"ZQ_BondPrice2", [](int32_t f, SAFEARRAY** c, double* p) {
       return ZQ_BondPrice2(5, 0.05, 100, f, 1, c, p); }},
    {"ZQ_BlackBondOption", [](int32_t f, SAFEARRAY** c, double* p) {
       return ZQ_BlackBondOption(5, 0.05, 100, f, 1, 100, 0.2, 1, 1, c, p); }},
    {"ZQ_VorlexBondOption", [](int32_t f, SAFEARRAY** c, double* p) {
       return ZQ_VorlexBondOption(5, 0.05, 100, f, 1, 100, 0.01, 0.1, 1, 1, c, p); }},
    {"ZQ_VorlexSwapOption", [](int32_t f, SAFEARRAY** c, double* p) {
       return ZQ_VorlexSwapOption(1, 5, 0.05, 100, f, 0.01, 0.1, 1, c, p); }},
    {"ZQ_TreeBondOption", [](int32_t f, SAFEARRAY** c, double* p) {
       return ZQ_TreeBondOption(5, 0.05, 100, f, 1, 100, 1, 0, 1, c, 0.01, 0.1, 20, 0, p); }},
    {"ZQ_TreeBondDisplay", tree_bond_display},
};

// Frequencies 1, 2, 4 and 12 price; every other is -9 with price 0.0, where it used to
// price a bond with no payments at 0.0 with status 0.
TEST(FailureStatuses, BondFrequencyNoScheduleUses) {
  zelt_host::HostArray curve = zelt_test::host_curve(zelt_test::kRisingCurve);
  for (const BondCall& b : kBondCalls) {
    for (const int32_t f : {0, -1, 3, 13, 365, INT_MIN}) {
      double price = kUnwritten;
      const int32_t status = b.call(f, curve.ref(), &price);
      EXPECT_EQ(status, ZQ_STATUS_DOMAIN) << b.name << " frequency " << f;
      EXPECT_EQ(price, 0.0) << b.name << " frequency " << f;
    }
    double price = kUnwritten;
    EXPECT_EQ(b.call(2, curve.ref(), &price), ZQ_STATUS_OK) << b.name;
  }
}

// Finite inputs whose price is not finite: -9 with price 0.0 (it was NaN with status 0).
TEST(FailureStatuses, PriceThatIsNotFiniteFromFiniteInputs) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  zelt_host::HostArray curve = zelt_test::host_curve(zelt_test::kRisingCurve);
  zelt_host::HostArray nan_rate = zelt_host::HostArray::table({{1.0, 0.04}, {5.0, nan}});
  double price = kUnwritten;
  // principal -1: the forward bond price is negative, so the yield's logarithm is NaN.
  EXPECT_EQ(ZQ_BlackBondOption(5, 0.05, -1, 2, 1, 100, 0.2, 1, 1, curve.ref(), &price),
            ZQ_STATUS_DOMAIN);
  EXPECT_EQ(price, 0.0);
  price = kUnwritten;
  // A 999.9-year monthly bond with the option at 998 years: the discount factors underflow.
  EXPECT_EQ(ZQ_BlackBondOption(999.9, 0.05, 100, 12, 998, 100, 0.2, 1, 1, curve.ref(), &price),
            ZQ_STATUS_DOMAIN);
  EXPECT_EQ(price, 0.0);
  price = kUnwritten;
  EXPECT_EQ(ZQ_BondPrice(5, 0.05, 100, 2, nan_rate.ref(), &price), ZQ_STATUS_DOMAIN);
  EXPECT_EQ(price, 0.0);

  // Black-Scholes at the money on its expiry day: ln(S/K)/0 is NaN and so is the price; the
  // results are untouched.
  double r[6] = {kUnwritten, kUnwritten, kUnwritten, kUnwritten, kUnwritten, kUnwritten};
  EXPECT_EQ(ZQ_BlackScholes(100, 100, 0.05, 0, 0, nullptr, 0.2, 1, &r[0], &r[1], &r[2], &r[3],
                            &r[4], &r[5]),
            ZQ_STATUS_DOMAIN);
  for (double v : r) EXPECT_EQ(v, kUnwritten);
}

// In the money on its expiry day the price is the intrinsic value and gamma is NaN: a finite
// price, so status 0 with every result written.
TEST(FailureStatuses, FinitePriceWithNaNGreekIsSuccess) {
  double r[6] = {kUnwritten, kUnwritten, kUnwritten, kUnwritten, kUnwritten, kUnwritten};
  EXPECT_EQ(ZQ_BlackScholes(110, 100, 0.05, 0, 0, nullptr, 0.2, 1, &r[0], &r[1], &r[2], &r[3],
                            &r[4], &r[5]),
            ZQ_STATUS_OK);
  EXPECT_EQ(r[0], 10.0);
  EXPECT_TRUE(std::isnan(r[2])) << "gamma " << r[2];
}

// Run by CTest under faketime at 31 December 9999 and on 2 January 10000, with
// ZELT_CLOCK_MOVED set so that a clock faketime failed to move is a failure (on any other
// date, without it, the case is skipped): a five-year bond reaches past the calendar's last year, and a clock past it has
// no day number at all; both are -9 with price 0.0, never a price of 0.0 with status 0.
TEST(ClockAtCalendarEnd, BondsAreRefused) {
  const zelt::DayReading today = zelt::today_day_number();
  if (today.status == 0 && zelt::year_of(today.day) < 9999) {
    if (std::getenv("ZELT_CLOCK_MOVED") != nullptr) FAIL() << "the clock reads day " << today.day;
    GTEST_SKIP() << "run under faketime";
  }
  zelt_host::HostArray curve = zelt_test::host_curve(zelt_test::kRisingCurve);
  for (const BondCall& b : kBondCalls) {
    double price = kUnwritten;
    EXPECT_EQ(b.call(2, curve.ref(), &price), ZQ_STATUS_DOMAIN) << b.name;
    EXPECT_EQ(price, 0.0) << b.name;
  }
  double value = kUnwritten;
  EXPECT_NE(ZQ_Swap(0.5, 5, 0.05, 100, 2, curve.ref(), &value), ZQ_STATUS_OK);
  EXPECT_EQ(value, 0.0);
}

}  // namespace

// The interest-rate exports keep no state: many threads calling them at once get the values
// a single thread gets. (Run under ThreadSanitizer with -DZELT_TSAN=ON.)
#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <vector>

#include "frame/calendar.h"
#include "rates_test_support.h"
#include "zelt.h"

namespace {

using Prices = std::array<double, 6>;

Prices price_all(SAFEARRAY** curve) {
  Prices p{};
  ZQ_BondPrice(5.25, 0.06, 100.0, 2, curve, &p[0]);
  ZQ_BondPrice2(5.25, 0.06, 100.0, 2, 1, curve, &p[1]);
  ZQ_Swap(-0.3, 4.0, 0.045, 1e6, 4, curve, &p[2]);
  ZQ_BlackBondOption(5.25, 0.06, 100.0, 2, 1.3, 98.0, 0.15, 1, 1, curve, &p[3]);
  ZQ_BlackSwapOption(1.0, 6.0, 0.045, 1e6, 2, 0.2, 0, curve, &p[4]);
  ZQ_BlackCap(0.25, 5.0, 0.04, 1e6, 4, 0.2, 1, curve, &p[5]);
  return p;
}

TEST(RatesExportsOnManyThreads, GiveTheSingleThreadValues) {
  const int day = zelt::today_day_number().day;
  zelt_host::HostArray shared_curve = zelt_test::host_curve(zelt_test::kRisingCurve);
  const Prices expected = price_all(shared_curve.ref());
  constexpr int kThreads = 8;
  constexpr int kCalls = 100;
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Half the threads share one host array (read only), half own theirs.
      zelt_host::HostArray own = zelt_test::host_curve(zelt_test::kRisingCurve);
      SAFEARRAY** curve = t % 2 == 0 ? shared_curve.ref() : own.ref();
      for (int i = 0; i < kCalls; ++i) {
        if (price_all(curve) != expected) ++mismatches[static_cast<size_t>(t)];
      }
    });
  }
  for (std::thread& th : threads) th.join();
  if (zelt::today_day_number().day != day) GTEST_SKIP() << "the day changed during the test";
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[static_cast<size_t>(t)], 0) << "thread " << t;
}

}  // namespace

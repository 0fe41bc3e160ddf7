// The pair of the peer table (docs/performance.md, scripts/performance.sh) that the family
// benchmarks do not cover: the Vorlex option on a zero-coupon bond as a host calls it (a
// 1-year call on a 5-year zero bond of 100 at 80, sigma = 1 %, a = 0.1, off the six-point
// curve of bench_curves.h) and, when Debian's QuantLib is installed, the Hull-White model's
// closed form (Jamshidian 1989) on the same curve, in the same run. Prices are counters.
#include <benchmark/benchmark.h>

#include <ctime>

#include "bench_curves.h"
#include "host_array.hpp"
#include "zelt.h"

#ifdef ZELT_HAVE_QUANTLIB
#include <ql/quantlib.hpp>
#endif

namespace {

constexpr double kSigma = 0.01, kReversion = 0.1;
constexpr double kZeroStrike = 80, kExpiry = 1, kBondMaturity = 5;

void BM_Peer_VorlexZeroBondOption(benchmark::State& state) {
  zelt_host::HostArray curve = zelt_host::HostArray::table(zelt_bench::kSixPointCurve);
  double strike = kZeroStrike, price = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(strike);
    ZQ_VorlexBondOption(kBondMaturity, 0.0, 100.0, 1, kExpiry, strike, kSigma, kReversion, 1, 0,
                        curve.ref(), &price);
    benchmark::DoNotOptimize(price);
  }
  state.counters["price"] = price;
}
BENCHMARK(BM_Peer_VorlexZeroBondOption);

// Two parts of that call that no pricing change can remove, for the account of its floor in
// docs/performance.md: the clock read every interest-rate export makes (on Linux the coarse
// real-time clock, the one time() reads, which faketime replaces when scripts/performance.sh
// pins the date), and the host-array reads of the six-point curve (its bounds and twelve
// element calls, as the frame's reader makes them).
void BM_Peer_VorlexPart_ClockRead(benchmark::State& state) {
#if defined(__linux__) && defined(CLOCK_REALTIME_COARSE)
  for (auto _ : state) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    benchmark::DoNotOptimize(now.tv_sec);
  }
#else
  for (auto _ : state) benchmark::DoNotOptimize(std::time(nullptr));
#endif
}
BENCHMARK(BM_Peer_VorlexPart_ClockRead);

void BM_Peer_VorlexPart_CurveElementReads(benchmark::State& state) {
  zelt_host::HostArray curve = zelt_host::HostArray::table(zelt_bench::kSixPointCurve);
  SAFEARRAY* a = curve.get();
  double sum = 0;
  for (auto _ : state) {
    int32_t lower = 0, upper = 0;
    SafeArrayGetLBound(a, 1, &lower);
    SafeArrayGetUBound(a, 1, &upper);
    for (int32_t row = lower; row <= upper; ++row) {
      for (int32_t column = 0; column < 2; ++column) {
        const int32_t at[2] = {row, column};
        double v = 0;
        SafeArrayGetElement(a, at, &v);
        sum += v;
      }
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_Peer_VorlexPart_CurveElementReads);

#ifdef ZELT_HAVE_QUANTLIB
namespace ql = QuantLib;

// The closed form on a model already built: the peer's best case, with no instrument, no
// schedule and no curve to read, where zelt's figure includes all three.
void BM_Peer_QuantLib_HullWhiteDiscountBondOption(benchmark::State& state) {
  const ql::Date today(15, ql::March, 2024);
  ql::Settings::instance().evaluationDate() = today;
  const ql::Handle<ql::YieldTermStructure> curve(
      zelt_bench::quantlib_zero_curve(today, zelt_bench::kSixPointCurve));
  const ql::HullWhite model(curve, kReversion, kSigma);
  double strike = kZeroStrike / 100, price = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(strike);
    price = 100 * model.discountBondOption(ql::Option::Call, strike, kExpiry, kBondMaturity);
    benchmark::DoNotOptimize(price);
  }
  state.counters["price"] = price;
}
BENCHMARK(BM_Peer_QuantLib_HullWhiteDiscountBondOption);

// The same closed form with its set-up in the loop (the curve and the model), as a
// stateless call has it.
void BM_Peer_QuantLib_HullWhiteDiscountBondOptionWithSetUp(benchmark::State& state) {
  const ql::Date today(15, ql::March, 2024);
  ql::Settings::instance().evaluationDate() = today;
  double strike = kZeroStrike / 100, price = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(strike);
    const ql::Handle<ql::YieldTermStructure> curve(
        zelt_bench::quantlib_zero_curve(today, zelt_bench::kSixPointCurve));
    const ql::HullWhite model(curve, kReversion, kSigma);
    price = 100 * model.discountBondOption(ql::Option::Call, strike, kExpiry, kBondMaturity);
    benchmark::DoNotOptimize(price);
  }
  state.counters["price"] = price;
}
BENCHMARK(BM_Peer_QuantLib_HullWhiteDiscountBondOptionWithSetUp);
#endif

}  // namespace

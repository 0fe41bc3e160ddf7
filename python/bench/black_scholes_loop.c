/* The hand-written floor for bench_black_scholes.py: ZQ_BlackScholes called once per row in a
 * plain C loop, every result written to its own column. Loaded by the benchmark with ctypes,
 * so that it is timed in the same process as the Python calls. */
#include <stddef.h>
#include <stdint.h>

#include "zelt.h"

int64_t zelt_bench_black_scholes_loop(int64_t n, const double* spot, const double* strike,
                                      const double* rate, const double* maturity,
                                      const double* volatility, const int32_t* is_call,
                                      double* price, double* delta, double* gamma, double* vega,
                                      double* theta, double* rho) {
  int64_t failed = 0;
  for (int64_t i = 0; i < n; ++i) {
    if (ZQ_BlackScholes(spot[i], strike[i], rate[i], maturity[i], 0.0, NULL, volatility[i],
                        is_call[i], &price[i], &delta[i], &gamma[i], &vega[i], &theta[i],
                        &rho[i]) != 0)
      ++failed;
  }
  return failed;
}

// The transcendental calls of one ZQ_TreeBondOption call, counted: the bond and option of
// bench/short_rate_tree_bench.cpp (a 1-year European call at 100 on a 10-year 5 % bond,
// normal model, sigma 0.01, reversion 0.1). This program defines exp, log and pow itself, so
// the library's calls to them resolve here (the executable comes first in the dynamic
// linker's search); each is counted and passed on to the C library's. The counts times the
// cost of one exp (BM_ExpCost in zelt_bench, same process as the tree's time) give the
// exp-bound floor of docs/performance.md. Counting costs time, so nothing is timed here.
// Usage: zelt_tree_exp_count STEPS...   prints "steps exp log pow price" lines
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "host_array.hpp"
#include "zelt.h"

namespace {

long long g_exp = 0, g_log = 0, g_pow = 0;

template <typename F>
F next_symbol(const char* name) {
  void* f = dlsym(RTLD_NEXT, name);
  if (f == nullptr) {
    std::fprintf(stderr, "no %s after this program\n", name);
    std::abort();
  }
  return reinterpret_cast<F>(f);
}

}  // namespace

extern "C" {
double exp(double x) {
  static const auto real = next_symbol<double (*)(double)>("exp");
  ++g_exp;
  return real(x);
}
double log(double x) {
  static const auto real = next_symbol<double (*)(double)>("log");
  ++g_log;
  return real(x);
}
double pow(double x, double y) {
  static const auto real = next_symbol<double (*)(double, double)>("pow");
  ++g_pow;
  return real(x, y);
}
}

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s STEPS...\n", argv[0]);
    return 2;
  }
  zelt_host::HostArray curve = zelt_host::HostArray::table(
      {{0.25, 0.030}, {1.0, 0.035}, {2.0, 0.038}, {5.0, 0.042}, {10.0, 0.045}, {30.0, 0.048}});
  for (int a = 1; a < argc; ++a) {
    const int steps = std::atoi(argv[a]);
    double price = 0;
    g_exp = g_log = g_pow = 0;
    const int status = ZQ_TreeBondOption(10.0, 0.05, 100.0, 2, 1.0, 100.0, 1, 0, 0, curve.ref(),
                                         0.01, 0.1, steps, 0, &price);
    if (status != 0) {
      std::fprintf(stderr, "%d steps: status %d\n", steps, status);
      return 1;
    }
    std::printf("%d %lld %lld %lld %.10f\n", steps, g_exp, g_log, g_pow, price);
  }
  return 0;
}

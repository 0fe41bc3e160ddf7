// One call of ZQ_TreeBondOption, for measuring the peak memory of a tree with
// /usr/bin/time -v: the bond and option of bench/short_rate_tree_bench.cpp.
// Usage: zelt_tree_memory STEPS [AMERICAN_FLAG [MODEL]]
#include <cstdio>
#include <cstdlib>

#include "host_array.hpp"
#include "zelt.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s STEPS [AMERICAN_FLAG [MODEL]]\n", argv[0]);
    return 2;
  }
  const int steps = std::atoi(argv[1]);
  const int american = argc > 2 ? std::atoi(argv[2]) : 0;
  const int model = argc > 3 ? std::atoi(argv[3]) : 0;
  zelt_host::HostArray curve = zelt_host::HostArray::table(
      {{0.25, 0.030}, {1.0, 0.035}, {2.0, 0.038}, {5.0, 0.042}, {10.0, 0.045}, {30.0, 0.048}});
  const double sigma = model == 1 || model == 2 ? 0.2 : 0.01;
  double price = 0;
  const int status = ZQ_TreeBondOption(10.0, 0.05, 100.0, 2, 1.0, 100.0, 1, american, 0,
                                       curve.ref(), sigma, 0.1, steps, model, &price);
  std::printf("status %d price %.10f\n", status, price);
  return status == 0 ? 0 : 1;
}

// A host linked against the installed libzelt: prices one call with a dividend schedule built
// with the installed host_array.hpp and prints the price and its status.
#include <cstdio>

#include "host_array.hpp"
#include "zelt.h"

int main() {
  zelt_host::HostArray dividends = zelt_host::HostArray::table({{0.5, 2.0}, {1.0, 2.0}});
  double price = 0, delta = 0, gamma = 0, vega = 0, theta = 0, rho = 0;
  const int32_t status = ZQ_BlackScholes(100.0, 100.0, 0.05, 1.0, 0.0, dividends.ref(), 0.2, 1,
                                         &price, &delta, &gamma, &vega, &theta, &rho);
  std::printf("%d %s %.17g\n", status, zq_status_message(status), price);
  return status == 0 ? 0 : 1;
}

// A host linked against the installed libzelt and libzelt_engine: prices one call with a
// dividend schedule built with the installed host_array.hpp and prints the price and its
// status; the same row through the engine must give the same bits.
#include <cstdio>
#include <cstring>

#include "host_array.hpp"
#include "zelt.h"
#include "zelt_engine.h"

int main() {
  zelt_host::HostArray dividends = zelt_host::HostArray::table({{0.5, 2.0}, {1.0, 2.0}});
  double price = 0, delta = 0, gamma = 0, vega = 0, theta = 0, rho = 0;
  const int32_t status = ZQ_BlackScholes(100.0, 100.0, 0.05, 1.0, 0.0, dividends.ref(), 0.2, 1,
                                         &price, &delta, &gamma, &vega, &theta, &rho);
  std::printf("%d %s %.17g\n", status, zq_status_message(status), price);

  const double spot = 100.0, strike = 100.0, rate = 0.05, maturity = 1.0, volatility = 0.2;
  const int32_t call = 1;
  const zelt_column columns[] = {{"spot", &spot, nullptr, 1},
                                 {"strike", &strike, nullptr, 1},
                                 {"rate", &rate, nullptr, 1},
                                 {"maturity", &maturity, nullptr, 1},
                                 {"volatility", &volatility, nullptr, 1},
                                 {"is_call", nullptr, &call, 1}};
  const double xy[] = {0.5, 2.0, 1.0, 2.0};
  const zelt_table tables[] = {{"dividends", xy, 2, nullptr}};
  double r[6] = {0, 0, 0, 0, 0, 0};
  double* results[6] = {&r[0], &r[1], &r[2], &r[3], &r[4], &r[5]};
  int32_t row_status = 1;
  char error[200];
  if (zelt_engine_price("black_scholes", 1, columns, 6, tables, 1, nullptr, results, 6, &row_status,
                        error, sizeof error) != 0) {
    std::fprintf(stderr, "engine: %s\n", error);
    return 1;
  }
  if (row_status != status || std::memcmp(&r[0], &price, sizeof price) != 0) {
    std::fprintf(stderr, "engine: %d %.17g\n", row_status, r[0]);
    return 1;
  }
  return status == 0 ? 0 : 1;
}

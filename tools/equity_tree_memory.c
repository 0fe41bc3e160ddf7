/* Prices one large equity tree, for measuring a call's peak memory from outside:
 *   /usr/bin/time -v zelt_equity_tree_memory [steps] [price|display]
 * "price" (the default) calls ZQ_TreeEquityOpt on an American put with a cash dividend;
 * "display" calls ZQ_EquityTreeDisplay with grids of the minimum size, which take the
 * first ten steps only. Steps default to 50000. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zelt.h"

static SAFEARRAY* grid(uint32_t rows, uint32_t columns) {
  SAFEARRAYBOUND bounds[2] = {{rows, 0}, {columns, 0}};
  return SafeArrayCreate(SAFEARRAY_VT_DOUBLE, 2, bounds);
}

int main(int argc, char** argv) {
  const int32_t steps = argc > 1 ? (int32_t)atoi(argv[1]) : 50000;
  const int display = argc > 2 && strcmp(argv[2], "display") == 0;
  SAFEARRAY* dividends = grid(1, 2);
  const int32_t row[2] = {0, 0}, amount_at[2] = {0, 1};
  const double time = 0.5, amount = 2.0;
  SafeArrayPutElement(dividends, row, &time);
  SafeArrayPutElement(dividends, amount_at, &amount);

  int32_t status;
  if (display) {
    SAFEARRAY* nodes = grid(169, 3);
    SAFEARRAY* times = grid(13, 1);
    SAFEARRAY* parameters = grid(7, 1);
    status = ZQ_EquityTreeDisplay(100.0, 100.0, 0.05, 0.0, 1.0, 0.0, &dividends, 0.2, steps, 1, 0,
                                  1, &nodes, &times, &parameters);
    const int32_t root[2] = {0, 0};
    double value = 0.0;
    SafeArrayGetElement(nodes, root, &value);
    printf("ZQ_EquityTreeDisplay, %d steps: status %d (%s), root value %.10f\n", steps, status,
           zq_status_message(status), value);
    SafeArrayDestroy(nodes);
    SafeArrayDestroy(times);
    SafeArrayDestroy(parameters);
  } else {
    double price = 0.0, delta = 0.0, gamma = 0.0, theta = 0.0;
    status = ZQ_TreeEquityOpt(100.0, 100.0, 0.05, 0.0, 1.0, 0.0, &dividends, 0.2, steps, 1, 0, 1,
                              &price, &delta, &gamma, &theta);
    printf("ZQ_TreeEquityOpt, %d steps: status %d (%s), price %.10f delta %.10f\n", steps, status,
           zq_status_message(status), price, delta);
  }
  SafeArrayDestroy(dividends);
  return status == ZQ_STATUS_OK || (display && status == ZQ_STATUS_GRID_WRITE) ? 0 : 1;
}

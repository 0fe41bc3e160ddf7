/* A small host: loads zelt by name, builds a dividend table and prices one option. */
#include <dlfcn.h>
#include <stdio.h>

#include "zelt.h"

/* dlsym returns an untyped pointer, so the compiler cannot check this signature: it has to match
   the exported function's argument order and types exactly. */
typedef int32_t (*black_scholes_fn)(double, double, double, double, double, SAFEARRAY**, double,
                                    int32_t, double*, double*, double*, double*, double*, double*);

/* Exits with 2 when the library or the function cannot be found, 1 when pricing fails and 0 on
   success. */
int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : ZELT_LIBRARY_PATH;
  void* lib = dlopen(path, RTLD_NOW);
  if (lib == NULL) {
    fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
    return 2;
  }
  black_scholes_fn black_scholes = (black_scholes_fn)dlsym(lib, "ZQ_BlackScholes");
  if (black_scholes == NULL) {
    fprintf(stderr, "ZQ_BlackScholes not found\n");
    return 2;
  }

  /* Dividends of 2.0 at half a year and at one year: two rows, (time, amount). */
  SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
  SAFEARRAY* dividends = SafeArrayCreate(SAFEARRAY_VT_DOUBLE, 2, bounds);
  const double rows[2][2] = {{0.5, 2.0}, {1.0, 2.0}};
  for (int32_t i = 0; i < 2; ++i) {
    for (int32_t j = 0; j < 2; ++j) {
      /* The index is (row, column): at {1, 0} goes the second dividend's time, 1.0, and at {1, 1}
         its amount, 2.0. */
      const int32_t at[2] = {i, j};
      SafeArrayPutElement(dividends, at, &rows[i][j]);
    }
  }

  /* These start uninitialised, so they are read only after the status has been found to be OK. */
  double price, delta, gamma, vega, theta, rho;
  const int32_t status = black_scholes(100.0, 100.0, 0.05, 1.0, 0.0, &dividends, 0.2, 1, &price,
                                       &delta, &gamma, &vega, &theta, &rho);
  /* Released before the status is tested, so that both the failure and the success path free it. */
  SafeArrayDestroy(dividends);
  if (status != ZQ_STATUS_OK) {
    fprintf(stderr, "ZQ_BlackScholes: status %d (%s)\n", status, zq_status_message(status));
    dlclose(lib);
    return 1;
  }
  printf("European call, S=100 K=100 r=5%% T=1y sigma=20%%, dividends 2.0 at 0.5y and 1.0y\n");
  printf(
      "  price %12.6f\n  delta %12.6f\n  gamma %12.6f\n  vega  %12.6f  (per point)\n"
      "  theta %12.6f  (per day)\n  rho   %12.6f  (per point)\n",
      price, delta, gamma, vega, theta, rho);
  dlclose(lib);
  return 0;
}

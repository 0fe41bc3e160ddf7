/* Prices a fixed set of cases by calling libzelt's exports directly, as a C host would, and
 * prints one line per case: its name, the status and every result to 17 significant digits
 * (exact for a double). The tools' tests price the same cases through the command line and
 * the Python package and expect the same numbers to the last bit. A case whose export is not
 * in the library prints "unavailable". Usage: zelt_reference_host LIBRARY CURVE_FILE_ROWS...
 * is not needed: the curve and dividends are built in. */
#include <dlfcn.h>
#include <stdio.h>

#include "zelt.h"

static void* lib;

static SAFEARRAY* table(const double (*rows)[2], int32_t n) {
  SAFEARRAYBOUND bounds[2] = {{(uint32_t)n, 0}, {2, 0}};
  SAFEARRAY* a = SafeArrayCreate(SAFEARRAY_VT_DOUBLE, 2, bounds);
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < 2; ++j) {
      const int32_t at[2] = {i, j};
      SafeArrayPutElement(a, at, &rows[i][j]);
    }
  }
  return a;
}

static void print(const char* name, int32_t status, const double* r, int n) {
  printf("%s\t%d", name, (int)status);
  for (int i = 0; i < n; ++i) printf("\t%.17g", r[i]);
  printf("\n");
}

#define FIND(fn) ((fn##_type)dlsym(lib, #fn))
#define UNAVAILABLE(name) printf("%s\tunavailable\n", name)

/* The curve and dividends every case uses (tests/tools/data/curve.csv and dividends.csv). */
static const double kCurve[][2] = {{0.25, 0.030}, {0.5, 0.032}, {1.0, 0.035}, {2.0, 0.038},
                                   {3.0, 0.040}, {5.0, 0.042}, {7.0, 0.043}, {10.0, 0.044}};
static const double kDividends[][2] = {{0.25, 1.5}, {0.75, 1.5}};

typedef int32_t (*ZQ_BlackScholes_type)(double, double, double, double, double, SAFEARRAY**,
                                        double, int32_t, double*, double*, double*, double*,
                                        double*, double*);

static void black_scholes(void) {
  ZQ_BlackScholes_type f = FIND(ZQ_BlackScholes);
  if (f == NULL) {
    UNAVAILABLE("black-scholes-call");
    return;
  }
  double r[6];
  SAFEARRAY* none = NULL;
  int32_t s = f(100.0, 95.0, 0.05, 0.75, 0.01, &none, 0.25, 1, &r[0], &r[1], &r[2], &r[3], &r[4], &r[5]);
  print("black-scholes-call", s, r, 6);
  SAFEARRAY* divs = table(kDividends, 2);
  s = f(100.0, 105.0, 0.05, 1.0, 0.0, &divs, 0.3, 0, &r[0], &r[1], &r[2], &r[3], &r[4], &r[5]);
  print("black-scholes-put-dividends", s, r, 6);
  SafeArrayDestroy(divs);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
    return 2;
  }
  lib = dlopen(argv[1], RTLD_NOW);
  if (lib == NULL) {
    fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
    return 2;
  }
  (void)kCurve;
  black_scholes();
  dlclose(lib);
  return 0;
}

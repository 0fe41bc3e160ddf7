/* Prices a fixed set of cases by calling libzelt's exports directly, as a C host would, and
 * prints one line per case: its name, the status and every result to 17 significant digits
 * (exact for a double). The tools' tests price the same cases through the command line and
 * the Python package and expect the same numbers to the last bit. A case whose export is not
 * in the library prints "unavailable". Usage: zelt_reference_host LIBRARY */
#include <dlfcn.h>
#include <stdio.h>

#include "zelt.h"

/* Handle set once by main before cases() runs; the ONE macro and the two display functions look
   their exports up in it. */
static void* lib;

/* Copies n pairs into a new n by 2 array with both indexes starting at 0. The caller owns the
   result and must destroy it. For kDividends and n = 2, element (1, 0) is 0.75 and element (1, 1)
   is 1.5. */
static SAFEARRAY* table(const double (*rows)[2], int32_t n) {
  SAFEARRAYBOUND bounds[2] = {{(uint32_t)n, 0}, {2, 0}};
  SAFEARRAY* a = SafeArrayCreate(SAFEARRAY_VT_DOUBLE, 2, bounds);
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < 2; ++j) {
      /* Row first, then column, the same order as in bounds; at() below reads with this order too. */
      const int32_t at[2] = {i, j};
      SafeArrayPutElement(a, at, &rows[i][j]);
    }
  }
  return a;
}

/* One tab-separated line: name, status, then n results. The results are printed whatever the
   status is, so a failing case shows what its result array held. */
static void print(const char* name, int32_t status, const double* r, int n) {
  printf("%s\t%d", name, (int)status);
  /* 17 significant digits are enough to read back the identical double, which a bit-for-bit
     comparison needs. */
  for (int i = 0; i < n; ++i) printf("\t%.17g", r[i]);
  printf("\n");
}

/* The curve and dividends every case uses (tests/tools/data/curve.csv and dividends.csv). */
static const double kCurve[][2] = {{0.25, 0.030}, {0.5, 0.032}, {1.0, 0.035}, {2.0, 0.038},
                                   {3.0, 0.040},  {5.0, 0.042}, {7.0, 0.043}, {10.0, 0.044}};
static const double kDividends[][2] = {{0.25, 1.5}, {0.75, 1.5}};

/* Each case: a call with fixed arguments; the curve (kCurve) and dividends (kDividends) as
 * tables. The Python side lists the same cases in zelt_test_support.REFERENCE_CASES. */
#define ONE(name, sym, call)                     \
  do {                                           \
    sym##_type f = (sym##_type)dlsym(lib, #sym); \
    if (f == NULL) {                             \
      printf("%s\tunavailable\n", name);         \
      break;                                     \
    }                                            \
    double r[6] = {0, 0, 0, 0, 0, 0};            \
    const int32_t s = call;                      \
    print(name, s, r, results);                  \
  } while (0)

/* Each typedef must be named after its export plus _type, because ONE pastes that name together
   from the symbol. The pointer from dlsym is cast to it, so the compiler cannot notice a parameter
   list that differs from the library's; a change to an export's signature has to be repeated here
   by hand. */
typedef int32_t (*ZQ_BlackScholes_type)(double, double, double, double, double, SAFEARRAY**, double,
                                        int32_t, double*, double*, double*, double*, double*,
                                        double*);
typedef int32_t (*ZQ_barrier_compute_type)(double, double, double, double, double, double, double,
                                           int32_t, int32_t, double*);
typedef int32_t (*ZQ_compound_compute_type)(double, double, double, double, double, double, double,
                                            double, int32_t, int32_t, double*);
typedef int32_t (*ZQ_lookback_compute_type)(double, double, double, double, double, double, double,
                                            int32_t, double*);
typedef int32_t (*ZQ_avgopt_compute_type)(double, double, double, double, double, double, double,
                                          double, int32_t, double*);
typedef int32_t (*ZQ_chooser_compute_type)(double, double, double, double, double, double, double,
                                           double*);
typedef int32_t (*ZQ_binary_compute_type)(double, double, double, double, SAFEARRAY**, double,
                                          double, double, int32_t, int32_t, double*);
typedef int32_t (*ZQ_TreeEquityOpt_type)(double, double, double, double, double, double,
                                         SAFEARRAY**, double, int32_t, int32_t, int32_t, int32_t,
                                         double*, double*, double*, double*);
/* The last three parameters receive grids instead of doubles, so this export is called from its
   own function and not through ONE. */
typedef int32_t (*ZQ_EquityTreeDisplay_type)(double, double, double, double, double, double,
                                             SAFEARRAY**, double, int32_t, int32_t, int32_t,
                                             int32_t, SAFEARRAY**, SAFEARRAY**, SAFEARRAY**);
typedef int32_t (*ZQ_BondPrice_type)(double, double, double, int32_t, SAFEARRAY**, double*);
typedef int32_t (*ZQ_BondPrice2_type)(double, double, double, int32_t, int32_t, SAFEARRAY**,
                                      double*);
typedef int32_t (*ZQ_Swap_type)(double, double, double, double, int32_t, SAFEARRAY**, double*);
typedef int32_t (*ZQ_BlackBondOption_type)(double, double, double, int32_t, double, double, double,
                                           int32_t, int32_t, SAFEARRAY**, double*);
typedef int32_t (*ZQ_BlackSwapOption_type)(double, double, double, double, int32_t, double, int32_t,
                                           SAFEARRAY**, double*);
typedef int32_t (*ZQ_BlackCap_type)(double, double, double, double, int32_t, double, int32_t,
                                    SAFEARRAY**, double*);
typedef int32_t (*ZQ_VorlexBondOption_type)(double, double, double, int32_t, double, double, double,
                                            double, int32_t, int32_t, SAFEARRAY**, double*);
typedef int32_t (*ZQ_VorlexSwapOption_type)(double, double, double, double, int32_t, double, double,
                                            int32_t, SAFEARRAY**, double*);
typedef int32_t (*ZQ_VorlexCap_type)(double, double, double, double, int32_t, double, double,
                                     int32_t, SAFEARRAY**, double*);
typedef int32_t (*ZQ_TreeBondOption_type)(double, double, double, int32_t, double, double, int32_t,
                                          int32_t, int32_t, SAFEARRAY**, double, double, int32_t,
                                          int32_t, double*);
typedef int32_t (*ZQ_TreeSwapOption_type)(double, double, double, double, int32_t, int32_t,
                                          SAFEARRAY**, double, double, int32_t, int32_t, double*);
typedef int32_t (*ZQ_TreeCap_type)(double, double, double, double, int32_t, int32_t, SAFEARRAY**,
                                   double, double, int32_t, int32_t, double*);
typedef int32_t (*ZQ_BondTreeRateDelta_type)(double, double, SAFEARRAY**, double, double, int32_t,
                                             int32_t, double*);
typedef int32_t (*ZQ_CapTreeRateDelta_type)(double, double, int32_t, SAFEARRAY**, double, double,
                                            int32_t, int32_t, double*);
typedef int32_t (*ZQ_TreeBondDisplay_type)(double, double, double, int32_t, double, double, int32_t,
                                           int32_t, int32_t, SAFEARRAY**, double, double, int32_t,
                                           int32_t, SAFEARRAY**, SAFEARRAY**, SAFEARRAY**);

/* Makes a zero-based array for a display export to fill. The caller owns it and passes its address
   to the export. */
static SAFEARRAY* grid(uint32_t rows, uint32_t columns) {
  SAFEARRAYBOUND bounds[2] = {{rows, 0}, {columns, 0}};
  return SafeArrayCreate(SAFEARRAY_VT_DOUBLE, 2, bounds);
}

static double at(SAFEARRAY* a, int32_t row, int32_t column) {
  const int32_t idx[2] = {row, column};
  /* Starting from 0 gives a defined value even if the read stores nothing. */
  double v = 0;
  SafeArrayGetElement(a, idx, &v);
  return v;
}

/* The displays: the status, the price (node row 0) and the sums, in row order, of the option
 * values and of the asset prices (equity) or short rates (bond) over the rows the tree fills. */
static void equity_tree_display(SAFEARRAY** divs) {
  /* Same lookup and "unavailable" line as in ONE, written out because the results must first be
     gathered from the grids. */
  ZQ_EquityTreeDisplay_type f = (ZQ_EquityTreeDisplay_type)dlsym(lib, "ZQ_EquityTreeDisplay");
  if (f == NULL) {
    printf("equity-tree-display\tunavailable\n");
    return;
  }
  SAFEARRAY* nodes = grid(169, 3);
  SAFEARRAY* times = grid(13, 1);
  SAFEARRAY* params = grid(7, 1);
  const int32_t s =
      f(100.0, 100.0, 0.05, 0.0, 1.0, 0.0, divs, 0.3, 8, 1, 0, 1, &nodes, &times, &params);
  /* Row 0 is read separately as the price, and is also counted in the sum in r[1]. */
  double r[3] = {at(nodes, 0, 0), 0.0, 0.0};
  /* The grid has 169 rows but only the filled ones are summed: 1 + 2 + ... + 9 = 45. The limit is
     fixed, so it has to change along with the step argument 8 passed to f. */
  for (int32_t row = 0; row < 45; ++row) { /* 9 steps: 45 nodes */
    /* Floating-point addition depends on order, so anything compared with this output to the last
       bit must also add from row 0 upwards. */
    r[1] += at(nodes, row, 0);
    r[2] += at(nodes, row, 1);
  }
  print("equity-tree-display", s, r, 3);
  /* The grids are released only after at() has read what is needed from them. */
  SafeArrayDestroy(nodes);
  SafeArrayDestroy(times);
  SafeArrayDestroy(params);
}

static void tree_bond_display(SAFEARRAY** curve) {
  ZQ_TreeBondDisplay_type f = (ZQ_TreeBondDisplay_type)dlsym(lib, "ZQ_TreeBondDisplay");
  if (f == NULL) {
    printf("tree-bond-display\tunavailable\n");
    return;
  }
  SAFEARRAY* nodes = grid(121, 4);
  SAFEARRAY* steps = grid(11, 3);
  SAFEARRAY* branches = grid(21, 3);
  /* The step argument 6 is used again as the last index of the loop over steps below; the two must
     stay equal. */
  const int32_t s = f(5.0, 0.05, 100.0, 2, 1.0, 100.0, 1, 1, 1, curve, 0.01, 0.1, 6, 0, &nodes,
                      &steps, &branches);
  double r[3] = {at(nodes, 0, 0), 0.0, 0.0};
  /* Here the number of filled node rows is taken from the call's own output: column 2 of steps is
     added up over rows 0 to 6. If those entries were 1, 3 and 5 and then zeros, the first 9 rows
     of nodes would be summed. */
  int32_t rows = 0;
  for (int32_t i = 0; i <= 6; ++i) rows += (int32_t)at(steps, i, 2);
  for (int32_t row = 0; row < rows; ++row) {
    r[1] += at(nodes, row, 0);
    /* The second sum comes from column 3 here, but from column 1 in the equity display. */
    r[2] += at(nodes, row, 3);
  }
  print("tree-bond-display", s, r, 3);
  SafeArrayDestroy(nodes);
  SafeArrayDestroy(steps);
  SafeArrayDestroy(branches);
}

static void cases(void) {
  /* Cases without dividends pass the address of this null pointer, so the export receives a valid
     SAFEARRAY** that refers to no array. */
  SAFEARRAY* none = NULL;
  SAFEARRAY* curve = table(kCurve, 8);
  SAFEARRAY* divs = table(kDividends, 2);
  /* ONE reads this variable by name to decide how many entries of r to print, so it must match the
     number of outputs of the calls that follow. It may not exceed 6, the size of r. */
  int results = 6;
  /* f and r are the locals that ONE declares, so this argument makes sense only inside the macro.
     The parentheses of the call keep its commas from splitting it into several macro arguments. */
  ONE("black-scholes-call", ZQ_BlackScholes,
      f(100.0, 95.0, 0.05, 0.75, 0.01, &none, 0.25, 1, &r[0], &r[1], &r[2], &r[3], &r[4], &r[5]));
  ONE("black-scholes-put-dividends", ZQ_BlackScholes,
      f(100.0, 105.0, 0.05, 1.0, 0.0, &divs, 0.3, 0, &r[0], &r[1], &r[2], &r[3], &r[4], &r[5]));
  /* The exports from here to the binary options write a single double; with 6 left in place, each
     line would end in five extra zeros. */
  results = 1;
  ONE("barrier-down-out-call", ZQ_barrier_compute,
      f(100.0, 100.0, 0.05, 1.0, 0.02, 90.0, 0.25, 8, 1, &r[0]));
  ONE("barrier-up-in-put", ZQ_barrier_compute,
      f(100.0, 105.0, 0.05, 0.5, 0.0, 120.0, 0.3, 5, 0, &r[0]));
  ONE("compound-call-on-call", ZQ_compound_compute,
      f(100.0, 5.0, 100.0, 0.05, 0.01, 0.25, 0.5, 1.0, 12, 1, &r[0]));
  ONE("compound-put-on-put", ZQ_compound_compute,
      f(100.0, 4.0, 100.0, 0.05, 0.01, 0.25, 0.5, 1.0, 13, 0, &r[0]));
  ONE("lookback-call", ZQ_lookback_compute, f(100.0, 0.05, 0.01, 0.3, 1.0, 110.0, 90.0, 1, &r[0]));
  ONE("lookback-put", ZQ_lookback_compute, f(100.0, 0.05, 0.01, 0.3, 1.0, 110.0, 90.0, 0, &r[0]));
  ONE("average-price-call", ZQ_avgopt_compute,
      f(100.0, 100.0, 0.05, 0.01, 0.25, 1.0, 98.0, 0.25, 1, &r[0]));
  ONE("chooser", ZQ_chooser_compute, f(100.0, 100.0, 0.05, 0.01, 0.25, 1.0, 0.5, &r[0]));
  ONE("binary-cash-call-dividends", ZQ_binary_compute,
      f(100.0, 100.0, 0.05, 0.01, &divs, 0.25, 1.0, 10.0, 9, 1, &r[0]));
  ONE("binary-asset-put", ZQ_binary_compute,
      f(100.0, 100.0, 0.05, 0.01, &none, 0.25, 1.0, 0.0, 10, 0, &r[0]));
  /* ZQ_TreeEquityOpt writes four doubles, r[0] to r[3]. */
  results = 4;
  ONE("equity-tree-american-put-dividends", ZQ_TreeEquityOpt,
      f(100.0, 100.0, 0.05, 0.0, 1.0, 0.0, &divs, 0.3, 100, 1, 0, 1, &r[0], &r[1], &r[2], &r[3]));
  ONE("equity-tree-european-call", ZQ_TreeEquityOpt,
      f(100.0, 95.0, 0.05, 0.0, 0.5, 0.02, &divs, 0.25, 50, 0, 1, 0, &r[0], &r[1], &r[2], &r[3]));
  /* Prints its own three values and does not use results. */
  equity_tree_display(&divs);
  /* Back to one output after the equity trees; left at 4, the bond and rate lines would carry
     three extra zeros. */
  results = 1;
  ONE("bond-price", ZQ_BondPrice, f(5.25, 0.05, 100.0, 2, &curve, &r[0]));
  ONE("bond-price2-dirty", ZQ_BondPrice2, f(5.25, 0.05, 100.0, 2, 1, &curve, &r[0]));
  ONE("swap", ZQ_Swap, f(0.5, 5.0, 0.04, 100.0, 4, &curve, &r[0]));
  ONE("black-bond-option", ZQ_BlackBondOption,
      f(5.0, 0.05, 100.0, 2, 1.0, 100.0, 0.1, 1, 1, &curve, &r[0]));
  ONE("black-swap-option", ZQ_BlackSwapOption, f(1.0, 5.0, 0.04, 100.0, 2, 0.2, 0, &curve, &r[0]));
  ONE("black-cap", ZQ_BlackCap, f(0.5, 5.0, 0.04, 100.0, 4, 0.2, 1, &curve, &r[0]));
  ONE("vorlex-bond-option", ZQ_VorlexBondOption,
      f(5.0, 0.05, 100.0, 2, 1.0, 100.0, 0.01, 0.1, 1, 1, &curve, &r[0]));
  ONE("vorlex-swap-option", ZQ_VorlexSwapOption,
      f(1.0, 5.0, 0.04, 100.0, 2, 0.01, 0.1, 1, &curve, &r[0]));
  /* The floor goes through the cap export: the integer before the curve is 0 here, and 1 in
     black-cap. */
  ONE("vorlex-floor", ZQ_VorlexCap, f(0.5, 5.0, 0.04, 100.0, 4, 0.01, 0.1, 0, &curve, &r[0]));
  ONE("tree-bond-option-american", ZQ_TreeBondOption,
      f(5.0, 0.05, 100.0, 2, 1.0, 100.0, 1, 1, 1, &curve, 0.01, 0.1, 50, 0, &r[0]));
  /* The one rate-tree case whose last flag is 1; the others pass 0, so without it that setting
     would go unexercised. */
  ONE("tree-bond-option-lognormal-put", ZQ_TreeBondOption,
      f(5.0, 0.05, 100.0, 2, 1.0, 101.0, 0, 0, 0, &curve, 0.2, 0.1, 30, 1, &r[0]));
  ONE("tree-swap-option", ZQ_TreeSwapOption,
      f(1.0, 5.0, 0.04, 100.0, 2, 1, &curve, 0.01, 0.1, 25, 0, &r[0]));
  ONE("tree-cap", ZQ_TreeCap, f(0.5, 5.0, 0.04, 100.0, 4, 1, &curve, 0.01, 0.1, 50, 0, &r[0]));
  ONE("bond-tree-rate-delta", ZQ_BondTreeRateDelta, f(5.0, 1.0, &curve, 0.01, 0.1, 50, 0, &r[0]));
  ONE("cap-tree-rate-delta", ZQ_CapTreeRateDelta, f(0.5, 5.0, 4, &curve, 0.01, 0.1, 50, 0, &r[0]));
  tree_bond_display(&curve);
  /* Freed only now because the cases above share these two arrays by address; none never held an
     array and needs no release. */
  SafeArrayDestroy(curve);
  SafeArrayDestroy(divs);
}

/* Returns 2 for a wrong argument count or a library that does not load, and 0 otherwise. A case
   that is unavailable or has a nonzero status does not change the exit code, so callers must read
   the printed lines. */
int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
    return 2;
  }
  /* RTLD_NOW resolves the library's function references at load time, so an unresolved one is
     reported here and not halfway through the cases. */
  lib = dlopen(argv[1], RTLD_NOW);
  if (lib == NULL) {
    fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
    return 2;
  }
  cases();
  /* Must come after cases(), since pointers obtained from dlsym may not be used once the library
     is unloaded. */
  dlclose(lib);
  return 0;
}

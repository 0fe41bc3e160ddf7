/*
 * A host that loads zelt by name, as an application does, and calls every export on the
 * example book's instruments and on the array edge cases: statuses are checked against the
 * documented ones, display grids cell by cell (written or left alone), and every result is
 * recorded as its 64 bits.
 *
 * The same file builds on Windows (zelt.dll through LoadLibrary and GetProcAddress, arrays
 * from oleaut32's SafeArrayCreate) and on Linux (libzelt.so through dlopen, arrays from the
 * stand-in). On Windows it also refuses VARIANT and BSTR arrays, which only the platform's
 * arrays can hold, and with --reference (once for each Linux run) compares its results with
 * the Linux build's:
 *
 *   zelt_windows_host OUT [--reference LINUX_OUT]... [--library PATH]
 *
 * OUT gets one line per result: label, status, and each value as 16 hex digits. Its first
 * and last lines hold the local date the run saw, so that two runs on different days are
 * never compared. The exit status is 0 only when every check passed.
 */
#include <inttypes.h>
#include <math.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "zelt.h"

#ifdef _WIN32
typedef LONG zidx; /* the platform's index type */
#define ZELT_VT_R8 VT_R8
#else
#include <dlfcn.h>
typedef int32_t zidx;
#define ZELT_VT_R8 SAFEARRAY_VT_DOUBLE
#endif

/* Results never differ from the Linux build's by more than this many units in the last place
 * (--max-ulps sets another bound: scripts/windows.sh says when and why). */
#define ZELT_MAX_ULPS 4
static uint64_t max_ulps = ZELT_MAX_ULPS;

/* ---- The 24 exports, found by name ------------------------------------------------------ */

/* clang-format off */
#define ZELT_EXPORTS(X)                                                                        \
  X(BlackScholes) X(barrier_compute) X(compound_compute) X(lookback_compute) X(avgopt_compute) \
  X(chooser_compute) X(binary_compute) X(TreeEquityOpt) X(EquityTreeDisplay) X(BondPrice)      \
  X(BondPrice2) X(Swap) X(BlackBondOption) X(BlackSwapOption) X(BlackCap) X(VorlexBondOption)  \
  X(VorlexSwapOption) X(VorlexCap) X(TreeBondOption) X(TreeSwapOption) X(TreeCap)              \
  X(BondTreeRateDelta) X(CapTreeRateDelta) X(TreeBondDisplay)
/* clang-format on */

/* Each pointer's type is that of the header's declaration, calling convention included. */
static struct {
#define ZELT_FIELD(name) __typeof__(&ZQ_##name) name;
  ZELT_EXPORTS(ZELT_FIELD)
#undef ZELT_FIELD
} zq;

static int load_library(const char* path) {
#ifdef _WIN32
  HMODULE lib = LoadLibraryA(path);
  if (lib == NULL) {
    fprintf(stderr, "LoadLibrary(\"%s\") failed: error %lu\n", path, GetLastError());
    return -1;
  }
#define ZELT_LOOKUP(name) FARPROC name##_at = GetProcAddress(lib, "ZQ_" #name);
#else
  void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (lib == NULL) {
    fprintf(stderr, "dlopen(\"%s\") failed: %s\n", path, dlerror());
    return -1;
  }
#define ZELT_LOOKUP(name) void* name##_at = dlsym(lib, "ZQ_" #name);
#endif
#define ZELT_LOAD(name)                                                 \
  {                                                                     \
    ZELT_LOOKUP(name)                                                   \
    if (name##_at == NULL) {                                            \
      fprintf(stderr, "ZQ_" #name " is not exported under its name\n"); \
      return -1;                                                        \
    }                                                                   \
    memcpy(&zq.name, &name##_at, sizeof zq.name);                       \
  }
  ZELT_EXPORTS(ZELT_LOAD)
#undef ZELT_LOAD
#undef ZELT_LOOKUP
  return 0;
}

/* ---- Recording and checking ---------------------------------------------------------------- */

static char** lines;
static size_t line_count;
static size_t line_capacity;
static int failures;

static void record(const char* line) {
  if (line_count == line_capacity) {
    line_capacity = line_capacity ? 2 * line_capacity : 256;
    lines = (char**)realloc(lines, line_capacity * sizeof *lines);
    if (lines == NULL) abort();
  }
  lines[line_count] = (char*)malloc(strlen(line) + 1);
  if (lines[line_count] == NULL) abort();
  strcpy(lines[line_count++], line);
}

/* Prints the first failures in full and counts the rest. */
static void fail(const char* format, ...) {
  if (++failures > 40) return;
  va_list args;
  va_start(args, format);
  fputs("FAIL ", stdout);
  vprintf(format, args);
  fputc('\n', stdout);
  va_end(args);
}

static uint64_t bits_of(double v) {
  uint64_t b;
  memcpy(&b, &v, sizeof b);
  return b;
}

/* label, status, then each value's bits; values are only recorded on success or where a
 * failure leaves documented results behind (the caller decides by n). */
static void emit(const char* label, int32_t status, const double* values, int n) {
  static char line[1 << 16];
  int at = snprintf(line, sizeof line, "%s %" PRId32, label, status);
  for (int i = 0; i < n && at < (int)sizeof line - 20; ++i) {
    at += snprintf(line + at, sizeof line - at, " %016" PRIx64, bits_of(values[i]));
  }
  record(line);
}

static void expect_status(const char* label, int32_t got, int32_t want) {
  if (got != want)
    fail("%s: status %" PRId32 ", expected %" PRId32 " (%s)", label, got, want,
         zq_status_message(want));
}

static void expect_same(const char* label, double got, double want) {
  if (bits_of(got) != bits_of(want)) fail("%s: %.17g, expected %.17g", label, got, want);
}

/* ---- Host arrays ---------------------------------------------------------------------------- */

/* What a display grid's cells hold before a call: a value no export writes. */
static const double kUntouched = -999.5;

static SAFEARRAY* create(uint16_t vt, uint32_t dims, SAFEARRAYBOUND* bounds) {
  SAFEARRAY* a = SafeArrayCreate(vt, dims, bounds);
  if (a == NULL) {
    fprintf(stderr, "SafeArrayCreate(%u, %u) failed\n", (unsigned)vt, (unsigned)dims);
    exit(2);
  }
  return a;
}

static void put(SAFEARRAY* a, zidx row, zidx column, double v) {
  zidx at[2] = {row, column};
  if (SafeArrayPutElement(a, at, &v) < 0) {
    fprintf(stderr, "SafeArrayPutElement(%ld, %ld) failed\n", (long)row, (long)column);
    exit(2);
  }
}

static double cell(SAFEARRAY* a, zidx row, zidx column) {
  zidx at[2] = {row, column};
  double v = 0.0;
  return SafeArrayGetElement(a, at, &v) < 0 ? NAN : v;
}

/* A table of rows (x, y) with rows first_row.. and columns first_column..; a third column,
 * when asked for, holds 1e9 (to be ignored). rows of 0 gives an empty array. */
static SAFEARRAY* table_with(const double (*xy)[2], uint32_t rows, zidx first_row, uint32_t columns,
                             zidx first_column) {
  SAFEARRAYBOUND b[2] = {{rows, first_row}, {columns, first_column}};
  SAFEARRAY* a = create(ZELT_VT_R8, 2, b);
  for (uint32_t i = 0; i < rows; ++i) {
    for (uint32_t j = 0; j < columns; ++j) {
      put(a, first_row + (zidx)i, first_column + (zidx)j, j < 2 ? xy[i][j] : 1e9);
    }
  }
  return a;
}

static SAFEARRAY* table(const double (*xy)[2], uint32_t rows) {
  return table_with(xy, rows, 0, 2, 0);
}

/* rows x columns of kUntouched, rows from first_row, columns from 0. */
static SAFEARRAY* grid_from(uint32_t rows, uint32_t columns, zidx first_row) {
  SAFEARRAYBOUND b[2] = {{rows, first_row}, {columns, 0}};
  SAFEARRAY* a = create(ZELT_VT_R8, 2, b);
  for (uint32_t i = 0; i < rows; ++i) {
    for (uint32_t j = 0; j < columns; ++j) put(a, first_row + (zidx)i, (zidx)j, kUntouched);
  }
  return a;
}

static SAFEARRAY* grid(uint32_t rows, uint32_t columns) { return grid_from(rows, columns, 0); }

/* An array of doubles with one or three dimensions. */
static SAFEARRAY* of_dims(uint32_t dims) {
  SAFEARRAYBOUND b[3] = {{8, 0}, {2, 0}, {2, 0}};
  return create(ZELT_VT_R8, dims, b);
}

static void emit_grid(const char* label, int32_t status, SAFEARRAY* g, zidx first_row, int rows,
                      int columns) {
  double* v = (double*)malloc(sizeof(double) * (size_t)(rows * columns));
  if (v == NULL) abort();
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < columns; ++j) v[i * columns + j] = cell(g, first_row + i, j);
  }
  emit(label, status, v, rows * columns);
  free(v);
}

/* The three grids of a display export at their minimum sizes, rows and columns from 0. */
typedef struct {
  const char* name;
  uint32_t rows, columns;
} GridShape;
static const GridShape kEquityGrids[3] = {
    {"nodes", 169, 3}, {"times", 13, 1}, {"parameters", 7, 1}};
static const GridShape kBondGrids[3] = {{"nodes", 121, 4}, {"steps", 11, 3}, {"branches", 21, 3}};

static void make_grids(const GridShape* shapes, SAFEARRAY* grids[3]) {
  for (int i = 0; i < 3; ++i) grids[i] = grid(shapes[i].rows, shapes[i].columns);
}

/* Records every cell of the three grids, then destroys them. */
static void emit_grids(const char* label, int32_t status, const GridShape* shapes,
                       SAFEARRAY* grids[3]) {
  for (int i = 0; i < 3; ++i) {
    char name[128];
    snprintf(name, sizeof name, "%s.%s", label, shapes[i].name);
    emit_grid(name, status, grids[i], 0, (int)shapes[i].rows, (int)shapes[i].columns);
    SafeArrayDestroy(grids[i]);
  }
}

/* Whether cells rows [from, to] of column c were written (true) or left alone (false). */
static void expect_cells(const char* label, SAFEARRAY* g, zidx from, zidx to, zidx c, int written) {
  for (zidx r = from; r <= to; ++r) {
    const double v = cell(g, r, c);
    if ((v != kUntouched) != written) {
      fail("%s: cell (%ld, %ld) holds %.17g, expected it %s", label, (long)r, (long)c, v,
           written ? "written" : "left alone");
      return;
    }
  }
}

static void destroy(SAFEARRAY* a) {
  if (a != NULL) SafeArrayDestroy(a);
}

/* ---- Market data of the example book (examples/curve.csv, examples/dividends.csv) ---------- */

static const double kCurve[8][2] = {{0.25, 0.030}, {0.5, 0.032}, {1, 0.035}, {2, 0.038},
                                    {3, 0.040},    {5, 0.042},   {7, 0.043}, {10, 0.044}};
static const double kDividends[4][2] = {{0.25, 1.0}, {0.5, 1.0}, {0.75, 1.0}, {1.0, 1.0}};

/* ---- The example book: one call per instrument of examples/book.csv ------------------------ */

static void run_book(void) {
  SAFEARRAY* curve = table(kCurve, 8);
  SAFEARRAY* divs = table(kDividends, 4);
  SAFEARRAY* none = NULL;
  SAFEARRAY* empty = table(kDividends, 0);
  double r[6];
  int32_t s;

#define BOOK(label, want, n, call) \
  memset(r, 0, sizeof r);          \
  s = zq.call;                     \
  expect_status(label, s, want);   \
  emit(label, s, r, n);

  /* Black-Scholes and the closed-form exotics. barrier_type 5 up-and-in, 8 down-and-out;
   * underlying_kind 12 a call, 13 a put; binary_kind 9 cash, 10 asset. */
  BOOK("bs-call", 0, 6,
       BlackScholes(100, 100, 0.05, 1, 0, &none, 0.2, 1, &r[0], &r[1], &r[2], &r[3], &r[4], &r[5]))
  BOOK("bs-put-yield", 0, 6,
       BlackScholes(100, 110, 0.05, 0.5, 0.02, &none, 0.3, 0, &r[0], &r[1], &r[2], &r[3], &r[4],
                    &r[5]))
  BOOK("bs-call-divs", 0, 6,
       BlackScholes(100, 95, 0.04, 1, 0, &divs, 0.25, 1, &r[0], &r[1], &r[2], &r[3], &r[4], &r[5]))
  BOOK("barrier-do-call", 0, 1, barrier_compute(100, 100, 0.05, 1, 0, 90, 0.25, 8, 1, &r[0]))
  BOOK("barrier-ui-put", 0, 1, barrier_compute(100, 105, 0.05, 0.5, 0, 120, 0.3, 5, 0, &r[0]))
  BOOK("compound-call-call", 0, 1,
       compound_compute(100, 5, 100, 0.05, 0, 0.25, 0.5, 1, 12, 1, &r[0]))
  BOOK("compound-put-put", 0, 1, compound_compute(100, 4, 100, 0.05, 0, 0.25, 0.5, 1, 13, 0, &r[0]))
  BOOK("lookback-call", 0, 1, lookback_compute(100, 0.05, 0, 0.3, 1, 100, 100, 1, &r[0]))
  BOOK("lookback-put-running", 0, 1, lookback_compute(100, 0.05, 0, 0.3, 0.5, 112, 100, 0, &r[0]))
  BOOK("asian-call", 0, 1, avgopt_compute(100, 100, 0.05, 0, 0.25, 1, 100, 0, 1, &r[0]))
  BOOK("asian-put-running", 0, 1, avgopt_compute(100, 100, 0.05, 0, 0.25, 0.75, 97, 0.25, 0, &r[0]))
  BOOK("chooser", 0, 1, chooser_compute(100, 100, 0.05, 0, 0.25, 1, 0.5, &r[0]))
  BOOK("binary-cash-call", 0, 1, binary_compute(100, 100, 0.05, 0, &none, 0.25, 1, 10, 9, 1, &r[0]))
  BOOK("binary-asset-put-divs", 0, 1,
       binary_compute(100, 100, 0.05, 0, &divs, 0.25, 1, 0, 10, 0, &r[0]))

  /* Equity trees: the dividend array must be readable even when unused, so an empty one. */
  BOOK(
      "tree-american-put", 0, 4,
      TreeEquityOpt(100, 100, 0.05, 0, 1, 0, &empty, 0.3, 200, 1, 0, 0, &r[0], &r[1], &r[2], &r[3]))
  BOOK("tree-european-call-divs", 0, 4,
       TreeEquityOpt(100, 95, 0.05, 0, 1, 0, &divs, 0.25, 200, 0, 1, 1, &r[0], &r[1], &r[2],
                     &r[3])) {
    SAFEARRAY* g[3];
    make_grids(kEquityGrids, g);
    s = zq.EquityTreeDisplay(100, 100, 0.05, 0, 1, 0, &empty, 0.3, 8, 1, 0, 0, &g[0], &g[1], &g[2]);
    expect_status("tree-display-put", s, 0);
    emit_grids("tree-display-put", s, kEquityGrids, g);
  }

  /* Bonds, swaps, Black's model and the Vorlex closed form, off the book's curve. */
  BOOK("bond-5y-clean", 0, 1, BondPrice(5.25, 0.05, 100, 2, &curve, &r[0]))
  BOOK("bond-5y-dirty", 0, 1, BondPrice2(5.25, 0.05, 100, 2, 1, &curve, &r[0]))
  BOOK("bond-10y-annual", 0, 1, BondPrice2(10, 0.045, 100, 1, 0, &curve, &r[0]))
  BOOK("swap-5y-receiver", 0, 1, Swap(0, 5, 0.04, 1000000, 4, &curve, &r[0]))
  BOOK("swap-running-payer", 0, 1, Swap(-0.5, 3, 0.035, -1000000, 2, &curve, &r[0]))
  BOOK("black-bond-call", 0, 1, BlackBondOption(5, 0.05, 100, 2, 1, 100, 0.1, 1, 1, &curve, &r[0]))
  BOOK("black-payer-swaption", 0, 1, BlackSwapOption(1, 5, 0.04, 100, 2, 0.2, 0, &curve, &r[0]))
  BOOK("black-cap", 0, 1, BlackCap(0.25, 5, 0.04, 100, 4, 0.2, 1, &curve, &r[0]))
  BOOK("black-floor", 0, 1, BlackCap(0.25, 5, 0.035, 100, 4, 0.2, 0, &curve, &r[0]))
  BOOK("vorlex-bond-put", 0, 1,
       VorlexBondOption(5, 0.05, 100, 2, 1, 102, 0.01, 0.1, 0, 0, &curve, &r[0]))
  BOOK("vorlex-receiver-swaption", 0, 1,
       VorlexSwapOption(1, 5, 0.04, 100, 2, 0.01, 0.1, 1, &curve, &r[0]))
  BOOK("vorlex-cap", 0, 1, VorlexCap(0.25, 5, 0.04, 100, 4, 0.01, 0.1, 1, &curve, &r[0]))

  /* The short-rate tree. model 0 normal, 1 lognormal, 2 table. */
  BOOK("tree-bond-american-call", 0, 1,
       TreeBondOption(5, 0.05, 100, 2, 1, 100, 1, 1, 1, &curve, 0.01, 0.1, 50, 0, &r[0]))
  BOOK("tree-bond-lognormal-put", 0, 1,
       TreeBondOption(5, 0.05, 100, 2, 1, 101, 0, 0, 0, &curve, 0.2, 0.1, 50, 1, &r[0]))
  BOOK("tree-receiver-swaption", 0, 1,
       TreeSwapOption(1, 5, 0.04, 100, 2, 1, &curve, 0.01, 0.1, 25, 0, &r[0]))
  BOOK("tree-cap", 0, 1, TreeCap(0.25, 5, 0.04, 100, 4, 1, &curve, 0.01, 0.1, 50, 0, &r[0]))
  BOOK("tree-floor-table-model", 0, 1,
       TreeCap(0.25, 5, 0.035, 100, 4, 0, &curve, 0.2, 0.1, 50, 2, &r[0]))
  BOOK("bond-tree-rate-delta", 0, 1, BondTreeRateDelta(5, 1, &curve, 0.01, 0.1, 50, 0, &r[0]))
  BOOK("cap-tree-rate-delta", 0, 1, CapTreeRateDelta(0.25, 5, 4, &curve, 0.01, 0.1, 50, 0, &r[0])) {
    SAFEARRAY* g[3];
    make_grids(kBondGrids, g);
    s = zq.TreeBondDisplay(5, 0.05, 100, 2, 1, 100, 1, 1, 0, &curve, 0.01, 0.1, 6, 0, &g[0], &g[1],
                           &g[2]);
    expect_status("tree-bond-display", s, 0);
    emit_grids("tree-bond-display", s, kBondGrids, g);
  }
#undef BOOK
  destroy(curve);
  destroy(divs);
  destroy(empty);
}

/* ---- Input tables: shapes, bounds and the reader's statuses --------------------------------- */

static void run_tables(void) {
  double reference = 0.0;
  SAFEARRAY* curve = table(kCurve, 8);
  zq.BondPrice(5.25, 0.05, 100, 2, &curve, &reference);
  destroy(curve);

  double reversed[8][2];
  for (int i = 0; i < 8; ++i) memcpy(reversed[i], kCurve[7 - i], sizeof reversed[i]);
  struct {
    const char* label;
    SAFEARRAY* array; /* NULL: the reference holds no array */
    int null_reference;
    int32_t want;
    int same_as_book; /* the price must equal bond-5y-clean's bit for bit */
  } cases[] = {
      {"table.null-reference", NULL, 1, ZQ_STATUS_NO_ARRAY, 0},
      {"table.no-array", NULL, 0, ZQ_STATUS_NO_ARRAY, 0},
      {"table.one-dimensional", of_dims(1), 0, ZQ_STATUS_NOT_2D, 0},
      {"table.three-dimensional", of_dims(3), 0, ZQ_STATUS_NOT_2D, 0},
      {"table.columns-from-1", table_with(kCurve, 8, 0, 2, 1), 0, ZQ_STATUS_ELEMENT, 0},
      {"table.rows-from-5", table_with(kCurve, 8, 5, 2, 0), 0, ZQ_STATUS_OK, 1},
      {"table.rows-from-minus-3", table_with(kCurve, 8, -3, 2, 0), 0, ZQ_STATUS_OK, 1},
      {"table.three-columns", table_with(kCurve, 8, 0, 3, 0), 0, ZQ_STATUS_OK, 1},
      {"table.rows-reversed", table(reversed, 8), 0, ZQ_STATUS_OK, 1},
      {"table.empty", table(kCurve, 0), 0, ZQ_STATUS_OK, 0},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    double price = -1.0;
    SAFEARRAY* a = cases[i].array;
    const int32_t s = zq.BondPrice(5.25, 0.05, 100, 2, cases[i].null_reference ? NULL : &a, &price);
    expect_status(cases[i].label, s, cases[i].want);
    if (s != ZQ_STATUS_OK && price != 0.0)
      fail("%s: price %.17g after a failure, expected 0", cases[i].label, price);
    if (cases[i].same_as_book) expect_same(cases[i].label, price, reference);
    emit(cases[i].label, s, &price, 1);
    destroy(a);
  }

  /* A missing or empty dividend schedule prices as none; a failed read leaves the results. */
  SAFEARRAY* empty = table(kDividends, 0);
  SAFEARRAY* flat = of_dims(1);
  double none[6], from_empty[6], untouched[6] = {7, 7, 7, 7, 7, 7};
  zq.BlackScholes(100, 100, 0.05, 1, 0, NULL, 0.2, 1, &none[0], &none[1], &none[2], &none[3],
                  &none[4], &none[5]);
  int32_t s = zq.BlackScholes(100, 100, 0.05, 1, 0, &empty, 0.2, 1, &from_empty[0], &from_empty[1],
                              &from_empty[2], &from_empty[3], &from_empty[4], &from_empty[5]);
  expect_status("dividends.empty", s, ZQ_STATUS_OK);
  for (int i = 0; i < 6; ++i) expect_same("dividends.empty", from_empty[i], none[i]);
  emit("dividends.null-reference", 0, none, 6);
  s = zq.BlackScholes(100, 100, 0.05, 1, 0, &flat, 0.2, 1, &untouched[0], &untouched[1],
                      &untouched[2], &untouched[3], &untouched[4], &untouched[5]);
  expect_status("dividends.one-dimensional", s, ZQ_STATUS_NOT_2D);
  for (int i = 0; i < 6; ++i) expect_same("dividends.one-dimensional untouched", untouched[i], 7);
  destroy(empty);
  destroy(flat);
}

/* ---- Display grids: statuses, and which cells are written ----------------------------------- */

static void run_equity_display(void) {
  SAFEARRAY* empty = table(kDividends, 0);
  struct {
    const char* label;
    int steps;
    uint32_t node_rows;
    zidx node_first;
    uint32_t time_rows;
    int time_dims; /* 2, or 1 for a one-dimensional time grid */
    int missing;   /* 0 none, 1 node grid, 3 parameter grid */
    int32_t want;
  } cases[] = {
      {"equity-display.steps-10-minimum-grids", 10, 169, 0, 13, 2, 0, ZQ_STATUS_OK},
      {"equity-display.steps-11-time-grid-short", 11, 169, 0, 13, 2, 0, ZQ_STATUS_GRID_WRITE},
      {"equity-display.node-rows-from-1", 10, 200, 1, 13, 2, 0, ZQ_STATUS_GRID_WRITE},
      {"equity-display.node-grid-168-rows", 10, 168, 0, 13, 2, 0, ZQ_STATUS_GRID_TOO_SMALL},
      {"equity-display.node-grid-missing", 10, 169, 0, 13, 2, 1, ZQ_STATUS_NO_ARRAY},
      {"equity-display.time-grid-1d", 10, 169, 0, 13, 1, 0, ZQ_STATUS_NOT_2D},
      {"equity-display.parameter-grid-missing", 10, 169, 0, 13, 2, 3, ZQ_STATUS_GRID_BOUNDS},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const char* label = cases[i].label;
    SAFEARRAY* nodes =
        cases[i].missing == 1 ? NULL : grid_from(cases[i].node_rows, 3, cases[i].node_first);
    SAFEARRAY* times = cases[i].time_dims == 2 ? grid(cases[i].time_rows, 1) : of_dims(1);
    SAFEARRAY* params = cases[i].missing == 3 ? NULL : grid(7, 1);
    const int32_t s = zq.EquityTreeDisplay(100, 100, 0.05, 0, 1, 0, &empty, 0.3, cases[i].steps, 1,
                                           0, 0, &nodes, &times, &params);
    expect_status(label, s, cases[i].want);
    const int written = s == ZQ_STATUS_OK || s == ZQ_STATUS_GRID_WRITE;
    if (nodes != NULL) {
      /* Steps 0-10 fill node rows 0-65 when the rows start at 0; the rest is never touched. */
      if (cases[i].node_first == 0) {
        expect_cells(label, nodes, 0, 65, 0, written);
        expect_cells(label, nodes, 66, (zidx)cases[i].node_rows - 1, 0, 0);
      } else {
        expect_cells(label, nodes, 1, 200, 0, 0);
      }
      emit_grid(label, s, nodes, cases[i].node_first, (int)cases[i].node_rows, 3);
    }
    if (cases[i].time_dims == 2) {
      /* Rows 0 and 1 are never written; the time of step k goes to row k + 2. */
      expect_cells(label, times, 0, 1, 0, 0);
      expect_cells(label, times, 2, cases[i].node_first == 1 ? 2 : 12, 0, written);
      if (cases[i].node_first == 1) expect_cells(label, times, 3, 12, 0, 0);
      emit_grid(label, s, times, 0, (int)cases[i].time_rows, 1);
    }
    if (params != NULL) {
      expect_cells(label, params, 0, 5, 0, s == ZQ_STATUS_OK);
      expect_cells(label, params, 6, 6, 0, 0);
    }
    destroy(nodes);
    destroy(times);
    destroy(params);
  }
  destroy(empty);
}

static void run_bond_display(void) {
  SAFEARRAY* curve = table(kCurve, 8);
  double price10 = 0.0;
  zq.TreeBondOption(5, 0.05, 100, 2, 1, 100, 1, 1, 0, &curve, 0.01, 0.1, 10, 0, &price10);
  struct {
    const char* label;
    int steps;
    uint32_t node_rows, node_columns;
    zidx node_first;
    int missing; /* 0 none, 2 step grid, 3 branch grid */
    int32_t want;
  } cases[] = {
      {"bond-display.steps-10", 10, 121, 4, 0, 0, ZQ_STATUS_OK},
      {"bond-display.steps-25-as-10", 25, 121, 4, 0, 0, ZQ_STATUS_OK},
      {"bond-display.node-grid-120-rows", 10, 120, 4, 0, 0, ZQ_STATUS_GRID_TOO_SMALL},
      {"bond-display.node-rows-from-1", 10, 121, 4, 1, 0, ZQ_STATUS_GRID_WRITE},
      {"bond-display.node-grid-3-columns", 10, 121, 3, 0, 0, ZQ_STATUS_GRID_WRITE},
      {"bond-display.step-grid-missing", 10, 121, 4, 0, 2, ZQ_STATUS_NO_ARRAY},
      {"bond-display.branch-grid-missing", 10, 121, 4, 0, 3,
       ZQ_STATUS_NO_ARRAY}, /* checked like the others */
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const char* label = cases[i].label;
    SAFEARRAY* nodes = grid_from(cases[i].node_rows, cases[i].node_columns, cases[i].node_first);
    SAFEARRAY* steps = cases[i].missing == 2 ? NULL : grid(11, 3);
    SAFEARRAY* branches = cases[i].missing == 3 ? NULL : grid(21, 3);
    const int32_t s = zq.TreeBondDisplay(5, 0.05, 100, 2, 1, 100, 1, 1, 0, &curve, 0.01, 0.1,
                                         cases[i].steps, 0, &nodes, &steps, &branches);
    expect_status(label, s, cases[i].want);
    if (s == ZQ_STATUS_OK) {
      expect_same(label, cell(nodes, 0, 0), price10); /* row 0 holds the tree's price */
      expect_cells(label, steps, 0, 10, 0, 1);
    } else if (s == ZQ_STATUS_GRID_WRITE) {
      /* The step grid's row 0 is written before the first node row. */
      expect_cells(label, steps, 0, 0, 2, 1);
      expect_cells(label, steps, 1, 10, 0, 0);
      expect_cells(label, branches, 0, 20, 0, 0);
    } else {
      expect_cells(label, nodes, cases[i].node_first,
                   cases[i].node_first + (zidx)cases[i].node_rows - 1, 0, 0);
      if (steps != NULL) expect_cells(label, steps, 0, 10, 0, 0);
    }
    emit_grid(label, s, nodes, cases[i].node_first, (int)cases[i].node_rows,
              (int)cases[i].node_columns);
    if (steps != NULL) emit_grid(label, s, steps, 0, 11, 3);
    if (branches != NULL) emit_grid(label, s, branches, 0, 21, 3);
    destroy(nodes);
    destroy(steps);
    destroy(branches);
  }
  destroy(curve);
}

#ifdef _WIN32
/* ---- Arrays of other element types (the platform's own): refused, nothing copied --------- */

static void run_element_types(void) {
  const VARTYPE types[] = {VT_VARIANT, VT_BSTR};
  const char* names[] = {"VARIANT", "BSTR"};
  for (int t = 0; t < 2; ++t) {
    char label[96];
    SAFEARRAYBOUND b[2] = {{8, 0}, {2, 0}};
    SAFEARRAY* foreign = create(types[t], 2, b);

    double price = 7.0;
    snprintf(label, sizeof label, "%s curve", names[t]);
    expect_status(label, zq.BondPrice(5.25, 0.05, 100, 2, &foreign, &price), ZQ_STATUS_ELEMENT);
    expect_same(label, price, 0.0);

    double r[6] = {7, 7, 7, 7, 7, 7};
    snprintf(label, sizeof label, "%s dividends", names[t]);
    expect_status(label,
                  zq.BlackScholes(100, 100, 0.05, 1, 0, &foreign, 0.2, 1, &r[0], &r[1], &r[2],
                                  &r[3], &r[4], &r[5]),
                  ZQ_STATUS_ELEMENT);
    for (int i = 0; i < 6; ++i) expect_same(label, r[i], 7.0);

    /* As a display grid: -8 before any cell of any grid is written. */
    SAFEARRAYBOUND gb[2] = {{169, 0}, {3, 0}};
    SAFEARRAY* node_grid = create(types[t], 2, gb);
    SAFEARRAY* times = grid(13, 1);
    SAFEARRAY* params = grid(7, 1);
    SAFEARRAY* empty = table(kDividends, 0);
    snprintf(label, sizeof label, "%s node grid", names[t]);
    expect_status(label,
                  zq.EquityTreeDisplay(100, 100, 0.05, 0, 1, 0, &empty, 0.3, 10, 1, 0, 0,
                                       &node_grid, &times, &params),
                  ZQ_STATUS_GRID_WRITE);
    expect_cells(label, times, 0, 12, 0, 0);
    expect_cells(label, params, 0, 6, 0, 0);
    void* data = NULL;
    if (SafeArrayAccessData(node_grid, &data) < 0) {
      fail("%s: SafeArrayAccessData failed", label);
    } else {
      for (int i = 0; i < 169 * 3; ++i) {
        const int untouched = types[t] == VT_VARIANT ? V_VT(&((VARIANT*)data)[i]) == VT_EMPTY
                                                     : ((BSTR*)data)[i] == NULL;
        if (!untouched) {
          fail("%s: element %d was written", label, i);
          break;
        }
      }
      SafeArrayUnaccessData(node_grid);
    }

    SAFEARRAY* curve = table(kCurve, 8);
    SAFEARRAYBOUND sb[2] = {{11, 0}, {3, 0}};
    SAFEARRAY* step_grid = create(types[t], 2, sb);
    SAFEARRAY* nodes = grid(121, 4);
    SAFEARRAY* branches = grid(21, 3);
    snprintf(label, sizeof label, "%s step grid", names[t]);
    expect_status(label,
                  zq.TreeBondDisplay(5, 0.05, 100, 2, 1, 100, 1, 1, 0, &curve, 0.01, 0.1, 10, 0,
                                     &nodes, &step_grid, &branches),
                  ZQ_STATUS_GRID_WRITE);
    expect_cells(label, nodes, 0, 120, 0, 0);
    expect_cells(label, branches, 0, 20, 0, 0);

    destroy(foreign);
    destroy(node_grid);
    destroy(times);
    destroy(params);
    destroy(empty);
    destroy(curve);
    destroy(step_grid);
    destroy(nodes);
    destroy(branches);
  }
  /* A VARIANT element is 16 bytes, twice a double: what the element call would have copied. */
  SAFEARRAYBOUND b[2] = {{1, 0}, {1, 0}};
  SAFEARRAY* v = create(VT_VARIANT, 2, b);
  if (SafeArrayGetElemsize(v) != sizeof(VARIANT))
    fail("VARIANT element size %u, expected %u", SafeArrayGetElemsize(v),
         (unsigned)sizeof(VARIANT));
  destroy(v);
}
#endif

/* ---- Comparison with the Linux runs -------------------------------------------------------- */

/* Distance in units in the last place between two doubles, across zero when the signs differ. */
static uint64_t ulps_apart(uint64_t a, uint64_t b) {
  const uint64_t sign = UINT64_C(1) << 63;
  /* Map the bits onto a line where neighbouring doubles are neighbouring integers. */
  const int64_t ia = (a & sign) ? -(int64_t)(a & ~sign) : (int64_t)a;
  const int64_t ib = (b & sign) ? -(int64_t)(b & ~sign) : (int64_t)b;
  return ia > ib ? (uint64_t)(ia - ib) : (uint64_t)(ib - ia);
}

static int is_nan_bits(uint64_t b) {
  return (b & UINT64_C(0x7ff0000000000000)) == UINT64_C(0x7ff0000000000000) &&
         (b & UINT64_C(0x000fffffffffffff)) != 0;
}

/* One Linux run's results, line by line, and how this run compares with it. */
typedef struct {
  const char* path;
  char** lines;
  size_t count;
  long identical;
  uint64_t worst;
  char worst_label[160];
} Reference;

#define ZELT_MAX_REFERENCES 4

static int read_reference(Reference* r) {
  FILE* f = fopen(r->path, "r");
  if (f == NULL) return -1;
  static char line[1 << 16];
  size_t capacity = 0;
  while (fgets(line, sizeof line, f) != NULL) {
    line[strcspn(line, "\r\n")] = '\0';
    if (r->count == capacity) {
      capacity = capacity ? 2 * capacity : 256;
      r->lines = (char**)realloc(r->lines, capacity * sizeof *r->lines);
      if (r->lines == NULL) abort();
    }
    r->lines[r->count] = (char*)malloc(strlen(line) + 1);
    if (r->lines[r->count] == NULL) abort();
    strcpy(r->lines[r->count++], line);
  }
  fclose(f);
  strcpy(r->worst_label, "-");
  return 0;
}

/* The Linux build's results depend on the processor (glibc picks its exp, log and pow by the
 * instructions the processor has), so the references are runs of the same Linux build with
 * each of glibc's versions. Every status and date must match every reference, and every value
 * must lie within ZELT_MAX_ULPS of at least one of them; the figures are shown per reference. */
static void compare_with(Reference* refs, int n) {
  for (int k = 0; k < n; ++k) {
    if (read_reference(&refs[k]) != 0) {
      fail("cannot read the reference %s", refs[k].path);
      return;
    }
    if (refs[k].count != line_count) {
      fail("%s has %zu lines, this run %zu", refs[k].path, refs[k].count, line_count);
      return;
    }
  }
  long values = 0;
  for (size_t i = 0; i < line_count; ++i) {
    const char* mine = lines[i];
    const char* at[ZELT_MAX_REFERENCES];
    const char* pm = NULL;
    char label[128];
    int status = 0;
    int used = 0;
    if (sscanf(mine, "%127s %d%n", label, &status, &used) != 2) abort();
    pm = mine + used;
    for (int k = 0; k < n; ++k) {
      const char* ref = refs[k].lines[i];
      char label_r[128];
      int status_r = 0, used_r = 0;
      if (sscanf(ref, "%127s %d%n", label_r, &status_r, &used_r) != 2 ||
          strcmp(label_r, label) != 0) {
        fail("%s line %zu is \"%.40s\", this run's \"%.40s\"", refs[k].path, i + 1, ref, mine);
        return;
      }
      if (strcmp(label, "date") == 0 && strcmp(ref, mine) != 0) {
        fail("the runs saw different dates: \"%s\" here, \"%s\" in %s", mine, ref, refs[k].path);
        return;
      }
      if (status_r != status)
        fail("%s: status %d here, %d in %s", label, status, status_r, refs[k].path);
      at[k] = ref + used_r;
    }
    if (strcmp(label, "date") == 0) continue;
    for (int v = 0;; ++v) {
      unsigned long long bm = 0;
      int used_m = 0;
      if (sscanf(pm, "%llx%n", &bm, &used_m) != 1) break;
      pm += used_m;
      ++values;
      uint64_t nearest = UINT64_MAX;
      for (int k = 0; k < n; ++k) {
        unsigned long long br = 0;
        int used_r = 0;
        if (sscanf(at[k], "%llx%n", &br, &used_r) != 1) {
          fail("%s: fewer values in %s", label, refs[k].path);
          return;
        }
        at[k] += used_r;
        const int same = br == bm || (is_nan_bits(br) && is_nan_bits(bm));
        uint64_t d = same ? 0 : ulps_apart(br, bm);
        if (!same && d == 0) d = 1; /* 0.0 against -0.0 */
        if (same) ++refs[k].identical;
        if (d > refs[k].worst) {
          refs[k].worst = d;
          snprintf(refs[k].worst_label, sizeof refs[k].worst_label, "%s[%d]", label, v);
        }
        if (d < nearest) nearest = d;
      }
      if (nearest > max_ulps) {
        double got;
        memcpy(&got, &bm, sizeof got);
        fail("%s[%d]: %.17g here, %llu ulps from the nearest Linux result", label, v, got,
             (unsigned long long)nearest);
      }
    }
  }
  for (int k = 0; k < n; ++k) {
    printf("against %s: %ld values, %ld bit-identical; largest difference %llu ulp (%s)\n",
           refs[k].path, values, refs[k].identical, (unsigned long long)refs[k].worst,
           refs[k].worst_label);
  }
}

/* ---- Driver --------------------------------------------------------------------------------- */

static void record_date(void) {
  const time_t now = time(NULL);
  const struct tm* local = localtime(&now);
  char line[64];
  snprintf(line, sizeof line, "date %04d-%02d-%02d", local->tm_year + 1900, local->tm_mon + 1,
           local->tm_mday);
  record(line);
}

int main(int argc, char** argv) {
  const char* out_path = NULL;
  Reference refs[ZELT_MAX_REFERENCES];
  int ref_count = 0;
  memset(refs, 0, sizeof refs);
#ifdef _WIN32
  const char* library = "zelt.dll"; /* by name: the system's search finds it beside the host */
#else
  const char* library = ZELT_LIBRARY_PATH;
#endif
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--reference") == 0 && i + 1 < argc && ref_count < ZELT_MAX_REFERENCES) {
      refs[ref_count++].path = argv[++i];
    } else if (strcmp(argv[i], "--library") == 0 && i + 1 < argc) {
      library = argv[++i];
    } else if (strcmp(argv[i], "--max-ulps") == 0 && i + 1 < argc) {
      max_ulps = strtoull(argv[++i], NULL, 10);
    } else if (out_path == NULL) {
      out_path = argv[i];
    } else {
      fprintf(stderr, "usage: %s OUT [--reference LINUX_OUT]... [--library PATH] [--max-ulps N]\n",
              argv[0]);
      return 2;
    }
  }
  if (out_path == NULL) {
    fprintf(stderr, "usage: %s OUT [--reference LINUX_OUT]... [--library PATH] [--max-ulps N]\n",
            argv[0]);
    return 2;
  }
  if (load_library(library) != 0) return 1;

  record_date();
  run_book();
  run_tables();
  run_equity_display();
  run_bond_display();
#ifdef _WIN32
  run_element_types();
#endif
  record_date();

  FILE* out = fopen(out_path, "w");
  if (out == NULL) {
    fprintf(stderr, "cannot write %s\n", out_path);
    return 2;
  }
  for (size_t i = 0; i < line_count; ++i) fprintf(out, "%s\n", lines[i]);
  fclose(out);
  if (ref_count > 0) compare_with(refs, ref_count);
  printf("%zu results recorded in %s; %d check(s) failed\n", line_count, out_path, failures);
  return failures == 0 ? 0 : 1;
}

/* A stand-in for libzelt with every export of zelt.h, for testing the tools' plumbing: each
 * export appends one line to the file named by ZELT_STUB_LOG, with its name and then its
 * arguments in the order it received them (d:VALUE for a double, i:VALUE for an int, a:ROWSxCOLS
 * then x,y pairs for an array or a:none, o for a result pointer), writes position + 0.25 to
 * each result, fills display grids with a small recognisable tree, and returns the status
 * in ZELT_STUB_STATUS (0 when unset), after ZELT_STUB_DELAY_MS milliseconds. Being compiled against zelt.h, its definitions must
 * agree with the declarations. */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "zelt.h"

/* Records how a client calls the exports and hands back predictable numbers; nothing is priced
   here. An export body starts a Log with log_begin, passes its parameters through the D, I, A and
   O macros in declaration order, and returns what log_end gives it. The Log lives on that body's
   stack and carries the open file and the argument count from one step to the next. The two
   display exports also fill the caller's grids through put, after the arguments are logged and
   before log_end. The environment variables are read again on each call, so a changed setting
   takes effect at the next call. */
typedef struct {
  /* NULL when no log is wanted or the file could not be opened; the log_ functions then skip
     printing but still do the rest of their work. */
  FILE* f;
  /* Count of arguments handled so far. It is raised before use, so the first argument has position
     1. */
  int position;
} Log;

/* Opens the file anew for each call and leaves it open for the argument functions; log_end must
   follow, since it ends the line and closes the file. A failed fopen leaves f NULL, so the export
   still returns its usual results and status, just without a record. */
static Log log_begin(const char* name) {
  Log l = {NULL, 0};
  const char* path = getenv("ZELT_STUB_LOG");
  /* Append mode keeps the lines of earlier calls, including those from other processes using the
     same file. */
  if (path != NULL) l.f = fopen(path, "a");
  if (l.f != NULL) fprintf(l.f, "%s", name);
  return l;
}

/* The position moves on even when there is no file, so the numbers log_o writes do not depend on
   whether logging is on. Seventeen significant digits are enough for a reader to get back the
   identical double. */
static void log_d(Log* l, double v) {
  ++l->position;
  if (l->f != NULL) fprintf(l->f, "\td:%.17g", v);
}

static void log_i(Log* l, int32_t v) {
  ++l->position;
  if (l->f != NULL) fprintf(l->f, "\ti:%d", (int)v);
}

/* Logs the array as it is on entry: its size, then its contents if it has exactly two columns. A
   null pointer and a pointer to a null array are both logged as none, and both still take up a
   position. */
static void log_a(Log* l, SAFEARRAY** a) {
  ++l->position;
  if (l->f == NULL) return;
  if (a == NULL || *a == NULL) {
    fprintf(l->f, "\ta:none");
    return;
  }
  /* Upper bounds start one below the lower ones, so a bound that is never filled in counts as an
     empty dimension: -1 - 0 + 1 = 0. */
  int32_t lo = 0, hi = -1, clo = 0, chi = -1;
  SafeArrayGetLBound(*a, 1, &lo);
  SafeArrayGetUBound(*a, 1, &hi);
  SafeArrayGetLBound(*a, 2, &clo);
  SafeArrayGetUBound(*a, 2, &chi);
  /* Bounds are inclusive, hence the + 1: rows 0 to 5 and columns 0 to 1 print as a:6x2. */
  fprintf(l->f, "\ta:%dx%d", (int)(hi - lo + 1), (int)(chi - clo + 1));
  /* Arrays of another width, such as a four-column node grid, are logged by size alone. */
  if (chi - clo + 1 == 2) {
    for (int32_t r = lo; r <= hi; ++r) {
      /* Index vectors hold the row first and then the column, the same order put uses. Rows start
         from the array's own lower bound. */
      int32_t at_x[2] = {r, 0}, at_y[2] = {r, 1};
      double x = 0, y = 0;
      SafeArrayGetElement(*a, at_x, &x);
      SafeArrayGetElement(*a, at_y, &y);
      fprintf(l->f, ";%.17g,%.17g", x, y);
    }
  }
}

/* The value depends on the argument's place in the list, so two results of one call never share a
   value and a caller that mixes them up is caught. The fraction .25 is exact in binary, so tests
   can compare with ==. A null pointer is logged and counted but not written to. */
static void log_o(Log* l, double* out) {
  ++l->position;
  if (l->f != NULL) fprintf(l->f, "\to");
  if (out != NULL) *out = l->position + 0.25;
}

/* Finishes the call: ends the line, waits if asked, and picks the status. Results have already
   been written by then, so a non-zero status comes with filled outputs. */
static int32_t log_end(Log* l) {
  if (l->f != NULL) {
    fprintf(l->f, "\n");
    /* Closing flushes the line before the delay below, so the record is in the file even if the
       caller is stopped while it waits. */
    fclose(l->f);
  }
  const char* delay = getenv("ZELT_STUB_DELAY_MS");
  if (delay != NULL) {
    const long ms = atol(delay);
    /* Splits milliseconds into whole seconds and the rest in nanoseconds, because tv_nsec must
       stay below one billion: 1500 gives 1 s and 500000000 ns. */
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, NULL);
  }
  const char* status = getenv("ZELT_STUB_STATUS");
  /* Text that is not a number reads as 0 through atoi, the same as leaving the variable unset. */
  return status != NULL ? (int32_t)atoi(status) : 0;
}

/* Writes one grid cell, or does nothing when the caller passed no grid. The outcome of
   SafeArrayPutElement is not examined, so it has no effect on the export's status. */
static void put(SAFEARRAY** a, int32_t row, int32_t column, double v) {
  int32_t at[2] = {row, column};
  if (a != NULL && *a != NULL) SafeArrayPutElement(*a, at, &v);
}

/* Each macro carries its own semicolon, so a row of them is a run of separate statements executed
   left to right; that fixes the logged order. They expect a local Log named l. The letter must
   match the parameter's type, as a D around an int would convert it silently and log it as a
   double. */
#define D(x) log_d(&l, x);
#define I(x) log_i(&l, x);
#define A(x) log_a(&l, x);
#define O(x) log_o(&l, x);

/* Eight inputs come before the results, so price_out receives 9.25, delta_out 10.25, and so on up
   to 14.25 for rho_out. Maturity comes before the dividend yield here, whereas several exports
   below put it after the volatility; swapping two doubles still compiles, and the log is what
   shows it. */
int32_t ZQ_BlackScholes(double spot, double strike, double rate, double maturity,
                        double dividend_yield, SAFEARRAY** dividends, double volatility,
                        int32_t is_call, double* price_out, double* delta_out, double* gamma_out,
                        double* vega_out, double* theta_out, double* rho_out) {
  Log l = log_begin("ZQ_BlackScholes");
  D(spot) D(strike) D(rate) D(maturity) D(dividend_yield) A(dividends) D(volatility) I(is_call)
  O(price_out) O(delta_out) O(gamma_out) O(vega_out) O(theta_out) O(rho_out)
  return log_end(&l);
}

int32_t ZQ_barrier_compute(double spot, double strike, double rate, double maturity,
                           double dividend_yield, double barrier, double volatility,
                           int32_t barrier_type, int32_t is_call, double* price_out) {
  Log l = log_begin("ZQ_barrier_compute");
  D(spot) D(strike) D(rate) D(maturity) D(dividend_yield) D(barrier) D(volatility)
  I(barrier_type) I(is_call) O(price_out)
  return log_end(&l);
}

/* Holds two strikes and two maturities, all doubles, so the logged order is the means of telling a
   swapped pair apart. The price is argument 11 and reads 11.25. */
int32_t ZQ_compound_compute(double spot, double compound_strike, double underlying_strike,
                            double rate, double dividend_yield, double volatility,
                            double compound_maturity, double underlying_maturity,
                            int32_t underlying_kind, int32_t is_call, double* price_out) {
  Log l = log_begin("ZQ_compound_compute");
  D(spot) D(compound_strike) D(underlying_strike) D(rate) D(dividend_yield) D(volatility)
  D(compound_maturity) D(underlying_maturity) I(underlying_kind) I(is_call) O(price_out)
  return log_end(&l);
}

int32_t ZQ_lookback_compute(double spot, double rate, double dividend_yield, double volatility,
                            double maturity, double maximum_so_far, double minimum_so_far,
                            int32_t is_call, double* price_out) {
  Log l = log_begin("ZQ_lookback_compute");
  D(spot) D(rate) D(dividend_yield) D(volatility) D(maturity) D(maximum_so_far)
  D(minimum_so_far) I(is_call) O(price_out)
  return log_end(&l);
}

int32_t ZQ_avgopt_compute(double spot, double strike, double rate, double dividend_yield,
                          double volatility, double maturity, double average_so_far,
                          double elapsed_time, int32_t is_call, double* price_out) {
  Log l = log_begin("ZQ_avgopt_compute");
  D(spot) D(strike) D(rate) D(dividend_yield) D(volatility) D(maturity) D(average_so_far)
  D(elapsed_time) I(is_call) O(price_out)
  return log_end(&l);
}

/* Has no call flag, so the price directly follows the seven doubles and reads 8.25. */
int32_t ZQ_chooser_compute(double spot, double strike, double rate, double dividend_yield,
                           double volatility, double maturity, double choice_time,
                           double* price_out) {
  Log l = log_begin("ZQ_chooser_compute");
  D(spot) D(strike) D(rate) D(dividend_yield) D(volatility) D(maturity) D(choice_time)
  O(price_out)
  return log_end(&l);
}

/* The dividends array sits fifth, between doubles, and takes a position like any other argument;
   the price is therefore 11.25. */
int32_t ZQ_binary_compute(double spot, double strike, double rate, double dividend_yield,
                          SAFEARRAY** dividends, double volatility, double maturity,
                          double cash_amount, int32_t binary_kind, int32_t is_call,
                          double* price_out) {
  Log l = log_begin("ZQ_binary_compute");
  D(spot) D(strike) D(rate) D(dividend_yield) A(dividends) D(volatility) D(maturity)
  D(cash_amount) I(binary_kind) I(is_call) O(price_out)
  return log_end(&l);
}

/* Twelve inputs precede the four results, which read 13.25 to 16.25. There is no vega or rho, so
   theta directly follows gamma. */
int32_t ZQ_TreeEquityOpt(double spot, double strike, double rate, double exercise_start,
                         double maturity, double dividend_yield, SAFEARRAY** dividends,
                         double volatility, int32_t steps, int32_t american_flag, int32_t is_call,
                         int32_t dividends_flag, double* price_out, double* delta_out,
                         double* gamma_out, double* theta_out) {
  Log l = log_begin("ZQ_TreeEquityOpt");
  D(spot) D(strike) D(rate) D(exercise_start) D(maturity) D(dividend_yield) A(dividends)
  D(volatility) I(steps) I(american_flag) I(is_call) I(dividends_flag) O(price_out)
  O(delta_out) O(gamma_out) O(theta_out)
  return log_end(&l);
}

/* The tree written: step k's node n has value 10k + n, stock 100 + 2n - k, and is exercised
 * when n == k; step k's time is 0.25 k; the parameters are 0.1 ... 0.6. */
int32_t ZQ_EquityTreeDisplay(double spot, double strike, double rate, double exercise_start,
                             double maturity, double dividend_yield, SAFEARRAY** dividends,
                             double volatility, int32_t steps, int32_t american_flag,
                             int32_t is_call, int32_t dividends_flag, SAFEARRAY** node_grid,
                             SAFEARRAY** time_grid, SAFEARRAY** parameter_grid) {
  /* The A calls run before any put, so the log shows the grids as the caller passed them. There
     are no O arguments; the grids are the whole output. */
  Log l = log_begin("ZQ_EquityTreeDisplay");
  D(spot) D(strike) D(rate) D(exercise_start) D(maturity) D(dividend_yield) A(dividends)
  D(volatility) I(steps) I(american_flag) I(is_call) I(dividends_flag) A(node_grid)
  A(time_grid) A(parameter_grid)
  for (int32_t k = 0; k <= steps; ++k) {
    /* Times start at row 2, leaving rows 0 and 1 as the caller had them. With steps = 2, rows 2, 3
       and 4 get 0, 0.25 and 0.5. */
    put(time_grid, k + 2, 0, 0.25 * k);
    for (int32_t n = 0; n <= k; ++n) {
      /* Steps are packed one after another: k(k+1)/2 nodes come before step k. For k = 2, n = 1
         the row is 4, with value 21 and stock 100. The grid thus needs (steps+1)(steps+2)/2 rows,
         or 6 for steps = 2. */
      const int32_t row = k * (k + 1) / 2 + n;
      put(node_grid, row, 0, 10.0 * k + n);
      put(node_grid, row, 1, 100.0 + 2 * n - k);
      put(node_grid, row, 2, n == k ? 1.0 : 0.0);
    }
  }
  /* Does not depend on steps, so the six parameters are written even when a negative steps leaves
     the tree loops idle. */
  for (int32_t r = 0; r < 6; ++r) put(parameter_grid, r, 0, 0.1 * (r + 1));
  return log_end(&l);
}

int32_t ZQ_BondPrice(double bond_maturity, double coupon_rate, double principal,
                     int32_t frequency, SAFEARRAY** zero_curve, double* price) {
  Log l = log_begin("ZQ_BondPrice");
  D(bond_maturity) D(coupon_rate) D(principal) I(frequency) A(zero_curve) O(price)
  return log_end(&l);
}

/* The extra flag before the curve moves the price to position 7, so it reads 7.25 against 6.25
   from ZQ_BondPrice; a test can tell from the result which of the two was called. */
int32_t ZQ_BondPrice2(double bond_maturity, double coupon_rate, double principal,
                      int32_t frequency, int32_t dirty_price_flag, SAFEARRAY** zero_curve,
                      double* price) {
  Log l = log_begin("ZQ_BondPrice2");
  D(bond_maturity) D(coupon_rate) D(principal) I(frequency) I(dirty_price_flag) A(zero_curve)
  O(price)
  return log_end(&l);
}

int32_t ZQ_Swap(double swap_start, double swap_maturity, double fixed_rate, double principal,
                int32_t frequency, SAFEARRAY** zero_curve, double* value) {
  Log l = log_begin("ZQ_Swap");
  D(swap_start) D(swap_maturity) D(fixed_rate) D(principal) I(frequency) A(zero_curve) O(value)
  return log_end(&l);
}

int32_t ZQ_BlackBondOption(double bond_maturity, double coupon_rate, double principal,
                           int32_t frequency, double option_maturity, double strike,
                           double yield_volatility, int32_t call_flag, int32_t clean_strike_flag,
                           SAFEARRAY** zero_curve, double* price) {
  Log l = log_begin("ZQ_BlackBondOption");
  D(bond_maturity) D(coupon_rate) D(principal) I(frequency) D(option_maturity) D(strike)
  D(yield_volatility) I(call_flag) I(clean_strike_flag) A(zero_curve) O(price)
  return log_end(&l);
}

int32_t ZQ_BlackSwapOption(double option_maturity, double swap_maturity, double fixed_rate,
                           double principal, int32_t frequency, double volatility,
                           int32_t receive_fixed_flag, SAFEARRAY** zero_curve, double* price) {
  Log l = log_begin("ZQ_BlackSwapOption");
  D(option_maturity) D(swap_maturity) D(fixed_rate) D(principal) I(frequency) D(volatility)
  I(receive_fixed_flag) A(zero_curve) O(price)
  return log_end(&l);
}

/* Takes the same types in the same order as ZQ_BlackSwapOption and also yields 9.25, so the name
   at the start of the log line is what separates the two. */
int32_t ZQ_BlackCap(double start_years, double end_years, double cap_rate, double principal,
                    int32_t frequency, double volatility, int32_t cap_flag,
                    SAFEARRAY** zero_curve, double* price) {
  Log l = log_begin("ZQ_BlackCap");
  D(start_years) D(end_years) D(cap_rate) D(principal) I(frequency) D(volatility) I(cap_flag)
  A(zero_curve) O(price)
  return log_end(&l);
}

/* The reversion after the volatility shifts the later arguments by one compared with
   ZQ_BlackBondOption, so the price is 12.25 rather than 11.25. */
int32_t ZQ_VorlexBondOption(double bond_maturity, double coupon_rate, double principal,
                            int32_t frequency, double option_maturity, double strike,
                            double volatility, double reversion, int32_t call_flag,
                            int32_t clean_strike_flag, SAFEARRAY** zero_curve, double* price) {
  Log l = log_begin("ZQ_VorlexBondOption");
  D(bond_maturity) D(coupon_rate) D(principal) I(frequency) D(option_maturity) D(strike)
  D(volatility) D(reversion) I(call_flag) I(clean_strike_flag) A(zero_curve) O(price)
  return log_end(&l);
}

int32_t ZQ_VorlexSwapOption(double option_maturity, double swap_maturity, double fixed_rate,
                            double principal, int32_t frequency, double volatility,
                            double reversion, int32_t receive_fixed_flag, SAFEARRAY** zero_curve,
                            double* price) {
  Log l = log_begin("ZQ_VorlexSwapOption");
  D(option_maturity) D(swap_maturity) D(fixed_rate) D(principal) I(frequency) D(volatility)
  D(reversion) I(receive_fixed_flag) A(zero_curve) O(price)
  return log_end(&l);
}

int32_t ZQ_VorlexCap(double start_years, double end_years, double cap_rate, double principal,
                     int32_t frequency, double volatility, double reversion, int32_t cap_flag,
                     SAFEARRAY** zero_curve, double* price) {
  Log l = log_begin("ZQ_VorlexCap");
  D(start_years) D(end_years) D(cap_rate) D(principal) I(frequency) D(volatility)
  D(reversion) I(cap_flag) A(zero_curve) O(price)
  return log_end(&l);
}

/* Here the curve comes before volatility and reversion, while the ZQ_Black and ZQ_Vorlex exports
   place it last before the price. The price is argument 15 and reads 15.25. */
int32_t ZQ_TreeBondOption(double bond_maturity, double coupon_rate, double principal,
                          int32_t frequency, double option_maturity, double strike,
                          int32_t call_flag, int32_t american_flag, int32_t clean_strike_flag,
                          SAFEARRAY** zero_curve, double volatility, double reversion,
                          int32_t steps, int32_t model, double* price) {
  Log l = log_begin("ZQ_TreeBondOption");
  D(bond_maturity) D(coupon_rate) D(principal) I(frequency) D(option_maturity) D(strike)
  I(call_flag) I(american_flag) I(clean_strike_flag) A(zero_curve) D(volatility) D(reversion)
  I(steps) I(model) O(price)
  return log_end(&l);
}

int32_t ZQ_TreeSwapOption(double option_maturity, double swap_maturity, double fixed_rate,
                          double principal, int32_t frequency, int32_t receive_fixed_flag,
                          SAFEARRAY** zero_curve, double volatility, double reversion,
                          int32_t steps, int32_t model, double* price) {
  Log l = log_begin("ZQ_TreeSwapOption");
  D(option_maturity) D(swap_maturity) D(fixed_rate) D(principal) I(frequency)
  I(receive_fixed_flag) A(zero_curve) D(volatility) D(reversion) I(steps) I(model) O(price)
  return log_end(&l);
}

/* Matches ZQ_TreeSwapOption type for type, and both return 12.25; tell them apart by the logged
   name. */
int32_t ZQ_TreeCap(double cap_start, double cap_maturity, double cap_rate, double principal,
                   int32_t frequency, int32_t cap_flag, SAFEARRAY** zero_curve, double volatility,
                   double reversion, int32_t steps, int32_t model, double* price) {
  Log l = log_begin("ZQ_TreeCap");
  D(cap_start) D(cap_maturity) D(cap_rate) D(principal) I(frequency) I(cap_flag) A(zero_curve)
  D(volatility) D(reversion) I(steps) I(model) O(price)
  return log_end(&l);
}

/* Takes no coupon, principal or frequency, so the curve is already third and delta reads 8.25.
   ZQ_CapTreeRateDelta has a frequency ahead of the curve and gives 9.25. */
int32_t ZQ_BondTreeRateDelta(double bond_maturity, double option_maturity,
                             SAFEARRAY** zero_curve, double volatility, double reversion,
                             int32_t steps, int32_t model, double* delta) {
  Log l = log_begin("ZQ_BondTreeRateDelta");
  D(bond_maturity) D(option_maturity) A(zero_curve) D(volatility) D(reversion) I(steps)
  I(model) O(delta)
  return log_end(&l);
}

int32_t ZQ_CapTreeRateDelta(double cap_start, double cap_maturity, int32_t frequency,
                            SAFEARRAY** zero_curve, double volatility, double reversion,
                            int32_t steps, int32_t model, double* delta) {
  Log l = log_begin("ZQ_CapTreeRateDelta");
  D(cap_start) D(cap_maturity) I(frequency) A(zero_curve) D(volatility) D(reversion) I(steps)
  I(model) O(delta)
  return log_end(&l);
}

/* The tree written: three steps of 1, 3 and 5 nodes; node j of step i has rate
 * 0.01 (i + j + 1), value i + 0.1 j, bond price 90 + j, exercise 1.0 at the top node only;
 * step i's time is 0.5 i and accrued interest 0.01 i; the branch rows are (0.2, 0.6, 0.2). */
int32_t ZQ_TreeBondDisplay(double bond_maturity, double coupon_rate, double principal,
                           int32_t frequency, double option_maturity, double strike,
                           int32_t call_flag, int32_t american_flag, int32_t clean_strike_flag,
                           SAFEARRAY** zero_curve, double volatility, double reversion,
                           int32_t steps, int32_t model, SAFEARRAY** node_grid,
                           SAFEARRAY** step_grid, SAFEARRAY** branch_grid) {
  /* The steps argument is logged but does not size the tree, unlike in ZQ_EquityTreeDisplay; nine
     node rows are written whatever its value. */
  Log l = log_begin("ZQ_TreeBondDisplay");
  D(bond_maturity) D(coupon_rate) D(principal) I(frequency) D(option_maturity) D(strike)
  I(call_flag) I(american_flag) I(clean_strike_flag) A(zero_curve) D(volatility) D(reversion)
  I(steps) I(model) A(node_grid) A(step_grid) A(branch_grid)
  int32_t row = 0;
  /* The row counter runs on across steps, so node j of step i lands in row i * i + j. For i = 2, j
     = 3 that is row 7, with value 2.3, bond price 93, exercise -1 and rate 0.06. */
  for (int32_t i = 0; i < 3; ++i) {
    put(step_grid, i, 0, 0.5 * i);
    put(step_grid, i, 1, 0.01 * i);
    /* The step's node count, 1, 3 or 5, stored as a double like the other cells. A reader needs it
       to cut the flat node grid into steps. */
    put(step_grid, i, 2, 2.0 * i + 1);
    for (int32_t j = 0; j < 2 * i + 1; ++j, ++row) {
      put(node_grid, row, 0, i + 0.1 * j);
      put(node_grid, row, 1, 90.0 + j);
      /* Nodes that are not exercised hold -1 here, not the 0 used by ZQ_EquityTreeDisplay. Step 0
         has a single node, which is also its top, so it gets 1. */
      put(node_grid, row, 2, j == 2 * i ? 1.0 : -1.0);
      put(node_grid, row, 3, 0.01 * (i + j + 1));
    }
  }
  /* The three branch rows are identical and each sums to 1. */
  for (int32_t j = 0; j < 3; ++j) {
    put(branch_grid, j, 0, 0.2);
    put(branch_grid, j, 1, 0.6);
    put(branch_grid, j, 2, 0.2);
  }
  return log_end(&l);
}

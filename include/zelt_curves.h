/*
 * zelt curves: the zero curve bootstrapped from market quotes (deposits, FRAs, par swaps,
 * bonds, zero rates), each quote's repricing error, and the risk of a book per quoted
 * instrument, all on the zelt engine.
 *
 * The curve is the table every zelt rates function takes: continuously compounded zero rates
 * (decimals) at times in years of 365 days, read linearly between points and flat beyond the
 * ends. The bootstrap puts one point (a knot) at each instrument's last payment day and finds
 * the knots' rates in turn, each so that its instrument, priced by the engine off the curve so
 * far, equals its quote:
 *
 *   deposit  simple rate q from today to maturity T:      DF(T) (1 + q tau) = 1
 *   fra      simple rate q from start S to maturity T:    DF(T) (1 + q tau) = DF(S)
 *            (tau: the days between the two, over 365; DF from bond_price2 as the dirty
 *            price of a zero-coupon bond of principal 1)
 *   swap     par fixed rate q, frequency f, start S (0: today; later: forward start) to
 *            maturity T: the engine's swap (ZQ_Swap) is worth 0 to the receiver of fixed
 *   bond     price q per 100 of principal, coupon rate c, frequency f, maturity T, clean
 *            (dirty 0, ZQ_BondPrice) or dirty (dirty 1, ZQ_BondPrice2): bond_price2 gives q
 *   zero     zero rate q at maturity T, taken as the knot's rate
 *
 * Times are in years from the valuation date and fall on days as every zelt rates function
 * puts them: the nearest day, halves up. A knot lies at its instrument's last payment day
 * (the maturity's day), as a time in years (days / 365). Quotes must come in increasing order
 * of that day, one instrument a day.
 *
 * Each knot is solved by a secant search started from the previous knot's rate (a deposit's
 * and a zero's in closed form), falling back on Alefeld, Potra and Shi's Algorithm 748 in
 * [-0.5, 2] when the secant steps leave that range. Each trial is one engine batch; the
 * valuation date is read once per call (options->today 0: the local date). Nothing is kept
 * between calls: building a curve again costs what building it the first time did.
 *
 * No function throws. A call returns ZELT_CURVES_OK, a ZELT_CURVES_* status below, or a
 * negative ZELT_ENGINE_* call error passed on from the engine; the message in `error`
 * (NUL-terminated, truncated to error_capacity, may be NULL) names the row (counted from 0),
 * the instrument, its quote and the likely cause. Warnings (a rate above 1, which is likely
 * a percent number) go to options->on_message with the row, and the call goes on.
 */
#ifndef ZELT_CURVES_H
#define ZELT_CURVES_H

#include <stddef.h>
#include <stdint.h>

#include "zelt_engine.h"

#if defined(_WIN32)
#define ZELT_CURVES_API __declspec(dllexport)
#elif defined(__GNUC__)
#define ZELT_CURVES_API __attribute__((visibility("default")))
#else
#define ZELT_CURVES_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Instruments; the words are the quotes file's `instrument` cells. */
#define ZELT_CURVES_DEPOSIT 1 /* "deposit" */
#define ZELT_CURVES_FRA 2     /* "fra" */
#define ZELT_CURVES_SWAP 3    /* "swap" */
#define ZELT_CURVES_BOND 4    /* "bond" */
#define ZELT_CURVES_ZERO 5    /* "zero" */

/* One quoted instrument. Fields an instrument does not use are not read. A quotes file has
 * one a row, its columns named as the fields (instrument,maturity,quote,frequency,start,
 * coupon,dirty; examples/quotes.csv), an empty cell read as 0. */
typedef struct zelt_curves_quote {
  int32_t instrument; /* ZELT_CURVES_* above */
  double start;       /* fra: years to the start of the period (above 0, before maturity);
                         swap: years to the start of the first period (0 or later) */
  double maturity;    /* years to the last payment, at least half a day */
  double quote;       /* deposit, fra, swap, zero: a rate, decimal (0.0485 for 4.85 %);
                         bond: price per 100 of principal */
  int32_t frequency;  /* swap, bond: payments per year, 1, 2, 4 or 12 */
  double coupon;      /* bond: annual coupon rate, decimal */
  int32_t dirty;      /* bond: 1 the quote is the dirty price, 0 the clean price */
} zelt_curves_quote;

/* The instrument's word ("deposit", ...), or NULL for an unknown code. */
ZELT_CURVES_API const char* zelt_curves_instrument_name(int32_t instrument);
/* The code of an instrument word (ASCII case ignored), or 0 for an unknown word. */
ZELT_CURVES_API int32_t zelt_curves_instrument_code(const char* word);

/* Statuses beside ZELT_CURVES_OK and the engine's call errors. */
/* clang-format off */
#define ZELT_CURVES_OK 0
#define ZELT_CURVES_BAD_QUOTE (-301)     /* a row no instrument can be made of: unknown instrument,
                                            non-finite number, negative or too short a time,
                                            frequency not 1, 2, 4 or 12, a fra start not before
                                            its maturity */
#define ZELT_CURVES_BAD_ORDER (-302)     /* maturities out of order, or two rows on one knot */
#define ZELT_CURVES_UNREACHABLE (-303)   /* no zero rate in [-0.5, 2] at the row's knot matches
                                            its quote; the message gives the reachable range */
#define ZELT_CURVES_NOT_CONVERGED (-304) /* the search stopped with a repricing error above
                                            1e-10 */
#define ZELT_CURVES_PRICING_FAILED (-305)/* the engine gave a row a nonzero status */
#define ZELT_CURVES_BAD_REQUEST (-306)   /* the call's own arguments: NULL arrays, n < 1, ... */
/* clang-format on */

/* A bootstrapped curve and how it came out. */
typedef struct zelt_curves_result {
  int64_t failed_row;  /* the row a failure names, -1 when none (or the call as a whole) */
  double reach_low;    /* ZELT_CURVES_UNREACHABLE: the least and greatest quotes the failed row */
  double reach_high;   /* could have at any zero rate in [-0.5, 2]; NaN otherwise */
  int32_t evaluations; /* engine batches run */
  int32_t iterations;  /* zelt_curves_fit: Levenberg-Marquardt iterations; 0 otherwise */
} zelt_curves_result;

/* Bootstraps the curve from n quotes. Writes the knots to times[k] (years) and rates[k]
 * (continuously compounded, decimal), k = 0..n-1, one per quote in the quotes' order; each
 * quote's repricing error through the engine off the finished curve to residuals[k] (may be
 * NULL), in the quote's own terms: the rate the deposit, fra or zero reprices at less its
 * quote; the swap's value per unit of principal at the quoted fixed rate; the bond's price per
 * 100 less its quote. jacobian (may be NULL; n * n doubles) receives d rate_k / d quote_j at
 * jacobian[k * n + j], zero above the diagonal: by the chain rule through the bootstrap, the
 * knots' sensitivities to each other found from central bumps of the knots in the engine.
 * result may be NULL. On a failure times and rates hold the knots solved before the failed row,
 * and NaN from it on (all NaN when a row fails the checks, which come before any solving). */
ZELT_CURVES_API int32_t zelt_curves_bootstrap(const zelt_curves_quote* quotes, int64_t n,
                                              const zelt_options* options, double* times,
                                              double* rates, double* residuals, double* jacobian,
                                              zelt_curves_result* result, char* error,
                                              size_t error_capacity);

/* The least-squares curve: zero rates at nknots knot times the caller chooses (years,
 * increasing, nknots <= n: fewer knots than quotes, or knots where the quotes' last payments
 * are not), fitted to all n quotes at once. Minimises sum_i (w_i e_i)^2, e_i quote i's repricing
 * error as zelt_curves_bootstrap's residuals give it and w_i = weights[i] (weights NULL: 1 for
 * every quote but bonds, 0.01 for them, a bond's error per unit of principal), by MINPACK's
 * Levenberg-Marquardt (More 1978) as Eigen ships it, the Jacobian from forward bumps of every
 * knot in one batch per function. Writes the fitted rates (nknots) and each quote's residual
 * (n, may be NULL). The quotes need not be in order. A knot no quote depends on is refused
 * (ZELT_CURVES_BAD_REQUEST, naming it). With the quotes' own knots it gives the bootstrap's
 * curve, to the fit's tolerance. */
ZELT_CURVES_API int32_t zelt_curves_fit(const zelt_curves_quote* quotes, int64_t n,
                                        const double* weights, const double* knot_times,
                                        int64_t nknots, const zelt_options* options, double* rates,
                                        double* residuals, zelt_curves_result* result, char* error,
                                        size_t error_capacity);

/* Each quote's repricing error, as zelt_curves_bootstrap's residuals, off any curve of
 * `points` (time in years, zero rate) points: one engine batch per function used (swap,
 * bond_price2). Rows are checked as the bootstrap checks them, but need not be in order. */
ZELT_CURVES_API int32_t zelt_curves_reprice(const zelt_curves_quote* quotes, int64_t n,
                                            const zelt_options* options, const double* times,
                                            const double* rates, int64_t points, double* residuals,
                                            char* error, size_t error_capacity);

/* Simple forward rates off a curve of `points` (time in years, zero rate) points, as the
 * faces draw them: forwards[k] is the simple rate from starts[k] to ends[k] (years, 0 <=
 * start < end) that the engine's discount factors imply, (DF(start) / DF(end) - 1) / tau with
 * tau the days between over 365: what a deposit (start 0) or a fra of that period quotes on the
 * curve. A bad period is ZELT_CURVES_BAD_QUOTE naming it as a row. */
ZELT_CURVES_API int32_t zelt_curves_forward_rates(const double* times, const double* rates,
                                                  int64_t points, const zelt_options* options,
                                                  const double* starts, const double* ends,
                                                  int64_t m, double* forwards, char* error,
                                                  size_t error_capacity);

/* Risk per quoted instrument: for the n rows of `function` (columns and tables as for
 * zelt_engine_price, without a zero_curve table: the curve is the one bootstrapped from the
 * quotes), deltas[i * nquotes + j] is the change of row i's first result when quote j rises
 * by one basis point (1e-4 of a rate; for a bond, 1e-4 of its principal, 0.01 of the price per
 * 100), to first order: the key-rate deltas at the knots (zelt_risk_key_rate_deltas, central
 * 1bp bumps) through the bootstrap's Jacobian. Summed over j they give the row's change under
 * a 1bp rise of every quote. values (may be NULL) receives each row's first result off the
 * bootstrapped curve; statuses (n) each row's first nonzero engine status. A failed
 * bootstrap is reported as zelt_curves_bootstrap reports it. */
ZELT_CURVES_API int32_t zelt_curves_quote_deltas(
    const zelt_curves_quote* quotes, int64_t nquotes, const char* function, int64_t n,
    const zelt_column* columns, int32_t ncolumns, const zelt_table* tables, int32_t ntables,
    const zelt_options* options, double* deltas, double* values, int32_t* statuses,
    zelt_curves_result* result, char* error, size_t error_capacity);

#ifdef __cplusplus
}
#endif

#endif /* ZELT_CURVES_H */

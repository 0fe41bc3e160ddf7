/*
 * zelt engine: every zelt pricing function over batches of rows, as of a valuation date the
 * caller chooses, on several threads.
 *
 * libzelt_engine.so sits beside libzelt.so. It prices through the same pricing functions as
 * the 24 ZQ_ exports, with the valuation date passed as an argument: for any date, a row's
 * results and status are bit for bit those of the export called on that date. The clock is
 * read only when the caller gives no date (then once per call, the machine's local date).
 *
 * The catalog (zelt_engine_catalog_json) describes the functions: for each, its arguments in
 * the order the export declares them, their kinds, units, defaults and domains, its tables,
 * results and, for the two display functions, the grids. Function names are the command
 * line's subcommands with '_' (black_scholes, tree_bond_display, ...).
 *
 * Plain C, no host arrays: numbers are double columns, integers, choices and flags int32
 * columns, tables (x, y) pairs. Nothing is kept between calls; calls from several threads
 * at once do not interact. No function throws or aborts; every failure is a return value.
 */
#ifndef ZELT_ENGINE_H
#define ZELT_ENGINE_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define ZELT_ENGINE_API __declspec(dllexport)
#elif defined(__GNUC__)
#define ZELT_ENGINE_API __attribute__((visibility("default")))
#else
#define ZELT_ENGINE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* "0.2.0" */
ZELT_ENGINE_API const char* zelt_engine_version(void);

/* The catalog as static UTF-8 JSON, valid for the life of the process:
 * {"version": "0.2.0",
 *  "functions": [{
 *    "name": "black_scholes", "export": "ZQ_BlackScholes", "summary": "...",
 *    "uses_today": false,            true for the interest-rate functions
 *    "display": false,               true for equity_tree_display and tree_bond_display
 *    "parameters": ["spot", ..., "dividends", ..., "price", ...],
 *                                    every parameter of the export in its declared order
 *    "arguments": [{                 the scalar inputs, in the export's order
 *       "name": "spot",
 *       "kind": "number" | "integer" | "flag" | "choice",
 *                                    number: double column; integer, flag (0/1) and choice
 *                                    (one of "choices"' codes): int32 column
 *       "unit": "currency" | "years" | "decimal per year" | ... ,
 *       "default": null (required) | value | {"argument": "spot"} (that argument's value) |
 *                  {"table_given": "dividends"} (flag: 1 when that table has points),
 *       "domain": "any" | "positive" | "nonnegative" | "1..100000" | "{1,2,4,12}" | ...,
 *                                    what a user may mean; the library prices any value
 *       "help": "...",
 *       "example": 100,                  a typical value (what the tests price)
 *       "volatility": true,              refused unless above 0 when checks are on
 *       "on": "call", "off": "put", "on_help": "...", "off_help": "...",   flags only
 *       "choices": [{"word": "up-in", "code": 5}, ...]                       choices only
 *     }],
 *    "tables": [{"name": "dividends", "x": "payment time in years", "y": "cash amount",
 *                "required": false, "help": "..."}],
 *                                    a table not given is an empty one (no dividends); a
 *                                    required table (a zero curve) must be given, and with
 *                                    checks on a row whose table has no points is refused
 *    "results": [{"name": "price", "parameter": "price_out", "unit": "...", "help": "..."}],
 *    "grids": [{"name": "node_grid", "rows": "what a row holds", "columns": 3,
 *               "column_names": ["value", "asset", "exercised"], "least_rows": 169,
 *               "help": "..."}]                    display functions only
 *  }],
 *  "cell": {"true": ["1", "true", "yes", "y", "on", "x"], "false": ["0", "false", "no", "n",
 * "off"], "rule": "..."},          the one list of words a flag's cell or field may hold (lower
 *                                    case; matched without regard to case once blanks are
 *                                    trimmed), beside the flag's own on and off words
 *  "names": "...",                   how a header or field name is read: trimmed, lower-cased,
 *                                    a dash read as '_'; then an argument or table name, or:
 *  "aliases": {"call": {"names": ["is_call", "call_flag"], "negated": false},
 *              "put": {"names": ["is_call", "call_flag"], "negated": true},
 *              "curve": {"names": ["zero_curve"], "negated": false}, ...},
 *                                    made from the flags' on and off words and the tables: the
 *                                    alias stands for the one of "names" the row's function
 *                                    takes; negated: the flag is 1 when the cell is false
 *  "measures": [{                    the risk measures of libzelt_risk (zelt_risk.h)
 *    "name": "implied_volatility" | "bond_yield" | "par_rate" | "price" | "delta" | "gamma" |
 *            "vega" | "rho" | "theta" | "dv01" | "key_rate_deltas" | "calibrate",
 *    "summary": "...",
 *    "functions": ["black_scholes", ...],   the functions the measure is taken of
 *    "greek": 3,                     price ... dv01: the slot of zelt_risk_greeks' outputs
 *    "solves": {"black_scholes": "volatility", ...},
 *                                    inversions and the fit: what is solved for, a column the
 *                                    caller leaves out
 *    "quotes_through": {"vorlex_cap": "black_cap"}, "repriced_on": {"vorlex_cap": "tree_cap"},
 *                                    calibrate only: Black's twin that turns volatility quotes
 *                                    into prices, and the tree that reprices the fitted strip
 *    "arguments": [{"name": "price", "kind": "number" | "integer" | "flag" | "choice",
 *                   "unit": ..., "default": null (required) | value, "per_row": true,
 *                   "help": "...", "choices": [...] (choices only)}],
 *                                    beyond the function's own arguments
 *    "results": [{"name": "volatility", "kind": ..., "unit": ..., "per_row": true,
 *                 "help": "..."}]
 *  }]}
 * A measure's "unit" and "default" are one value when they are the same for every function of
 * the measure, else an object by function ({"black_scholes": "decimal per square root of a
 * year", "vorlex_cap": "absolute, decimal per year", ...}). The units are the risk library's:
 * vega per volatility point, rho, DV01 and key-rate deltas per basis point (where the pricing
 * functions' vega and rho are per percentage point), theta per calendar day.
 */
ZELT_ENGINE_API const char* zelt_engine_catalog_json(void);

/* One scalar argument over the rows. */
typedef struct zelt_column {
  const char* name;     /* catalog argument name */
  const double* values; /* number arguments: count values (ints must be NULL) */
  const int32_t* ints;  /* integer, choice and flag arguments: count values (values NULL) */
  int64_t count;        /* 1: the same value for every row; otherwise n */
} zelt_column;

/* One table argument: shared by all rows, or one per row. */
typedef struct zelt_table {
  const char* name;           /* catalog table name: "dividends", "zero_curve" */
  const double* xy;           /* points as (x, y) pairs: xy[2k] = x, xy[2k+1] = y */
  int64_t points;             /* number of points in xy */
  const int64_t* row_offsets; /* NULL: one table for all rows; else n + 1 offsets in points,
                                 non-decreasing, row_offsets[n] <= points: row i uses points
                                 row_offsets[i] .. row_offsets[i+1] - 1 */
} zelt_table;

/* Severity of a message. */
#define ZELT_ENGINE_WARNING 1
#define ZELT_ENGINE_REFUSAL 2

/* A message about one row (row -1: the call as a whole). text names the argument, e.g.
 * "volatility must be above 0 (got -0.2)". The engine serialises the calls; text is valid
 * during the call only. */
typedef void (*zelt_message_fn)(void* context, int64_t row, int32_t severity, const char* text);

typedef struct zelt_options {
  int32_t today;                /* valuation date yyyymmdd (20261225); 0: today's local date,
                                   read once per call */
  const int32_t* today_per_row; /* NULL, or n dates yyyymmdd (0 in a row: the call's date) */
  int32_t threads;              /* 0: all the cores the process may run on (its affinity);
                                   otherwise at most this many threads */
  int32_t checks;               /* 1: refuse values a user almost never means (see below);
                                   0: pass every value to the pricing functions untouched */
  zelt_message_fn on_message;   /* may be NULL */
  void* message_context;
} zelt_options;

/* Fills defaults: today 0, no per-row dates, all cores, checks on, no messages. A NULL
 * options pointer in the calls below means these defaults. */
ZELT_ENGINE_API void zelt_engine_default_options(zelt_options* options);

/* A row's status when the checks refused it: its results are NaN, no price was computed. */
#define ZELT_ENGINE_REFUSED (-100)

/* Call errors (the return value of the calls below; the row statuses are then unset). */
#define ZELT_ENGINE_OK 0
#define ZELT_ENGINE_UNKNOWN_FUNCTION (-1)
#define ZELT_ENGINE_UNKNOWN_ARGUMENT (-2) /* a column or table the function does not take */
#define ZELT_ENGINE_MISSING_ARGUMENT (-3) /* a required argument without a column */
#define ZELT_ENGINE_BAD_COLUMN                                                        \
  (-4)                             /* wrong length, both or neither of values/ints, a \
                                      repeated name, a NULL pointer with count > 0 */
#define ZELT_ENGINE_BAD_TABLE (-5) /* NULL xy with points, bad row_offsets */
#define ZELT_ENGINE_BAD_DATE                              \
  (-6) /* a today that is not a calendar date, or no date \
          given to an interest-rate function while the    \
          clock gives no usable one */
#define ZELT_ENGINE_BAD_CALL                           \
  (-7) /* n < 0, nresults or ngrids not the catalog's, \
          statuses NULL, a display function given to   \
          zelt_engine_price or the reverse */
#define ZELT_ENGINE_NO_MEMORY (-8)

/* The checks (options.checks = 1) refuse a row, with a message naming the argument and the
 * row, when
 *   - a number argument is NaN or infinite, or a table holds a NaN or infinite x or y;
 *   - a volatility argument (volatility, yield_volatility) is not above 0;
 *   - a required table (a zero curve) has no points;
 * and warn, pricing the row, when a zero-curve rate is above 1 ("rates are decimals: did you
 * mean 0.05?"). */

/* Prices `function` over n rows. Arguments the caller does not give take the catalog's
 * default; a required one missing is a call error. Each row's table is built from its points
 * in the order given, as the export reads the rows of a host array. results[k] receives the k-th
 * catalog result for every row (NULL: not wanted); nresults must equal the catalog's result count.
 * statuses[i] is row i's status: the export's own status for that row (0, or a negative
 * ZQ_STATUS_* value), or ZELT_ENGINE_REFUSED. Results of a failed row are what the export
 * writes on that failure (0.0 for the interest-rate functions) and NaN where the export
 * would leave its result untouched. Returns ZELT_ENGINE_OK or a negative call error, with a
 * message naming it in error (NUL-terminated, truncated to error_capacity; error may be
 * NULL). */
ZELT_ENGINE_API int32_t zelt_engine_price(const char* function, int64_t n,
                                          const zelt_column* columns, int32_t ncolumns,
                                          const zelt_table* tables, int32_t ntables,
                                          const zelt_options* options, double* const* results,
                                          int32_t nresults, int32_t* statuses, char* error,
                                          size_t error_capacity);

/* The n rows priced once under each of nsets sets of tables (curve scenarios, say), as nsets
 * calls of zelt_engine_price would price them: set k's tables are tables[k * ntables] ..
 * tables[k * ntables + ntables - 1]; its results are results[r][k * n + i] and its statuses
 * statuses[k * n + i]; a message about its row i names row k * n + i (a message for every row
 * of a set, row -1). A today of 0 reads the clock once for every set. A call error names the
 * set it was met in; the sets before it are priced. */
ZELT_ENGINE_API int32_t zelt_engine_price_sets(const char* function, int64_t n,
                                               const zelt_column* columns, int32_t ncolumns,
                                               const zelt_table* tables, int32_t ntables,
                                               int32_t nsets, const zelt_options* options,
                                               double* const* results, int32_t nresults,
                                               int32_t* statuses, char* error,
                                               size_t error_capacity);

/* Display functions (equity_tree_display, tree_bond_display), one row: the columns must have
 * count 1. zelt_engine_display_shape gives, in catalog order, the rows and columns of each
 * grid that holds the whole tree of these arguments (the export's least sizes when the tree
 * is smaller); ngrids must equal the catalog's grid count. */
ZELT_ENGINE_API int32_t zelt_engine_display_shape(const char* function, const zelt_column* columns,
                                                  int32_t ncolumns, int64_t* rows, int64_t* cols,
                                                  int32_t ngrids, char* error,
                                                  size_t error_capacity);

typedef struct zelt_grid {
  const char* name; /* catalog grid name */
  double* cells;    /* rows x cols doubles, row-major; cells the export would leave alone
                       keep what the caller put there */
  int64_t rows;
  int64_t cols;
} zelt_grid;

/* Fills the grids as the display export fills grids of these shapes; *status is the
 * export's status (or ZELT_ENGINE_REFUSED). Same return values as zelt_engine_price. */
ZELT_ENGINE_API int32_t zelt_engine_display(const char* function, const zelt_column* columns,
                                            int32_t ncolumns, const zelt_table* tables,
                                            int32_t ntables, const zelt_options* options,
                                            zelt_grid* grids, int32_t ngrids, int32_t* status,
                                            char* error, size_t error_capacity);

#ifdef __cplusplus
}
#endif

#endif /* ZELT_ENGINE_H */

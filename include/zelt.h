/*
 * zelt: derivatives-pricing functions for a host application.
 *
 * Every export takes its market data and contract terms as arguments, prices one
 * instrument, writes its results through the pointers given and returns a status
 * (0 on success, a negative ZQ_STATUS_* value otherwise). Nothing is kept between
 * calls, so calls from several threads at once do not interact.
 *
 * Units: rates and yields are decimals (0.05 for 5 %), continuously compounded
 * unless stated; times are in years of 365 days; theta is per calendar day; vega
 * and rho are per percentage point. A flag is set only when it equals 1 (the cap
 * flag of ZQ_TreeCap is the exception: 0 is a floor, anything else a cap).
 *
 * Tables and display grids are two-dimensional host arrays of doubles (VT_R8; on Windows
 * the platform's SAFEARRAY, elsewhere the stand-in of safearray.h), passed by reference: a
 * SAFEARRAY** that is null, or points to NULL, means "no array". An array of any other
 * element type is refused: -2 for an input table, -8 for a display grid, before any cell
 * is read or written. Input tables hold one point per row, x in column 0 and y in
 * column 1; the second dimension must be indexed from 0.
 *
 * The interest-rate exports price as of the machine's local date: every time in
 * years becomes a day counted from today. A clock with no usable local date (the
 * conversion fails, or the year is outside 1..9999) gives ZQ_STATUS_DOMAIN.
 *
 * A price that comes out NaN or infinite is not returned as a success: the status is
 * ZQ_STATUS_DOMAIN with the results as the export leaves them on failure (0.0 for the
 * interest-rate exports, untouched for ZQ_BlackScholes, ZQ_binary_compute and
 * ZQ_TreeEquityOpt, the price itself for the other five closed forms). A finite price
 * whose Greeks carry NaN is a success. A table row or schedule that cannot be allocated
 * gives ZQ_STATUS_BOUNDS (-1).
 */
#ifndef ZELT_H
#define ZELT_H

#include <stdint.h>

#if defined(_WIN32)
/* On Windows the arrays are the platform's own OLE Automation arrays (oleaut32); windows.h
   first, as oleauto.h relies on the types and macros it declares. */
/* clang-format off */
#include <windows.h>
#include <oleauto.h>
/* clang-format on */
#else
#include "safearray.h"
#endif

#if defined(_WIN32) && !defined(_WIN64)
#define ZQ_CALL __stdcall
#else
#define ZQ_CALL
#endif

#if defined(_WIN32) && defined(ZELT_BUILDING_DLL)
#define ZQ_API __declspec(dllexport)
#elif defined(_WIN32)
#define ZQ_API __declspec(dllimport)
#elif defined(__GNUC__)
#define ZQ_API __attribute__((visibility("default")))
#else
#define ZQ_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Statuses: the library's whole error vocabulary. */
enum {
  ZQ_STATUS_OK = 0,      /* success */
  ZQ_STATUS_BOUNDS = -1, /* an input array's bounds cannot be read; the short-rate tree cannot be
                            built; memory ran short */
  ZQ_STATUS_ELEMENT =
      -2, /* an input array element cannot be read; the swap schedule cannot be built */
  ZQ_STATUS_CAP_SCHEDULE = -3,   /* the cap schedule cannot be built */
  ZQ_STATUS_NO_ARRAY = -4,       /* no array was given for an input or a display grid */
  ZQ_STATUS_NOT_2D = -5,         /* an input array or display grid is not two-dimensional */
  ZQ_STATUS_GRID_BOUNDS = -6,    /* a display grid's bounds cannot be read */
  ZQ_STATUS_GRID_TOO_SMALL = -7, /* a display grid has fewer rows than required */
  ZQ_STATUS_GRID_WRITE = -8,     /* a display grid cell cannot be written */
  ZQ_STATUS_DOMAIN = -9 /* an argument is outside the domain this function prices; the price is not
                           finite; the clock has no usable date */
};

/* One-line meaning of a status, for a host's messages (inline: not an export). */
static inline const char* zq_status_message(int32_t status) {
  switch (status) {
    case ZQ_STATUS_OK: return "success";
    case ZQ_STATUS_BOUNDS:
      return "an input array's bounds cannot be read, or the short-rate tree cannot be built";
    case ZQ_STATUS_ELEMENT:
      return "an input array element cannot be read, or the swap schedule cannot be built";
    case ZQ_STATUS_CAP_SCHEDULE: return "the cap schedule cannot be built";
    case ZQ_STATUS_NO_ARRAY: return "no array was given for an input or a display grid";
    case ZQ_STATUS_NOT_2D: return "an input array or display grid is not two-dimensional";
    case ZQ_STATUS_GRID_BOUNDS: return "a display grid's bounds cannot be read";
    case ZQ_STATUS_GRID_TOO_SMALL: return "a display grid has fewer rows than required";
    case ZQ_STATUS_GRID_WRITE: return "a display grid cell cannot be written";
    case ZQ_STATUS_DOMAIN: return "an argument is outside the domain this function prices";
    default: return "unknown status";
  }
}

/* ---- Black-Scholes and closed-form exotics ---------------------------------------------- */

/* European call or put with Greeks; a dividend schedule (time in years, cash amount) with a
 * positive present value replaces the yield. */
ZQ_API int32_t ZQ_CALL ZQ_BlackScholes(double spot, double strike, double rate, double maturity,
                                       double dividend_yield, SAFEARRAY** dividends,
                                       double volatility, int32_t is_call, double* price_out,
                                       double* delta_out, double* gamma_out, double* vega_out,
                                       double* theta_out, double* rho_out);

/* Single barrier, no rebate. barrier_type: 5 up-and-in, 6 up-and-out, 7 down-and-in,
 * 8 down-and-out; any other value returns ZQ_STATUS_DOMAIN with a NaN price. */
ZQ_API int32_t ZQ_CALL ZQ_barrier_compute(double spot, double strike, double rate, double maturity,
                                          double dividend_yield, double barrier, double volatility,
                                          int32_t barrier_type, int32_t is_call, double* price_out);

/* Option on an option. underlying_kind: 12 the underlying is a call, anything else a put. */
ZQ_API int32_t ZQ_CALL ZQ_compound_compute(double spot, double compound_strike,
                                           double underlying_strike, double rate,
                                           double dividend_yield, double volatility,
                                           double compound_maturity, double underlying_maturity,
                                           int32_t underlying_kind, int32_t is_call,
                                           double* price_out);

/* Floating-strike lookback. */
ZQ_API int32_t ZQ_CALL ZQ_lookback_compute(double spot, double rate, double dividend_yield,
                                           double volatility, double maturity,
                                           double maximum_so_far, double minimum_so_far,
                                           int32_t is_call, double* price_out);

/* Arithmetic average-price option (moment-matched lognormal). */
ZQ_API int32_t ZQ_CALL ZQ_avgopt_compute(double spot, double strike, double rate,
                                         double dividend_yield, double volatility, double maturity,
                                         double average_so_far, double elapsed_time,
                                         int32_t is_call, double* price_out);

/* Simple chooser: call or put chosen at choice_time. */
ZQ_API int32_t ZQ_CALL ZQ_chooser_compute(double spot, double strike, double rate,
                                          double dividend_yield, double volatility, double maturity,
                                          double choice_time, double* price_out);

/* Binary option. binary_kind: 9 cash-or-nothing, anything else asset-or-nothing. */
ZQ_API int32_t ZQ_CALL ZQ_binary_compute(double spot, double strike, double rate,
                                         double dividend_yield, SAFEARRAY** dividends,
                                         double volatility, double maturity, double cash_amount,
                                         int32_t binary_kind, int32_t is_call, double* price_out);

/* ---- Equity trees ---------------------------------------------------------------------- */

/* European or American option on a Cox-Ross-Rubinstein binomial tree of `steps` steps, with
 * delta, gamma and theta (per calendar day) read off its first two steps. Early exercise
 * (american_flag = 1) is allowed from exercise_start on; with dividends_flag = 1 the cash
 * dividends of the schedule follow the escrowed-dividend model. The dividend array must be
 * readable even when it is not used (its reader status is returned, -4 included). steps
 * outside 2..100000 or a null result pointer: ZQ_STATUS_DOMAIN; memory short: -1. On any
 * failure the results are untouched. */
ZQ_API int32_t ZQ_CALL ZQ_TreeEquityOpt(double spot, double strike, double rate,
                                        double exercise_start, double maturity,
                                        double dividend_yield, SAFEARRAY** dividends,
                                        double volatility, int32_t steps, int32_t american_flag,
                                        int32_t is_call, int32_t dividends_flag, double* price_out,
                                        double* delta_out, double* gamma_out, double* theta_out);

/* The same tree copied into three caller grids, written from index 0: node_grid (at least
 * 169 rows) row k(k+1)/2 + n gets node (k, n)'s value, asset price and exercise mark (1.0 or
 * 0.0) in columns 0-2; time_grid (at least 13 rows) row k + 2 gets the time of step k;
 * parameter_grid (at least 7 rows) rows 0-5 get dt, discount, growth, p, u, d. Statuses, in
 * the order checked: the dividend reader's; ZQ_STATUS_DOMAIN for steps outside 1..100000;
 * -4/-5 node or time grid missing or not two-dimensional; -6 a grid's bounds unreadable;
 * -7 a grid too small; -1 memory short; ZQ_STATUS_DOMAIN for a price (the root's value)
 * that is not finite, no cell written; -8 a cell write failed (cells written before it
 * stay written, as when the tree has more nodes than the grids hold). */
ZQ_API int32_t ZQ_CALL ZQ_EquityTreeDisplay(double spot, double strike, double rate,
                                            double exercise_start, double maturity,
                                            double dividend_yield, SAFEARRAY** dividends,
                                            double volatility, int32_t steps, int32_t american_flag,
                                            int32_t is_call, int32_t dividends_flag,
                                            SAFEARRAY** node_grid, SAFEARRAY** time_grid,
                                            SAFEARRAY** parameter_grid);

/* ---- Bonds and swaps off a zero curve (time in years, zero rate) ------------------------ */
/* The bond-based exports (the two bond prices, ZQ_BlackBondOption, ZQ_VorlexBondOption,
 * ZQ_VorlexSwapOption, ZQ_TreeBondOption, ZQ_TreeBondDisplay) accept frequencies 1, 2, 4
 * and 12; any other is ZQ_STATUS_DOMAIN with price 0.0. */

ZQ_API int32_t ZQ_CALL ZQ_BondPrice(double bond_maturity, double coupon_rate, double principal,
                                    int32_t frequency, SAFEARRAY** zero_curve, double* price);

ZQ_API int32_t ZQ_CALL ZQ_BondPrice2(double bond_maturity, double coupon_rate, double principal,
                                     int32_t frequency, int32_t dirty_price_flag,
                                     SAFEARRAY** zero_curve, double* price);

ZQ_API int32_t ZQ_CALL ZQ_Swap(double swap_start, double swap_maturity, double fixed_rate,
                               double principal, int32_t frequency, SAFEARRAY** zero_curve,
                               double* value);

/* ---- Black's model ---------------------------------------------------------------------- */

ZQ_API int32_t ZQ_CALL ZQ_BlackBondOption(double bond_maturity, double coupon_rate,
                                          double principal, int32_t frequency,
                                          double option_maturity, double strike,
                                          double yield_volatility, int32_t call_flag,
                                          int32_t clean_strike_flag, SAFEARRAY** zero_curve,
                                          double* price);

ZQ_API int32_t ZQ_CALL ZQ_BlackSwapOption(double option_maturity, double swap_maturity,
                                          double fixed_rate, double principal, int32_t frequency,
                                          double volatility, int32_t receive_fixed_flag,
                                          SAFEARRAY** zero_curve, double* price);

ZQ_API int32_t ZQ_CALL ZQ_BlackCap(double start_years, double end_years, double cap_rate,
                                   double principal, int32_t frequency, double volatility,
                                   int32_t cap_flag, SAFEARRAY** zero_curve, double* price);

/* ---- Vorlex model in closed form -------------------------------------------------------- */

ZQ_API int32_t ZQ_CALL ZQ_VorlexBondOption(double bond_maturity, double coupon_rate,
                                           double principal, int32_t frequency,
                                           double option_maturity, double strike, double volatility,
                                           double reversion, int32_t call_flag,
                                           int32_t clean_strike_flag, SAFEARRAY** zero_curve,
                                           double* price);

ZQ_API int32_t ZQ_CALL ZQ_VorlexSwapOption(double option_maturity, double swap_maturity,
                                           double fixed_rate, double principal, int32_t frequency,
                                           double volatility, double reversion,
                                           int32_t receive_fixed_flag, SAFEARRAY** zero_curve,
                                           double* price);

ZQ_API int32_t ZQ_CALL ZQ_VorlexCap(double start_years, double end_years, double cap_rate,
                                    double principal, int32_t frequency, double volatility,
                                    double reversion, int32_t cap_flag, SAFEARRAY** zero_curve,
                                    double* price);

/* ---- Trinomial short-rate tree. model: 0 normal, 1 lognormal, 2 table, other identity ---- */
/* ZQ_TreeBondOption, ZQ_TreeSwapOption, ZQ_TreeCap and ZQ_TreeBondDisplay return
 * ZQ_STATUS_DOMAIN with price 0.0 (no grid cell written) for a finite reversion below 0,
 * once the tree itself is built: its node curves stop repricing the zero curve as the
 * reversion falls below 0. The two rate deltas take any reversion. */

ZQ_API int32_t ZQ_CALL ZQ_TreeBondOption(double bond_maturity, double coupon_rate, double principal,
                                         int32_t frequency, double option_maturity, double strike,
                                         int32_t call_flag, int32_t american_flag,
                                         int32_t clean_strike_flag, SAFEARRAY** zero_curve,
                                         double volatility, double reversion, int32_t steps,
                                         int32_t model, double* price);

ZQ_API int32_t ZQ_CALL ZQ_TreeSwapOption(double option_maturity, double swap_maturity,
                                         double fixed_rate, double principal, int32_t frequency,
                                         int32_t receive_fixed_flag, SAFEARRAY** zero_curve,
                                         double volatility, double reversion, int32_t steps,
                                         int32_t model, double* price);

ZQ_API int32_t ZQ_CALL ZQ_TreeCap(double cap_start, double cap_maturity, double cap_rate,
                                  double principal, int32_t frequency, int32_t cap_flag,
                                  SAFEARRAY** zero_curve, double volatility, double reversion,
                                  int32_t steps, int32_t model, double* price);

ZQ_API int32_t ZQ_CALL ZQ_BondTreeRateDelta(double bond_maturity, double option_maturity,
                                            SAFEARRAY** zero_curve, double volatility,
                                            double reversion, int32_t steps, int32_t model,
                                            double* delta);

ZQ_API int32_t ZQ_CALL ZQ_CapTreeRateDelta(double cap_start, double cap_maturity, int32_t frequency,
                                           SAFEARRAY** zero_curve, double volatility,
                                           double reversion, int32_t steps, int32_t model,
                                           double* delta);

ZQ_API int32_t ZQ_CALL ZQ_TreeBondDisplay(double bond_maturity, double coupon_rate,
                                          double principal, int32_t frequency,
                                          double option_maturity, double strike, int32_t call_flag,
                                          int32_t american_flag, int32_t clean_strike_flag,
                                          SAFEARRAY** zero_curve, double volatility,
                                          double reversion, int32_t steps, int32_t model,
                                          SAFEARRAY** node_grid, SAFEARRAY** step_grid,
                                          SAFEARRAY** branch_grid);

#ifdef __cplusplus
}
#endif

#endif /* ZELT_H */

/*
 * zelt risk: implied volatilities, yields and par rates, sensitivities by bump and reprice,
 * and the fit of the Vorlex model to market prices, all on the zelt engine.
 *
 * libzelt_risk.so sits on libzelt_engine.so: every price it looks at is an engine batch of the
 * caller's function, columns and tables (zelt_engine.h), so a measure is as of the valuation
 * date in the options, prices exactly as the engine prices, and runs on the engine's threads.
 * One repricing of the rows is one batch: a bump is a batch, and an implied-volatility search
 * prices the next trial volatility of every unfinished row in one batch per round.
 *
 * When options->today is 0 the local date is read once per call, so every batch of a call
 * prices as of the same day. No function throws; failures are return values (a negative
 * ZELT_ENGINE_* call error, the message in `error`) and per-row statuses.
 */
#ifndef ZELT_RISK_H
#define ZELT_RISK_H

#include <stddef.h>
#include <stdint.h>

#include "zelt_engine.h"

#if defined(_WIN32)
#define ZELT_RISK_API __declspec(dllexport)
#elif defined(__GNUC__)
#define ZELT_RISK_API __attribute__((visibility("default")))
#else
#define ZELT_RISK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Row statuses of the searches, beside the engine's own (0, a ZQ_STATUS_*, ZELT_ENGINE_REFUSED,
 * which a row gets when pricing it failed at the bracket's ends). */
/* clang-format off */
#define ZELT_RISK_BELOW_RANGE (-201)   /* the target is below every value reachable in the bracket */
#define ZELT_RISK_ABOVE_RANGE (-202)   /* the target is above every value reachable in the bracket */
#define ZELT_RISK_NOT_CONVERGED (-203) /* the evaluation bound was reached; the best point is given */
#define ZELT_RISK_PRICING_FAILED (-204)/* a trial point inside the bracket did not price */
#define ZELT_RISK_NOT_APPLICABLE (-205)/* call error: a measure the function has no argument for */
#define ZELT_RISK_UNDETERMINED (-207)  /* the price fixes the volatility only to an interval wider
                                          than the tolerance; the interval is given, no point */
/* clang-format on */

/* Call error beside the engine's: the arguments of the risk call itself (a bracket, a tolerance,
 * a measure) make no sense; the message names it. */
#define ZELT_RISK_BAD_REQUEST (-206)

/* ---- Implied volatility ------------------------------------------------------------------
 * The volatility (for black_bond_option the yield volatility) at which `function` prices each
 * row at prices[i]. Every function that takes a volatility and returns a price: black_scholes,
 * barrier, compound, lookback, average_price, chooser, binary, equity_tree, the black_, vorlex_
 * and tree_ bond option, swap option and cap functions. The columns must not include the
 * volatility.
 *
 * black_scholes (with a yield, or cash dividends through their present value) is solved first
 * as Black's formula: a first guess from the exact Black formula (Jaeckel, "Let's Be Rational",
 * Wilmott 2015: normalised variables, a guess per region, Householder steps), then Newton and
 * secant steps on zelt's own price, one batch per round. A row is answered when zelt's price at
 * the volatility is the target within the price's rounding (4 ulps of the larger of the
 * formula's two terms), or when the next step would move the volatility by at most 16 ulps;
 * typically 3 or 4 prices a row. Rows it cannot start (a target outside Black's range) or
 * settle within 10 rounds go to the search below. For the rows it answers, price_low /
 * price_high are the range Black's formula spans from volatility 0 to infinity (the intrinsic
 * value S e^(-qT) - K e^(-rT) or its put, 0 at least, to S e^(-qT) or K e^(-rT)).
 *
 * Every other function, and those rows: Alefeld, Potra and Shi's Algorithm 748 (as Boost.Math
 * implements it) on price(sigma) - target in [volatility_low, volatility_high] (0, 0: 1e-4 and
 * 5; for the vorlex_ and tree_ functions, whose volatility is the short rate's, absolute, 1e-5
 * and 0.5), stopping when the bracket is narrower than tolerance + 4 eps sigma, when a trial
 * volatility reprices the target to 1e-12 relative, or after max_evaluations prices inside the
 * bracket (0: 100). The ends are priced first, in one batch.
 *
 * The tolerance, in volatility (decimal per year): 0 < tolerance <= 1e-3, or 0 for the default
 * 1e-10; anything else (1e300, a negative number, NaN) is the call error ZELT_RISK_BAD_REQUEST
 * naming it.
 *
 * A volatility the price cannot fix: where the price changes by less than its own rounding over
 * a span of volatilities wider than the tolerance either side of the root (with the default
 * tolerance: wider than 1e-7, a hundred-thousandth of a point), the row is
 * ZELT_RISK_UNDETERMINED: volatility NaN, bracket_low / bracket_high the span (from the slope at
 * the root, or found by bisection where the price is flat), and a message. Deep in the money
 * near expiry the time value is below the price's rounding; no point of the span is an answer.
 *
 * Prices that fall and rise again with volatility: barrier, compound and binary prices need not
 * be monotone in volatility (a knock-out loses value when volatility carries the spot to the
 * barrier; a binary's value falls with volatility once in the money). For these the bracket is
 * first cut at 16 volatilities spaced evenly in log between its ends (one batch); the root
 * returned is the one in the lowest sub-bracket where the price crosses the target, and
 * bracket_low / bracket_high give that sub-bracket. A target no sub-bracket reaches is
 * ZELT_RISK_BELOW_RANGE or ZELT_RISK_ABOVE_RANGE with the least and greatest prices seen.
 *
 * Outputs, n each, any but volatility and statuses may be NULL: volatility (NaN on a failed
 * row), statuses, price_low / price_high (the range of prices reachable in the bracket:
 * the prices at its ends, or the least and greatest on the grid), bracket_low / bracket_high
 * (the volatilities the root was searched between: the whole bracket, or the grid's
 * sub-bracket), evaluations (prices computed for the row,
 * including the bracket's ends). Each failed row is also reported through options->on_message,
 * with the attainable range. */
ZELT_RISK_API int32_t zelt_risk_implied_volatility(
    const char* function, int64_t n, const zelt_column* columns, int32_t ncolumns,
    const zelt_table* tables, int32_t ntables, const zelt_options* options, const double* prices,
    double volatility_low, double volatility_high, double tolerance, int32_t max_evaluations,
    double* volatility, int32_t* statuses, double* price_low, double* price_high,
    double* bracket_low, double* bracket_high, int32_t* evaluations, char* error,
    size_t error_capacity);

/* ---- Yields and par rates -----------------------------------------------------------------
 * The yield of a bond: the rate y of a flat, continuously compounded zero curve (one point,
 * (0, y)) at which bond_price (clean) or bond_price2 (clean or dirty by dirty_price_flag)
 * prices each row at prices[i], with the bonds' own schedule and accrual conventions. Searched
 * in [-0.5, 2] by the same Algorithm 748 to 1e-12; the columns must not include a zero curve
 * table. Statuses as for implied volatility. */
ZELT_RISK_API int32_t zelt_risk_bond_yield(const char* function, int64_t n,
                                           const zelt_column* columns, int32_t ncolumns,
                                           const zelt_options* options, const double* prices,
                                           double* yields, int32_t* statuses, char* error,
                                           size_t error_capacity);

/* The par coupon rate of a bond (bond_price: the coupon rate whose clean price is the principal)
 * and the par fixed rate of a swap (swap: the fixed rate at which the swap is worth 0), from the
 * caller's curve. Both prices are affine in the rate, so each is solved from two batches
 * (rates 0 and 1) and checked by a third; the columns must not include coupon_rate / fixed_rate. */
ZELT_RISK_API int32_t zelt_risk_par_rate(const char* function, int64_t n,
                                         const zelt_column* columns, int32_t ncolumns,
                                         const zelt_table* tables, int32_t ntables,
                                         const zelt_options* options, double* rates,
                                         int32_t* statuses, char* error, size_t error_capacity);

/* ---- Sensitivities by bump and reprice ----------------------------------------------------
 * Measures, as indices into `outputs` (an array of ZELT_RISK_MEASURES pointers to n doubles,
 * NULL for a measure not wanted). Central differences, one batch per bumped side:
 *   PRICE  the function's first result, unbumped
 *   DELTA  (P(S+h) - P(S-h)) / 2h, h = 1e-3 S                        (functions with a spot)
 *   GAMMA  (P(S+h) - 2P(S) + P(S-h)) / h^2, same h
 *   VEGA   (P(s+k) - P(s-k)) / 2k / 100, k = min(1e-4, s/2): per volatility point
 *   RHO    (P(r+1bp) - P(r-1bp)) / 2: per basis point of the rate    (functions with a rate)
 *   THETA  P(one calendar day later) - P: the valuation date moves on one day, the
 *          contract's dates stay put (every time in years shortens by 1/365, the time already
 *          elapsed of an average lengthens by it), the market data are unchanged (the curve,
 *          given in years from the valuation date, rolls with it): the carry
 *   DV01   (P(curve - 1bp) - P(curve + 1bp)) / 2: a parallel shift of every zero rate of the
 *          curve by one basis point; positive when the value falls as rates rise
 * A measure the function has no argument for (a bond's delta) is the call error
 * ZELT_RISK_NOT_APPLICABLE. statuses[i]: the first nonzero engine status of row i among the
 * batches. */
#define ZELT_RISK_PRICE 0
#define ZELT_RISK_DELTA 1
#define ZELT_RISK_GAMMA 2
#define ZELT_RISK_VEGA 3
#define ZELT_RISK_RHO 4
#define ZELT_RISK_THETA 5
#define ZELT_RISK_DV01 6
#define ZELT_RISK_MEASURES 7

/* The measure's name ("price", "delta", ...), or NULL. */
ZELT_RISK_API const char* zelt_risk_measure_name(int32_t measure);

/* 1 when `function` has an argument for `measure`, 0 when not, -1 for an unknown function. */
ZELT_RISK_API int32_t zelt_risk_measure_applies(const char* function, int32_t measure);

ZELT_RISK_API int32_t zelt_risk_greeks(const char* function, int64_t n, const zelt_column* columns,
                                       int32_t ncolumns, const zelt_table* tables, int32_t ntables,
                                       const zelt_options* options, double* const* outputs,
                                       int32_t* statuses, char* error, size_t error_capacity);

/* Key-rate deltas: the DV01 of the shared zero curve (the zero_curve table, without
 * row_offsets) split by curve point, into deltas[i * points + k]. With S_k the shift of points
 * 0..k by one basis point, D(S) = (P(y - S) - P(y + S)) / 2 and KRD_k = D(S_k) - D(S_(k-1)):
 * point k bumped by 1bp on top of the points before it. The even-order terms cancel, so KRD_k
 * equals the central bump of point k alone up to third-order terms in the bump, and the deltas
 * telescope to D(all points) = the DV01 exactly, but for rounding. The curve is linear between
 * points and flat beyond its ends, so a point that no rate the instrument reads depends on has
 * a key-rate delta of exactly 0. 2 * points batches. */
ZELT_RISK_API int32_t zelt_risk_key_rate_deltas(const char* function, int64_t n,
                                                const zelt_column* columns, int32_t ncolumns,
                                                const zelt_table* tables, int32_t ntables,
                                                const zelt_options* options, double* deltas,
                                                int32_t* statuses, char* error,
                                                size_t error_capacity);

/* ---- Calibration of the Vorlex model ------------------------------------------------------
 * Fits the Vorlex volatility (and, with fit_reversion, the reversion) to a strip of n
 * instruments of `function` (vorlex_cap or vorlex_swap_option, one row each; the columns
 * without volatility and reversion) by least squares on the prices: quotes are prices
 * (quote_kind 0) or Black volatilities (quote_kind 1, turned into prices by black_cap /
 * black_swap_option on the same rows). Minimises sum_i (w_i (model_i - market_i))^2 with
 * w_i = 1 / max(market_i, 1e-12 principal) relative weights, by MINPACK's Levenberg-Marquardt
 * (More 1978) as Eigen ships it, with a forward-difference Jacobian: one batch per residual
 * evaluation. Parameters are fitted as logarithms, so they stay positive.
 * Then prices every instrument on the trinomial short-rate tree (tree_cap /
 * tree_swap_option, normal model, tree_steps steps) with the fitted parameters.
 * Quotes the model cannot fit are refused before the fit, as ZELT_RISK_BAD_REQUEST with the
 * rows marked: a quote that is not a finite price ZELT_ENGINE_REFUSED (or Black's status);
 * one below the instrument's price at volatility 1e-9 (its intrinsic value against the
 * forward: a negative price among others) ZELT_RISK_BELOW_RANGE; one above its price at
 * volatility 1e8 (the limit as the volatility grows, the strike bonds' value)
 * ZELT_RISK_ABOVE_RANGE. Both ends are priced at start_reversion; the range is the same for
 * every reversion. Quotes each within reach may still not be fitted together: the fit then
 * ends with status 0 and says how far it is in rms_relative_error. */
typedef struct zelt_risk_fit {
  double volatility;         /* fitted (or the start value, if the fit failed) */
  double reversion;          /* fitted, or the fixed reversion */
  int32_t iterations;        /* Levenberg-Marquardt iterations */
  int32_t evaluations;       /* residual evaluations (engine batches), Jacobian columns included */
  int32_t solver_status;     /* Eigen's LevenbergMarquardtSpace::Status */
  double rms_relative_error; /* sqrt(mean of ((model - market) / market)^2) at the fit */
} zelt_risk_fit;

ZELT_RISK_API int32_t zelt_risk_calibrate(
    const char* function, int64_t n, const zelt_column* columns, int32_t ncolumns,
    const zelt_table* tables, int32_t ntables, const zelt_options* options, const double* quotes,
    int32_t quote_kind, double start_volatility, double start_reversion, int32_t fit_reversion,
    int32_t tree_steps, zelt_risk_fit* fit, double* market_prices, double* model_prices,
    double* tree_prices, int32_t* statuses, char* error, size_t error_capacity);

#ifdef __cplusplus
}
#endif

#endif /* ZELT_RISK_H */

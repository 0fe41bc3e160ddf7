// The 24 functions after their inputs are read: the one place that turns read tables, plain
// values and today's date into written results and a status. Each export reads the host's
// arrays (and the clock) and calls its function here; the engine builds the same tables from
// plain arrays, takes the date as an argument and calls the same function, so a row priced
// by the engine is bit for bit the export's call on that date.
//
// Every result pointer must be valid (the exports refuse a null one before reading anything).
// Tables are as the reader left them; zero curves are converted in place, so each call needs
// its own copy. What each function writes on a failure is the export's behaviour: the
// equity functions leave their results untouched, the interest-rate functions write 0.0.
#pragma once

#include <cstdint>

#include "frame/normal.h"
#include "frame/point_list.h"
#include "safearray.h"

namespace zelt {

// ---- Black-Scholes and closed-form exotics (no date) -----------------------------------------
int32_t call_black_scholes(double spot, double strike, double rate, double maturity,
                           double dividend_yield, const PointList& dividends, double volatility,
                           int32_t is_call, double* price, double* delta, double* gamma,
                           double* vega, double* theta, double* rho,
                           const NormalDistribution& normal = kLibraryNormal) noexcept;
// Rate, maturity and dividend yield come in the order of call_black_scholes, but most closed forms
// below put the yield before the maturity. All are doubles, so an argument list carried over from
// one to the other compiles and prices the wrong contract.
int32_t call_barrier(double spot, double strike, double rate, double maturity,
                     double dividend_yield, double barrier, double volatility, int32_t barrier_type,
                     int32_t is_call, double* price,
                     const NormalDistribution& normal = kLibraryNormal) noexcept;
// The two strikes stand together and the two maturities follow the volatility, with the compound's
// own value first in both pairs. underlying_kind and is_call are both int32_t, so the compiler
// accepts them swapped.
int32_t call_compound(double spot, double compound_strike, double underlying_strike, double rate,
                      double dividend_yield, double volatility, double compound_maturity,
                      double underlying_maturity, int32_t underlying_kind, int32_t is_call,
                      double* price, const NormalDistribution& normal = kLibraryNormal) noexcept;
// Both extremes are passed whatever is_call says, maximum first: with a spot of 100 that has
// ranged from 95 to 110, pass 110 and then 95.
int32_t call_lookback(double spot, double rate, double dividend_yield, double volatility,
                      double maturity, double maximum_so_far, double minimum_so_far,
                      int32_t is_call, double* price,
                      const NormalDistribution& normal = kLibraryNormal) noexcept;
// The average so far and the time elapsed belong together: an average can only be weighed against
// what is still to come if the time it covers is known.
int32_t call_average_price(double spot, double strike, double rate, double dividend_yield,
                           double volatility, double maturity, double average_so_far,
                           double elapsed_time, int32_t is_call, double* price,
                           const NormalDistribution& normal = kLibraryNormal) noexcept;
// There is no is_call because the holder of a chooser option picks call or put at the choice time.
// That time follows the maturity, and both are plain doubles.
int32_t call_chooser(double spot, double strike, double rate, double dividend_yield,
                     double volatility, double maturity, double choice_time, double* price,
                     const NormalDistribution& normal = kLibraryNormal) noexcept;
// Among the closed forms, only this one and call_black_scholes accept a dividend table. It is
// const here, unlike the zero curves below, so one table can serve both calls. The maturity comes
// after the volatility here, but before the dividend yield there.
int32_t call_binary(double spot, double strike, double rate, double dividend_yield,
                    const PointList& dividends, double volatility, double maturity,
                    double cash_amount, int32_t binary_kind, int32_t is_call, double* price,
                    const NormalDistribution& normal = kLibraryNormal) noexcept;

// ---- Equity trees ---------------------------------------------------------------------------
int32_t call_equity_tree(double spot, double strike, double rate, double exercise_start,
                         double maturity, double dividend_yield, const PointList& dividends,
                         double volatility, int32_t steps, int32_t american_flag, int32_t is_call,
                         int32_t dividends_flag, double* price, double* delta, double* gamma,
                         double* theta) noexcept;
// The twelve inputs match those of call_equity_tree in type and order, so one set can feed both.
// As a failure leaves the results untouched, set the three grid pointers to null beforehand. Since
// the function is noexcept, an exception that escaped its body, such as a failed allocation, would
// end the host process; it has to become a status inside.
int32_t call_equity_tree_display(double spot, double strike, double rate, double exercise_start,
                                 double maturity, double dividend_yield, const PointList& dividends,
                                 double volatility, int32_t steps, int32_t american_flag,
                                 int32_t is_call, int32_t dividends_flag, SAFEARRAY** node_grid,
                                 SAFEARRAY** time_grid, SAFEARRAY** parameter_grid) noexcept;

// ---- Interest-rate functions: as of `today` (a day number), off a zero curve in years -------
int32_t call_bond_price(int today, double bond_maturity, double coupon_rate, double principal,
                        int32_t frequency, PointList& curve, double* price) noexcept;
// Getting a price under both values of dirty_price_flag takes two copies of the curve, because the
// first call has already converted the one it was given.
int32_t call_bond_price2(int today, double bond_maturity, double coupon_rate, double principal,
                         int32_t frequency, int32_t dirty_price_flag, PointList& curve,
                         double* price) noexcept;
// A swap can be worth exactly 0.0, as at its par rate, and 0.0 is also what a failure writes. Only
// the returned status tells the two apart.
int32_t call_swap(int today, double swap_start, double swap_maturity, double fixed_rate,
                  double principal, int32_t frequency, PointList& curve, double* value) noexcept;
// The bond's maturity is the second argument and the option's the sixth after today's date and the
// bond terms; the swap options below put the option's maturity first.
int32_t call_black_bond_option(int today, double bond_maturity, double coupon_rate,
                               double principal, int32_t frequency, double option_maturity,
                               double strike, double yield_volatility, int32_t call_flag,
                               int32_t clean_strike_flag, PointList& curve, double* price,
                               const NormalDistribution& normal = kLibraryNormal) noexcept;
// The option's maturity precedes the swap's, the reverse of the bond options. Both are doubles, so
// a swapped pair is not caught at compile time.
int32_t call_black_swap_option(int today, double option_maturity, double swap_maturity,
                               double fixed_rate, double principal, int32_t frequency,
                               double volatility, int32_t receive_fixed_flag, PointList& curve,
                               double* price,
                               const NormalDistribution& normal = kLibraryNormal) noexcept;
// cap_flag selects the side, and a worthless contract may price at 0.0 just as a failure does, so
// test the status before using the price.
int32_t call_black_cap(int today, double start_years, double end_years, double cap_rate,
                       double principal, int32_t frequency, double volatility, int32_t cap_flag,
                       PointList& curve, double* price,
                       const NormalDistribution& normal = kLibraryNormal) noexcept;
// Same inputs as call_black_bond_option with the reversion added straight after the volatility.
// These are neighbouring doubles: 0.01 and 0.1 passed the wrong way round still compile.
int32_t call_vorlex_bond_option(int today, double bond_maturity, double coupon_rate,
                                double principal, int32_t frequency, double option_maturity,
                                double strike, double volatility, double reversion,
                                int32_t call_flag, int32_t clean_strike_flag, PointList& curve,
                                double* price,
                                const NormalDistribution& normal = kLibraryNormal) noexcept;
// The reversion sits between the volatility and receive_fixed_flag; otherwise the list is that of
// call_black_swap_option, so a comparison of the two needs the same terms but a fresh curve for
// each.
int32_t call_vorlex_swap_option(int today, double option_maturity, double swap_maturity,
                                double fixed_rate, double principal, int32_t frequency,
                                double volatility, double reversion, int32_t receive_fixed_flag,
                                PointList& curve, double* price,
                                const NormalDistribution& normal = kLibraryNormal) noexcept;
// Differs from call_black_cap only by the reversion before cap_flag.
int32_t call_vorlex_cap(int today, double start_years, double end_years, double cap_rate,
                        double principal, int32_t frequency, double volatility, double reversion,
                        int32_t cap_flag, PointList& curve, double* price,
                        const NormalDistribution& normal = kLibraryNormal) noexcept;
// Volatility and reversion follow the curve here, while the closed forms put them before the
// flags. steps and model are adjacent int32_t values: 100 and 1 swapped would ask for 1 step and
// model 100. No NormalDistribution is taken, so replacing it affects the closed forms only.
int32_t call_tree_bond_option(int today, double bond_maturity, double coupon_rate, double principal,
                              int32_t frequency, double option_maturity, double strike,
                              int32_t call_flag, int32_t american_flag, int32_t clean_strike_flag,
                              PointList& curve, double volatility, double reversion, int32_t steps,
                              int32_t model, double* price) noexcept;
// Unlike call_tree_bond_option, this has no american_flag, so the caller cannot choose the
// exercise style.
int32_t call_tree_swap_option(int today, double option_maturity, double swap_maturity,
                              double fixed_rate, double principal, int32_t frequency,
                              int32_t receive_fixed_flag, PointList& curve, double volatility,
                              double reversion, int32_t steps, int32_t model,
                              double* price) noexcept;
// Start and maturity hold the same places as start_years and end_years in the closed-form caps,
// but the flag comes before the curve and the volatility after it.
int32_t call_tree_cap(int today, double cap_start, double cap_maturity, double cap_rate,
                      double principal, int32_t frequency, int32_t cap_flag, PointList& curve,
                      double volatility, double reversion, int32_t steps, int32_t model,
                      double* price) noexcept;
// No coupon, strike, principal or call flag is passed, so the delta cannot vary with them: options
// that share the dates, curve and model settings share one result.
int32_t call_bond_tree_rate_delta(int today, double bond_maturity, double option_maturity,
                                  PointList& curve, double volatility, double reversion,
                                  int32_t steps, int32_t model, double* delta) noexcept;
// The frequency is an input here, unlike in the bond version, but the cap rate, principal and
// cap_flag are not, so both sides of a cap get the same delta.
int32_t call_cap_tree_rate_delta(int today, double cap_start, double cap_maturity,
                                 int32_t frequency, PointList& curve, double volatility,
                                 double reversion, int32_t steps, int32_t model,
                                 double* delta) noexcept;
// The fifteen inputs are those of call_tree_bond_option in the same order. To show the tree behind
// a price, pass the same values with a second, unconverted copy of the curve, and check the status
// before reading any grid.
int32_t call_tree_bond_display(int today, double bond_maturity, double coupon_rate,
                               double principal, int32_t frequency, double option_maturity,
                               double strike, int32_t call_flag, int32_t american_flag,
                               int32_t clean_strike_flag, PointList& curve, double volatility,
                               double reversion, int32_t steps, int32_t model,
                               SAFEARRAY** node_grid, SAFEARRAY** step_grid,
                               SAFEARRAY** branch_grid) noexcept;

}  // namespace zelt

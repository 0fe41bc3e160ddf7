/*
 * Runs one valuation per call: passes the flat arguments on, then turns the outcome into a
 * returned status and results stored through out pointers. Two conventions meet here. The equity
 * calls get a bare number or a struct back and judge the price with price_status; whether a
 * failure still writes the price differs between them. The interest-rate calls that yield one
 * number get a RatePrice and share one writer, so a failure there overwrites the result with 0.0.
 * Calls with dividends test that list's status before any valuation. The display calls fill host
 * grids and return the display's own status.
 */
#include "calls/calls.h"

#include "equity/average_price.h"
#include "equity/barrier.h"
#include "equity/binary.h"
#include "equity/black_scholes.h"
#include "equity/chooser.h"
#include "equity/compound.h"
#include "equity/equity_tree.h"
#include "equity/equity_tree_display.h"
#include "equity/lookback.h"
#include "frame/display_grid.h"
#include "frame/status.h"
#include "rates/black_bond_option.h"
#include "rates/black_cap.h"
#include "rates/black_swap_option.h"
#include "rates/bond_price.h"
#include "rates/swap_price.h"
#include "rates/vorlex_bond_option.h"
#include "rates/vorlex_cap.h"
#include "rates/zero_curve.h"
#include "tree/tree_bond_display.h"
#include "tree/tree_bond_option.h"
#include "tree/tree_cap.h"
#include "tree/tree_rate_delta.h"
#include "tree/tree_swap_option.h"

namespace zelt {
namespace {

// An interest-rate price written as the exports write it, after the status rules every
// valuation ends with (rates/zero_curve.h: a failure or a value that is not finite carries
// 0.0): the value, then the status.
int32_t written(const RatePrice& priced, double* out) noexcept {
  // Settling comes before the store, so a failure replaces whatever the caller's variable held: a
  // failed result that carries 3.2 is stored as 0.0. out is dereferenced on every path and must
  // point to a writable double.
  const RatePrice r = settled(priced);
  *out = r.value;
  // The status comes from the settled copy, not from priced, so that it belongs to the value just
  // stored.
  return r.status;
}

}  // namespace

// Writes all six results or none: both failure returns stand before the first store, so a caller's
// earlier values survive a failure. is_call goes on as the raw integer, and its reading is left to
// black_scholes.
int32_t call_black_scholes(double spot, double strike, double rate, double maturity,
                           double dividend_yield, const PointList& dividends, double volatility,
                           int32_t is_call, double* price, double* delta, double* gamma,
                           double* vega, double* theta, double* rho,
                           const NormalDistribution& normal) noexcept {
  // This test has to come first: pricing with only the rows that were kept could give a finite
  // number, which price_status would then accept. The list's own status is returned, so the caller
  // sees the cause.
  if (dividends.status() != kOk) return dividends.status();  // a dividend row was lost
  const BlackScholesResult r = black_scholes(spot, strike, rate, maturity, dividend_yield,
                                             dividends, volatility, is_call, normal);
  // A price that is not finite is -9 with the results untouched; NaN Greeks of a finite
  // price (a gamma on the expiry day) are results like any other.
  if (price_status(r.price) != kOk) return kOutOfDomain;
  *price = r.price;
  *delta = r.delta;
  *gamma = r.gamma;
  *vega = r.vega;
  *theta = r.theta;
  *rho = r.rho;
  return kOk;
}

// A barrier_type outside 5..8 has no value: the price written is NaN, the status -9. A price
// that is not finite is -9 with the price written (so are those of the closed forms below).
int32_t call_barrier(double spot, double strike, double rate, double maturity,
                     double dividend_yield, double barrier, double volatility, int32_t barrier_type,
                     int32_t is_call, double* price, const NormalDistribution& normal) noexcept {
  *price = barrier_option(spot, strike, rate, maturity, dividend_yield, barrier, volatility,
                          barrier_type, is_call, normal);
  // The type is tested after the store so that the NaN reaches the caller: barrier_type 4 leaves
  // NaN in *price and returns -9. Inside 5..8 the status depends on the price alone.
  if (!is_barrier_type(barrier_type)) return kOutOfDomain;
  return price_status(*price);
}

// The two strikes, and further on the two maturities, are neighbouring doubles, compound before
// underlying in both pairs. Exchanging them would still compile and price another contract.
int32_t call_compound(double spot, double compound_strike, double underlying_strike, double rate,
                      double dividend_yield, double volatility, double compound_maturity,
                      double underlying_maturity, int32_t underlying_kind, int32_t is_call,
                      double* price, const NormalDistribution& normal) noexcept {
  *price =
      compound_option(spot, compound_strike, underlying_strike, rate, dividend_yield, volatility,
                      compound_maturity, underlying_maturity, underlying_kind, is_call, normal);
  // The price is already stored here, so on failure the caller's variable holds the value that is
  // not finite, not its earlier content.
  return price_status(*price);
}

// The running maximum goes before the running minimum, in the parameters as in the call below;
// both are plain doubles, so the compiler cannot catch an exchange.
int32_t call_lookback(double spot, double rate, double dividend_yield, double volatility,
                      double maturity, double maximum_so_far, double minimum_so_far,
                      int32_t is_call, double* price, const NormalDistribution& normal) noexcept {
  *price = lookback_option(spot, rate, dividend_yield, volatility, maturity, maximum_so_far,
                           minimum_so_far, is_call, normal);
  return price_status(*price);
}

// average_so_far is a price level and elapsed_time a time, both plain doubles next to maturity;
// the order here has to match that of average_price_option.
int32_t call_average_price(double spot, double strike, double rate, double dividend_yield,
                           double volatility, double maturity, double average_so_far,
                           double elapsed_time, int32_t is_call, double* price,
                           const NormalDistribution& normal) noexcept {
  *price = average_price_option(spot, strike, rate, dividend_yield, volatility, maturity,
                                average_so_far, elapsed_time, is_call, normal);
  return price_status(*price);
}

// There is no is_call here, since the holder of a chooser picks call or put at choice_time.
// maturity is passed before choice_time.
int32_t call_chooser(double spot, double strike, double rate, double dividend_yield,
                     double volatility, double maturity, double choice_time, double* price,
                     const NormalDistribution& normal) noexcept {
  *price =
      chooser_option(spot, strike, rate, dividend_yield, volatility, maturity, choice_time, normal);
  return price_status(*price);
}

// Follows the rule of call_black_scholes, not that of the closed forms just above: on any failure
// *price keeps its earlier content.
int32_t call_binary(double spot, double strike, double rate, double dividend_yield,
                    const PointList& dividends, double volatility, double maturity,
                    double cash_amount, int32_t binary_kind, int32_t is_call, double* price,
                    const NormalDistribution& normal) noexcept {
  // A row the list could not hold for want of memory would be a dividend lost.
  if (dividends.status() != kOk) return dividends.status();
  // The result is held in a local until it has been judged; storing it straight into *price would
  // lose the caller's value on failure.
  const double value = binary_option(spot, strike, rate, dividend_yield, dividends, volatility,
                                     maturity, cash_amount, binary_kind, is_call, normal);
  if (price_status(value) != kOk) return kOutOfDomain;  // the price untouched
  *price = value;
  return kOk;
}

// The flags and the step count go on unconverted, so their ranges and meanings are those of
// equity_tree_option. The four results are written together or not at all.
int32_t call_equity_tree(double spot, double strike, double rate, double exercise_start,
                         double maturity, double dividend_yield, const PointList& dividends,
                         double volatility, int32_t steps, int32_t american_flag, int32_t is_call,
                         int32_t dividends_flag, double* price, double* delta, double* gamma,
                         double* theta) noexcept {
  if (dividends.status() != kOk) return dividends.status();  // a dividend row was lost
  const EquityTreeGreeks g =
      equity_tree_option(spot, strike, rate, exercise_start, maturity, dividend_yield, dividends,
                         volatility, steps, american_flag, is_call, dividends_flag);
  // The tree reports its own failures, such as a refused input, through the struct. That status is
  // passed on unchanged and before the price is looked at, so it is not masked by a -9 from the
  // test below.
  if (g.status != kOk) return g.status;
  // Only the price is tested. A delta, gamma or theta that is not finite is still written beside a
  // finite price, with kOk.
  if (price_status(g.price) != kOk) return kOutOfDomain;  // the results untouched
  *price = g.price;
  *delta = g.delta;
  *gamma = g.gamma;
  *theta = g.theta;
  return kOk;
}

// Takes the same contract arguments as call_equity_tree, but the results are three host arrays and
// no number, so price_status has no part in it.
int32_t call_equity_tree_display(double spot, double strike, double rate, double exercise_start,
                                 double maturity, double dividend_yield, const PointList& dividends,
                                 double volatility, int32_t steps, int32_t american_flag,
                                 int32_t is_call, int32_t dividends_flag, SAFEARRAY** node_grid,
                                 SAFEARRAY** time_grid, SAFEARRAY** parameter_grid) noexcept {
  // Returns before the grids object exists, so with a lost dividend row this call does nothing to
  // the three host pointers.
  if (dividends.status() != kOk) return dividends.status();  // a dividend row was lost
  // The position in this list is what tells the display which array is which; exchanging two names
  // would compile and put the tables in each other's place.
  HostGrids<3> grids(node_grid, time_grid, parameter_grid);  // in the display's order
  return equity_tree_display(spot, strike, rate, exercise_start, maturity, dividend_yield,
                             dividends, volatility, steps, american_flag, is_call, dividends_flag,
                             grids);
}

// today is a parameter, as in the other interest-rate calls, so the caller fixes the valuation
// date. The curve is a non-const reference: the valuation is allowed to change the caller's list.
int32_t call_bond_price(int today, double bond_maturity, double coupon_rate, double principal,
                        int32_t frequency, PointList& curve, double* price) noexcept {
  // The false stands where call_bond_price2 passes its dirty-price choice, so this call equals
  // that one with a dirty_price_flag of 0.
  return written(bond_price(today, bond_maturity, coupon_rate, principal, frequency, false, curve),
                 price);
}

int32_t call_bond_price2(int today, double bond_maturity, double coupon_rate, double principal,
                         int32_t frequency, int32_t dirty_price_flag, PointList& curve,
                         double* price) noexcept {
  // Only exactly 1 asks for the dirty price; 0, 2 and -1 all give the same price as
  // call_bond_price.
  return written(bond_price(today, bond_maturity, coupon_rate, principal, frequency,
                            dirty_price_flag == 1, curve),
                 price);
}

int32_t call_swap(int today, double swap_start, double swap_maturity, double fixed_rate,
                  double principal, int32_t frequency, PointList& curve, double* value) noexcept {
  return written(
      swap_price(today, swap_start, swap_maturity, fixed_rate, principal, frequency, curve), value);
}

// Both flags become bools by comparison with 1, so any other integer, -1 included, means a put and
// a strike that is not clean.
int32_t call_black_bond_option(int today, double bond_maturity, double coupon_rate,
                               double principal, int32_t frequency, double option_maturity,
                               double strike, double yield_volatility, int32_t call_flag,
                               int32_t clean_strike_flag, PointList& curve, double* price,
                               const NormalDistribution& normal) noexcept {
  return written(black_bond_option_price(today, bond_maturity, coupon_rate, principal, frequency,
                                         option_maturity, strike, yield_volatility, call_flag == 1,
                                         clean_strike_flag == 1, curve, normal),
                 price);
}

int32_t call_black_swap_option(int today, double option_maturity, double swap_maturity,
                               double fixed_rate, double principal, int32_t frequency,
                               double volatility, int32_t receive_fixed_flag, PointList& curve,
                               double* price, const NormalDistribution& normal) noexcept {
  return written(
      black_swap_option_price(today, option_maturity, swap_maturity, fixed_rate, principal,
                              frequency, volatility, receive_fixed_flag == 1, curve, normal),
      price);
}

// Only cap_flag 1 sets the cap argument. A value of 2 therefore does not select the cap here,
// while call_tree_cap reads it as a cap.
int32_t call_black_cap(int today, double start_years, double end_years, double cap_rate,
                       double principal, int32_t frequency, double volatility, int32_t cap_flag,
                       PointList& curve, double* price, const NormalDistribution& normal) noexcept {
  return written(black_cap_price(today, start_years, end_years, cap_rate, principal, frequency,
                                 volatility, cap_flag == 1, curve, normal),
                 price);
}

// The Vorlex functions take "is a put": anything but call_flag 1 (receive_fixed_flag 1, cap_flag
// 1) is the other side.
int32_t call_vorlex_bond_option(int today, double bond_maturity, double coupon_rate,
                                double principal, int32_t frequency, double option_maturity,
                                double strike, double volatility, double reversion,
                                int32_t call_flag, int32_t clean_strike_flag, PointList& curve,
                                double* price, const NormalDistribution& normal) noexcept {
  // The two flags are converted in opposite senses: call_flag 1 gives false (not a put),
  // clean_strike_flag 1 gives true. Making the comparisons look alike would turn every call into a
  // put and the reverse.
  return written(vorlex_bond_option(today, bond_maturity, coupon_rate, principal, frequency,
                                    option_maturity, strike, volatility, reversion, call_flag != 1,
                                    clean_strike_flag == 1, curve, normal),
                 price);
}

int32_t call_vorlex_swap_option(int today, double option_maturity, double swap_maturity,
                                double fixed_rate, double principal, int32_t frequency,
                                double volatility, double reversion, int32_t receive_fixed_flag,
                                PointList& curve, double* price,
                                const NormalDistribution& normal) noexcept {
  // The same inverted sense: receive_fixed_flag 1 passes false and 0 passes true, where
  // call_black_swap_option passes true for 1.
  return written(
      vorlex_swap_option(today, option_maturity, swap_maturity, fixed_rate, principal, frequency,
                         volatility, reversion, receive_fixed_flag != 1, curve, normal),
      price);
}

int32_t call_vorlex_cap(int today, double start_years, double end_years, double cap_rate,
                        double principal, int32_t frequency, double volatility, double reversion,
                        int32_t cap_flag, PointList& curve, double* price,
                        const NormalDistribution& normal) noexcept {
  return written(vorlex_cap(today, start_years, end_years, cap_rate, principal, frequency,
                            volatility, reversion, cap_flag != 1, curve, normal),
                 price);
}

// The curve stands before volatility and reversion here and in tree_bond_option_price; the swap
// option and cap functions of the tree take it last, so their argument lists cannot be copied from
// this one.
int32_t call_tree_bond_option(int today, double bond_maturity, double coupon_rate, double principal,
                              int32_t frequency, double option_maturity, double strike,
                              int32_t call_flag, int32_t american_flag, int32_t clean_strike_flag,
                              PointList& curve, double volatility, double reversion, int32_t steps,
                              int32_t model, double* price) noexcept {
  return written(
      tree_bond_option_price(today, bond_maturity, coupon_rate, principal, frequency,
                             option_maturity, strike, call_flag == 1, american_flag == 1,
                             clean_strike_flag == 1, curve, volatility, reversion, steps, model),
      price);
}

int32_t call_tree_swap_option(int today, double option_maturity, double swap_maturity,
                              double fixed_rate, double principal, int32_t frequency,
                              int32_t receive_fixed_flag, PointList& curve, double volatility,
                              double reversion, int32_t steps, int32_t model,
                              double* price) noexcept {
  return written(tree_swap_option_price(today, option_maturity, swap_maturity, fixed_rate,
                                        principal, frequency, receive_fixed_flag == 1, volatility,
                                        reversion, steps, model, curve),
                 price);
}

// cap_flag 0 is a floor; any other value a cap.
int32_t call_tree_cap(int today, double cap_start, double cap_maturity, double cap_rate,
                      double principal, int32_t frequency, int32_t cap_flag, PointList& curve,
                      double volatility, double reversion, int32_t steps, int32_t model,
                      double* price) noexcept {
  // The argument asks whether this is a floor, hence the comparison with 0: cap_flag 0 passes
  // true, while 1 and 2 pass false.
  return written(tree_cap_price(today, cap_start, cap_maturity, cap_rate, principal, frequency,
                                cap_flag == 0, volatility, reversion, steps, model, curve),
                 price);
}

// A delta takes the same path as a price: if it is not finite the caller gets 0.0 and a failure
// status, unlike the Greeks of call_equity_tree. A 0.0 is therefore a result only when the status
// is kOk.
int32_t call_bond_tree_rate_delta(int today, double bond_maturity, double option_maturity,
                                  PointList& curve, double volatility, double reversion,
                                  int32_t steps, int32_t model, double* delta) noexcept {
  return written(bond_tree_rate_delta(today, bond_maturity, option_maturity, volatility, reversion,
                                      steps, model, curve),
                 delta);
}

int32_t call_cap_tree_rate_delta(int today, double cap_start, double cap_maturity,
                                 int32_t frequency, PointList& curve, double volatility,
                                 double reversion, int32_t steps, int32_t model,
                                 double* delta) noexcept {
  // frequency goes between the cap's dates and the volatility, and the curve moves to the end, as
  // in the bond's delta above.
  return written(cap_tree_rate_delta(today, cap_start, cap_maturity, frequency, volatility,
                                     reversion, steps, model, curve),
                 delta);
}

int32_t call_tree_bond_display(int today, double bond_maturity, double coupon_rate,
                               double principal, int32_t frequency, double option_maturity,
                               double strike, int32_t call_flag, int32_t american_flag,
                               int32_t clean_strike_flag, PointList& curve, double volatility,
                               double reversion, int32_t steps, int32_t model,
                               SAFEARRAY** node_grid, SAFEARRAY** step_grid,
                               SAFEARRAY** branch_grid) noexcept {
  HostGrids<3> grids(node_grid, step_grid, branch_grid);  // in the display's order
  // The flags are converted exactly as in call_tree_bond_option, so the same arguments describe
  // the same contract in both calls; a change to one conversion has to be made in the other too.
  return tree_bond_display(today, bond_maturity, coupon_rate, principal, frequency, option_maturity,
                           strike, call_flag == 1, american_flag == 1, clean_strike_flag == 1,
                           curve, volatility, reversion, steps, model, grids);
}

}  // namespace zelt

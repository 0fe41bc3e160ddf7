#include "calls/calls.h"
#include "frame/calendar.h"
#include "frame/status.h"
#include "frame/two_column_reader.h"
#include "zelt.h"

// The short-rate tree of ZQ_TreeBondOption (at most 10 steps to the expiry) copied into the
// caller's node, step and branch grids; node row 0, column 0 is the option's price. The
// valuation's statuses come first, then the grids' (-4 to -7 before any write, -8 on the
// first failed write).
extern "C" ZQ_API int32_t ZQ_CALL
ZQ_TreeBondDisplay(double bond_maturity, double coupon_rate, double principal, int32_t frequency,
                   double option_maturity, double strike, int32_t call_flag, int32_t american_flag,
                   int32_t clean_strike_flag, SAFEARRAY** zero_curve, double volatility,
                   double reversion, int32_t steps, int32_t model, SAFEARRAY** node_grid,
                   SAFEARRAY** step_grid, SAFEARRAY** branch_grid) {
  zelt::PointList curve;
  const int status = zelt::read_two_column_array(zero_curve, curve);
  if (status != zelt::kOk) return status;
  const zelt::DayReading today = zelt::today_day_number();
  if (today.status != zelt::kOk) return today.status;
  return zelt::call_tree_bond_display(today.day, bond_maturity, coupon_rate, principal,
                                      frequency, option_maturity, strike, call_flag,
                                      american_flag, clean_strike_flag, curve, volatility,
                                      reversion, steps, model, node_grid, step_grid,
                                      branch_grid);
}

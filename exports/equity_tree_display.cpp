#include "calls/calls.h"
#include "frame/status.h"
#include "frame/two_column_reader.h"
#include "zelt.h"

// The binomial tree of ZQ_TreeEquityOpt copied into the caller's node, time and parameter
// grids. A dividend-array failure (or a row lost to memory) is returned before any grid is
// touched.
extern "C" ZQ_API int32_t ZQ_CALL ZQ_EquityTreeDisplay(
    double spot, double strike, double rate, double exercise_start, double maturity,
    double dividend_yield, SAFEARRAY** dividends, double volatility, int32_t steps,
    int32_t american_flag, int32_t is_call, int32_t dividends_flag, SAFEARRAY** node_grid,
    SAFEARRAY** time_grid, SAFEARRAY** parameter_grid) {
  zelt::PointList schedule;
  const int status = zelt::read_two_column_array(dividends, schedule);
  if (status != zelt::kOk) return status;
  return zelt::call_equity_tree_display(
      spot, strike, rate, exercise_start, maturity, dividend_yield, schedule, volatility, steps,
      american_flag, is_call, dividends_flag, node_grid, time_grid, parameter_grid);
}

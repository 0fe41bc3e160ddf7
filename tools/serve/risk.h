// Risk of one instrument through libzelt_risk: the implied volatility at a price, and the
// bumped sensitivities with the key-rate deltas of its zero curve.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pricing.h"

namespace zelt_serve {

// The search's settings; 0 takes the risk library's default.
struct VolatilitySearch {
  double price = 0;  // the target
  double low = 0, high = 0, tolerance = 0;
  int32_t max_evaluations = 0;
};

struct ImpliedVolatility {
  RowOutcome outcome;  // results: volatility, price_low, price_high, evaluations
};

// The names of ImpliedVolatility's results, in order.
const std::vector<std::string>& implied_volatility_results();

// The volatility (the argument the catalog marks) at which row prices at search.price; the
// row does not give it. Throws BadRequest for a call the risk library rejects.
ImpliedVolatility implied_volatility(const Row& row, int32_t today, const VolatilitySearch& search);

struct MeasureValue {
  std::string name;  // price, delta, gamma, vega, rho, theta, dv01
  std::string unit;
  double value = 0;
};

struct Risk {
  RowOutcome outcome;                  // status and messages; results unused
  std::vector<MeasureValue> measures;  // the catalog's measures of the function, in its order
  // With a zero curve: (years of the point, its key-rate delta per basis point); they sum to
  // the DV01.
  std::vector<std::pair<double, double>> key_rates;
  std::string key_rate_unit;
};

// The bumped measures the catalog lists for the row's function (those with a slot of
// zelt_risk_greeks), and its key-rate deltas when it takes a zero curve.
Risk risk(const Row& row, int32_t today, const Catalog& catalog);

}  // namespace zelt_serve

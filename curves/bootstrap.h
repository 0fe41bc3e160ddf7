// The bootstrap: one knot a quote, at the instrument's last payment day, each knot's zero rate
// found in turn so that its instrument, priced by the engine off the curve so far, equals its
// quote; and the Jacobian of the knots' rates in the quotes.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "curves/quote_rows.h"
#include "curves/repricing.h"

namespace zelt_curves {

// Search range of a knot's zero rate (continuously compounded, decimal).
constexpr double kLowestRate = -0.5;
constexpr double kHighestRate = 2.0;

struct Curve {
  std::vector<double> xy;  // knots as (time in years, zero rate) pairs
  int64_t points() const { return static_cast<int64_t>(xy.size() / 2); }
};

struct Outcome {
  int32_t status = ZELT_CURVES_OK;
  std::string error;
  int64_t failed_row = -1;
  double reach_low = NAN;
  double reach_high = NAN;
};

// Solves the knots of `rows` (checked, in order) into curve. On a failure the curve holds the
// knots solved before the failed row.
Outcome bootstrap(const std::vector<Row>& rows, Repricing& pricing, Curve& curve);

// jacobian[k * n + j] = d rate_k / d quote_j on the finished curve: the bootstrap's equations
// g_i(rates, quote_i) = 0 differentiated, d g_i / d rate_k from central bumps of the knots
// (one batch per function for every bump), d g_i / d quote_i exactly (-1, or a swap's annuity
// per unit of principal), and the lower-triangular system solved by forward substitution.
Outcome knot_jacobian(const std::vector<Row>& rows, Repricing& pricing, const Curve& curve,
                      std::vector<double>& jacobian);

}  // namespace zelt_curves

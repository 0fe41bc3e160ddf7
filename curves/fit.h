// The least-squares curve: the zero rates at knots the caller chooses (fewer than the quotes,
// or anywhere), fitted so that the weighted repricing errors of all quotes are least, by
// MINPACK's Levenberg-Marquardt (More 1978) as Eigen's unsupported module ships it.
#pragma once

#include <cstdint>
#include <vector>

#include "curves/bootstrap.h"
#include "curves/repricing.h"

namespace zelt_curves {

struct FitReport {
  Outcome outcome;
  int32_t iterations = 0;
  int32_t solver_status = 0;  // Eigen's LevenbergMarquardtSpace::Status
};

// Fits rates at times (years, increasing) minimising sum_i (w_i e_i)^2, e_i the repricing
// error of row i (as Repricing gives it) and w_i the weight. The Jacobian is a forward bump
// of every knot in one trial set. curve receives (times, fitted rates).
FitReport fit_curve(const std::vector<Row>& rows, const std::vector<double>& weights,
                    const std::vector<double>& times, Repricing& pricing, Curve& curve);

}  // namespace zelt_curves

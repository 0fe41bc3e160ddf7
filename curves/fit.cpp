#include "curves/fit.h"

#include <Eigen/Core>
#include <cmath>
#include <string>
#include <unsupported/Eigen/NonLinearOptimization>

namespace zelt_curves {

namespace {

constexpr double kFitBump = 1e-7;  // forward bump of a knot's rate for the Jacobian

// Residuals w_i e_i(rates) of every quote, and their Jacobian in the rates, each one trial set.
struct QuoteResiduals {
  const std::vector<Row>* rows;
  const std::vector<double>* weights;
  const std::vector<double>* times;
  Repricing* pricing;
  mutable int32_t status = ZELT_ENGINE_OK;
  mutable std::vector<std::vector<double>> curves;
  mutable std::vector<Trial> trials;
  mutable std::vector<double> errors;

  int inputs() const { return static_cast<int>(times->size()); }
  int values() const { return static_cast<int>(rows->size()); }

  // Curve c of the set: the rates z, knot `bumped` (or none, -1) moved up by the bump.
  void make_curve(size_t c, const Eigen::VectorXd& z, int bumped) const {
    std::vector<double>& xy = curves[c];
    xy.resize(2 * times->size());
    for (size_t k = 0; k < times->size(); ++k) {
      xy[2 * k] = (*times)[k];
      xy[2 * k + 1] =
          z[static_cast<Eigen::Index>(k)] + (static_cast<int>(k) == bumped ? kFitBump : 0.0);
    }
    for (size_t i = 0; i < rows->size(); ++i)
      trials.push_back({static_cast<int64_t>(i), xy.data(), static_cast<int64_t>(times->size())});
  }

  int evaluate(const Eigen::VectorXd& z, int sets) const {
    curves.resize(static_cast<size_t>(sets));
    trials.clear();
    for (int c = 0; c < sets; ++c) make_curve(static_cast<size_t>(c), z, c - 1);
    status = pricing->errors(trials, errors);
    return status == ZELT_ENGINE_OK ? 0 : -1;  // a negative return stops the minimiser
  }

  int operator()(const Eigen::VectorXd& z, Eigen::VectorXd& r) const {
    if (evaluate(z, 1) != 0) return -1;
    for (int i = 0; i < values(); ++i)
      r[i] = (*weights)[static_cast<size_t>(i)] * errors[static_cast<size_t>(i)];
    return 0;
  }

  // Set 0 unbumped, set k + 1 with knot k bumped: forward differences.
  int df(const Eigen::VectorXd& z, Eigen::MatrixXd& jac) const {
    if (evaluate(z, inputs() + 1) != 0) return -1;
    const size_t n = rows->size();
    for (int k = 0; k < inputs(); ++k)
      for (size_t i = 0; i < n; ++i)
        jac(static_cast<Eigen::Index>(i), k) =
            (*weights)[i] * (errors[(static_cast<size_t>(k) + 1) * n + i] - errors[i]) / kFitBump;
    return 0;
  }
};

// A start for knot k: the rate of the quote whose knot is nearest (a bond's yield to first
// order), so that the search begins near the curve.
double start_rate_at(const std::vector<Row>& rows, double t) {
  const Row* near = &rows[0];
  for (const Row& r : rows)
    if (std::fabs(r.knot_time() - t) < std::fabs(near->knot_time() - t)) near = &r;
  const zelt_curves_quote& q = near->quote;
  if (q.instrument == ZELT_CURVES_BOND) return q.coupon + (100.0 - q.quote) / (100.0 * q.maturity);
  return q.quote;
}

}  // namespace

FitReport fit_curve(const std::vector<Row>& rows, const std::vector<double>& weights,
                    const std::vector<double>& times, Repricing& pricing, Curve& curve) {
  QuoteResiduals f{&rows, &weights, &times, &pricing, ZELT_ENGINE_OK, {}, {}, {}};
  Eigen::VectorXd z(static_cast<Eigen::Index>(times.size()));
  for (size_t k = 0; k < times.size(); ++k)
    z[static_cast<Eigen::Index>(k)] = start_rate_at(rows, times[k]);
  // A knot no quote reads (no quote pays near it) cannot be fitted: say which.
  Eigen::MatrixXd jac(static_cast<Eigen::Index>(rows.size()), z.size());
  FitReport report;
  if (f.df(z, jac) != 0) {
    report.outcome.status = f.status;
    report.outcome.error = pricing.error();
    return report;
  }
  for (Eigen::Index k = 0; k < z.size(); ++k)
    if (jac.col(k).cwiseAbs().maxCoeff() == 0.0) {
      report.outcome.status = ZELT_CURVES_BAD_REQUEST;
      report.outcome.error = "knot " + std::to_string(k) + " (" +
                             number_text(times[static_cast<size_t>(k)]) +
                             " years): no quote depends on its rate; move it or drop it";
      return report;
    }
  Eigen::LevenbergMarquardt<QuoteResiduals> lm(f);
  lm.parameters.ftol = 1e-15;
  lm.parameters.xtol = 1e-15;
  lm.parameters.maxfev = 200;
  report.solver_status = lm.minimize(z);
  report.iterations = static_cast<int32_t>(lm.iter);
  if (f.status != ZELT_ENGINE_OK) {
    report.outcome.status = f.status;
    report.outcome.error = pricing.error();
    return report;
  }
  if (report.solver_status == Eigen::LevenbergMarquardtSpace::TooManyFunctionEvaluation) {
    report.outcome.status = ZELT_CURVES_NOT_CONVERGED;
    report.outcome.error = "the least-squares fit stopped after " +
                           std::to_string(lm.parameters.maxfev) + " evaluations";
  }
  curve.xy.clear();
  for (size_t k = 0; k < times.size(); ++k)
    curve.xy.insert(curve.xy.end(), {times[k], z[static_cast<Eigen::Index>(k)]});
  return report;
}

}  // namespace zelt_curves

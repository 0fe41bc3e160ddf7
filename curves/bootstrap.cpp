// The knot-by-knot solve. Each knot's repricing error g(z), as a function of the knot's zero
// rate z with the knots before it fixed, is smooth and, for every instrument here, falls as z
// rises (a higher rate at the last payment lowers the value of what is received there). It is
// solved by the secant method from a start near the root (for a deposit the closed form
// z = ln(1 + q tau) / tau, exact when the rate at the knot is the knot's own, so one trial
// confirms it), and when the secant steps leave [kLowestRate, kHighestRate] by Algorithm 748
// of Alefeld, Potra and Shi (ACM TOMS 21, 1995), as Boost.Math implements it, on that range.
#include "curves/bootstrap.h"

#include <algorithm>
#include <boost/math/tools/toms748_solve.hpp>
#include <cmath>
#include <cstdint>

namespace zelt_curves {

namespace {

constexpr double kFirstStep = 1e-4;       // second secant point: the start plus 1bp
constexpr double kKnotBump = 1e-6;        // central bump of a knot for the Jacobian
constexpr double kQuoteShift = 1e-4;      // a swap's fixed rate moved for its annuity
constexpr double kSolvedError = 1e-15;    // a knot is solved when |g| is below this (rates,
                                          // swap values per unit of principal) ...
constexpr double kAcceptedError = 1e-10;  // ... and fails unless it is below this at the end
constexpr int kSecantTrials = 40;         // secant trials before the bracketing search
constexpr std::uintmax_t kBracketTrials = 200;

// Bond errors are prices per 100; the others rates or values per unit of principal.
double error_scale(const Row& r) { return r.quote.instrument == ZELT_CURVES_BOND ? 100.0 : 1.0; }

// Where the secant search starts: a deposit's closed form, else the previous knot's rate (for
// the first knot, the quote's own rate, or for a bond its yield to first order).
double start_rate(const Row& r, const Curve& c) {
  const zelt_curves_quote& q = r.quote;
  const double tau = r.knot_day * kOneOverDays;
  if (q.instrument == ZELT_CURVES_DEPOSIT && 1.0 + q.quote * tau > 0)
    return std::log1p(q.quote * tau) / tau;
  if (c.points() > 0) return c.xy.back();
  if (q.instrument == ZELT_CURVES_BOND) return q.coupon + (100.0 - q.quote) / (100.0 * q.maturity);
  return q.quote;
}

class KnotSolver {
 public:
  KnotSolver(const std::vector<Row>& rows, Repricing& pricing, Curve& curve, int64_t row)
      : rows_(rows),
        pricing_(pricing),
        curve_(curve),
        row_(row),
        tolerance_(kSolvedError * error_scale(rows[static_cast<size_t>(row)])) {}

  Outcome solve(double& z);

 private:
  // g at each rate of zs, with each quote shifted by the matching shift; one trial set.
  int32_t errors(const std::vector<double>& zs, const std::vector<double>& shifts,
                 std::vector<double>& g);
  bool secant(double z0, double& z, Outcome& o);
  Outcome bracket(double& z);
  Outcome unreachable(const std::vector<double>& g_ends);
  Outcome pricing_failure(int32_t status);

  const std::vector<Row>& rows_;
  Repricing& pricing_;
  Curve& curve_;
  int64_t row_;
  double tolerance_;
  std::vector<std::vector<double>> curves_;
  std::vector<Trial> trials_;
  double best_z_ = NAN, best_g_ = INFINITY;
};

int32_t KnotSolver::errors(const std::vector<double>& zs, const std::vector<double>& shifts,
                           std::vector<double>& g) {
  const double t = rows_[static_cast<size_t>(row_)].knot_time();
  curves_.resize(zs.size());
  trials_.clear();
  for (size_t k = 0; k < zs.size(); ++k) {
    curves_[k] = curve_.xy;
    curves_[k].push_back(t);
    curves_[k].push_back(zs[k]);
    trials_.push_back({row_, curves_[k].data(), curve_.points() + 1, shifts[k]});
  }
  const int32_t r = pricing_.errors(trials_, g);
  if (r != ZELT_ENGINE_OK) return r;
  for (size_t k = 0; k < zs.size(); ++k)
    if (shifts[k] == 0.0 && std::fabs(g[k]) < std::fabs(best_g_)) {
      best_g_ = g[k];
      best_z_ = zs[k];
    }
  return r;
}

Outcome KnotSolver::pricing_failure(int32_t status) {
  Outcome o;
  o.status = status;
  o.error = pricing_.error();
  o.failed_row = row_;
  return o;
}

// Secant steps from z0 and z0 + 1bp. Returns true when it settled (o says how); false when a
// step left the search range, for the bracketing search to take over.
bool KnotSolver::secant(double z0, double& z, Outcome& o) {
  std::vector<double> g;
  int32_t r = errors({z0, z0 + kFirstStep}, {0.0, 0.0}, g);
  if (r != ZELT_ENGINE_OK) return o = pricing_failure(r), true;
  double za = z0, ga = g[0], zb = z0 + kFirstStep, gb = g[1];
  if (ga == gb) {
    o.status = ZELT_CURVES_BAD_QUOTE;
    o.failed_row = row_;
    o.error = describe(row_, rows_[static_cast<size_t>(row_)].quote) +
              ": its price does not depend on the zero rate at its last payment (an instrument "
              "with no payment left, such as a swap shorter than half a period)";
    return true;
  }
  for (int k = 0; k < kSecantTrials && std::fabs(best_g_) > tolerance_; ++k) {
    if (gb == ga) break;  // the error no longer moves: as solved as rounding allows
    const double zc = zb - gb * (zb - za) / (gb - ga);
    if (!(zc >= kLowestRate && zc <= kHighestRate)) return false;
    if (zc == zb) break;
    r = errors({zc}, {0.0}, g);
    if (r != ZELT_ENGINE_OK) return o = pricing_failure(r), true;
    za = zb, ga = gb, zb = zc, gb = g[0];
  }
  z = best_z_;
  return true;
}

Outcome KnotSolver::unreachable(const std::vector<double>& g_ends) {
  const Row& row = rows_[static_cast<size_t>(row_)];
  const double q = row.quote.quote;
  double lo = q + g_ends[0], hi = q + g_ends[1];
  if (row.quote.instrument == ZELT_CURVES_SWAP) {
    // value(q) = annuity (q - par), so par = q - value / annuity, annuity from a shifted rate.
    const double a0 = (g_ends[2] - g_ends[0]) / kQuoteShift;
    const double a1 = (g_ends[3] - g_ends[1]) / kQuoteShift;
    lo = q - g_ends[0] / a0;
    hi = q - g_ends[1] / a1;
  }
  Outcome o;
  o.status = ZELT_CURVES_UNREACHABLE;
  o.failed_row = row_;
  o.reach_low = std::min(lo, hi);
  o.reach_high = std::max(lo, hi);
  o.error = describe(row_, row.quote) + ": no zero rate from " + number_text(kLowestRate) + " to " +
            number_text(kHighestRate) + " at its last payment (" + number_text(row.knot_time()) +
            " years) reprices it; the curve so far reaches quotes from " +
            number_text(o.reach_low) + " to " + number_text(o.reach_high);
  const std::string hint = percent_hint(row.quote);
  if (!hint.empty()) o.error += "; " + hint;
  if (row.quote.instrument == ZELT_CURVES_BOND && q < 2)
    o.error += "; bond prices are per 100 of principal: did you mean " + number_text(q * 100) + "?";
  return o;
}

Outcome KnotSolver::bracket(double& z) {
  std::vector<double> g;
  const bool swap = rows_[static_cast<size_t>(row_)].quote.instrument == ZELT_CURVES_SWAP;
  std::vector<double> zs = {kLowestRate, kHighestRate}, shifts = {0.0, 0.0};
  if (swap) {
    zs.insert(zs.end(), {kLowestRate, kHighestRate});
    shifts.insert(shifts.end(), {kQuoteShift, kQuoteShift});
  }
  int32_t r = errors(zs, shifts, g);
  if (r != ZELT_ENGINE_OK) return pricing_failure(r);
  if (g[0] == 0) return z = kLowestRate, Outcome{};
  if (g[1] == 0) return z = kHighestRate, Outcome{};
  if ((g[0] > 0) == (g[1] > 0)) return unreachable(g);
  auto f = [&](double x) {
    std::vector<double> gx;
    r = r != ZELT_ENGINE_OK ? r : errors({x}, {0.0}, gx);
    return r == ZELT_ENGINE_OK ? gx[0] : 0.0;
  };
  std::uintmax_t trials = kBracketTrials;
  boost::math::tools::toms748_solve(f, kLowestRate, kHighestRate, g[0], g[1],
                                    boost::math::tools::eps_tolerance<double>(), trials);
  if (r != ZELT_ENGINE_OK) return pricing_failure(r);
  z = best_z_;
  return Outcome{};
}

Outcome KnotSolver::solve(double& z) {
  const Row& row = rows_[static_cast<size_t>(row_)];
  if (row.quote.instrument == ZELT_CURVES_ZERO) return z = row.quote.quote, Outcome{};
  Outcome o;
  const double z0 = start_rate(row, curve_);
  const bool in_range = z0 >= kLowestRate && z0 <= kHighestRate;
  const bool settled = in_range && secant(z0, z, o);
  if (settled && o.status != ZELT_CURVES_OK) return o;
  if (!settled || !(z >= kLowestRate && z <= kHighestRate)) {
    best_g_ = INFINITY;  // the bracketing search keeps its own best point
    o = bracket(z);
  }
  if (o.status == ZELT_CURVES_OK && !(std::fabs(best_g_) <= kAcceptedError * error_scale(row))) {
    o.status = ZELT_CURVES_NOT_CONVERGED;
    o.failed_row = row_;
    o.error = describe(row_, row.quote) + ": the search stopped with a repricing error of " +
              number_text(best_g_);
  }
  return o;
}

}  // namespace

Outcome bootstrap(const std::vector<Row>& rows, Repricing& pricing, Curve& curve) {
  curve.xy.clear();
  curve.xy.reserve(2 * rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    double z = NAN;
    const Outcome o = KnotSolver(rows, pricing, curve, static_cast<int64_t>(i)).solve(z);
    if (o.status != ZELT_CURVES_OK) return o;
    curve.xy.push_back(rows[i].knot_time());
    curve.xy.push_back(z);
  }
  return Outcome{};
}

Outcome knot_jacobian(const std::vector<Row>& rows, Repricing& pricing, const Curve& curve,
                      std::vector<double>& jacobian) {
  const size_t n = rows.size();
  // Curves 2k and 2k + 1: knot k down and up by the bump.
  std::vector<std::vector<double>> bumped(2 * n, curve.xy);
  std::vector<Trial> trials;
  for (size_t k = 0; k < n; ++k) {
    bumped[2 * k][2 * k + 1] -= kKnotBump;
    bumped[2 * k + 1][2 * k + 1] += kKnotBump;
    for (size_t i = k; i < n; ++i)  // instrument i reads no knot after its own
      for (size_t side = 0; side < 2; ++side)
        trials.push_back({static_cast<int64_t>(i), bumped[2 * k + side].data(), curve.points()});
  }
  for (size_t i = 0; i < n; ++i)
    if (rows[i].quote.instrument == ZELT_CURVES_SWAP)
      for (double shift : {0.0, kQuoteShift})
        trials.push_back({static_cast<int64_t>(i), curve.xy.data(), curve.points(), shift});

  std::vector<double> g;
  const int32_t r = pricing.errors(trials, g);
  if (r != ZELT_ENGINE_OK) {
    Outcome o;
    o.status = r;
    o.error = pricing.error();
    return o;
  }
  // a[i * n + k] = d g_i / d rate_k; dq[i] = d g_i / d quote_i.
  std::vector<double> a(n * n, 0.0), dq(n, -1.0);
  size_t t = 0;
  for (size_t k = 0; k < n; ++k)
    for (size_t i = k; i < n; ++i, t += 2) a[i * n + k] = (g[t + 1] - g[t]) / (2 * kKnotBump);
  for (size_t i = 0; i < n; ++i)
    if (rows[i].quote.instrument == ZELT_CURVES_SWAP) {
      dq[i] = (g[t + 1] - g[t]) / kQuoteShift;
      t += 2;
    }
  // Column j of d rate / d quote solves A x = -dq_j e_j; rows before j are 0.
  jacobian.assign(n * n, 0.0);
  for (size_t j = 0; j < n; ++j)
    for (size_t i = j; i < n; ++i) {
      double s = i == j ? dq[j] : 0.0;
      for (size_t k = j; k < i; ++k) s += a[i * n + k] * jacobian[k * n + j];
      jacobian[i * n + j] = -s / a[i * n + i];
    }
  return Outcome{};
}

}  // namespace zelt_curves

/*
 * Builds the one-point parameter lists for a tree, decides whether a step allows exercise and at
 * what strike, and turns a finished or failed walk into a status and value.
 */
#include "tree/tree_product_support.h"

#include <cmath>
#include <new>

#include "frame/status.h"

namespace zelt {

namespace {
constexpr double kTableRate = 0.01;  // the table model's single point (rate, s)
}  // namespace

TreeParameters::TreeParameters(int today, double volatility_per_year, double reversion_per_year) {
  const double t0 = static_cast<double>(today);
  reversion.insert(t0, reversion_per_year);
  volatility.insert(t0, volatility_per_year);
  table.insert(kTableRate, kTableRate);
}

bool exercise_strike(const PointList& dates, bool american, double t, double& strike) noexcept {
  if (dates.empty()) return false;
  if (american) {
    // Negating the whole range test makes a NaN t fail it too; strike is left unwritten whenever
    // the result is false.
    if (!(dates.first()->x <= t && t <= dates.last()->x)) return false;
    strike = dates.first()->y;
    return true;
  }
  const Point* p = dates.find(t);
  if (p == nullptr) return false;
  strike = p->y;
  return true;
}

RatePrice walk_result(const TreeWalker& walker, double value) noexcept {
  // The walker's status is tested first, so a failed walk reports its own error whatever value was
  // passed.
  if (walker.status() != kOk) return {walker.status(), 0.0};
  if (!std::isfinite(value)) return {kOutOfDomain, 0.0};
  return {kOk, value};
}

}  // namespace zelt

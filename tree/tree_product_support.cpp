#include "tree/tree_product_support.h"

#include <vector>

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

int seed_curve(PointList& curve, const PointList& days) {
  PointList seeded;
  seeded.reserve(static_cast<size_t>(days.count()));
  for (const Point& p : days) seeded.insert(p.x, curve.interpolate(p.x));
  for (const Point& p : seeded) curve.insert(p.x, p.y);
  return seeded.status() == 0 && curve.status() == 0 ? 0 : -1;
}

bool exercise_strike(const PointList& dates, bool american, double t, double& strike) noexcept {
  if (dates.empty()) return false;
  if (american) {
    if (!(dates.first()->x <= t && t <= dates.last()->x)) return false;
    strike = dates.first()->y;
    return true;
  }
  const Point* p = dates.find(t);
  if (p == nullptr) return false;
  strike = p->y;
  return true;
}

}  // namespace zelt

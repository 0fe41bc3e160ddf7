/*
 * Interpolates every day's rate into a copy before inserting any, so no reading sees a seeded
 * point.
 */
#include "tree/seed_curve.h"

#include <new>

namespace zelt {

int seed_curve(PointList& curve, const PointList& days) {
  try {
    PointList seeded = days;
    for (Point& p : seeded) p.y = curve.interpolate(p.x);
    for (const Point& p : seeded) curve.insert(p.x, p.y);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  // A nonzero curve status also counts as failure.
  return curve.status() == 0 ? 0 : -1;
}

}  // namespace zelt

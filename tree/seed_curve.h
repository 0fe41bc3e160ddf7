// Seeding a zero curve with a product's payment days before a tree is built on it, so that
// those days become maturities at the tree's nodes (through the tree's maturity curve).
#pragma once

#include "frame/point_list.h"

namespace zelt {

// Inserts every day of days (x; y is not read) into curve with the curve's own
// interpolated rate, all rates read on the curve as it was; a day already on the curve
// keeps its point, so the curve's values do not change. Returns 0, or -1 when memory is
// short.
int seed_curve(PointList& curve, const PointList& days);

}  // namespace zelt

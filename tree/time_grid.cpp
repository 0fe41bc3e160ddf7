#include "tree/time_grid.h"

#include <cmath>
#include <new>
#include <vector>

#include "frame/constants.h"

namespace zelt {

namespace {

constexpr double kEightOverDays = 0.021917808219178082;  // 8/365 as stored: far-part steps per day
constexpr double kFarStepDays = 45.625;                  // longest product-grid step past the dates
constexpr double kSnapDays = 5.0;     // a maturity closer than this to a grid time moves onto it
constexpr double kNoDistance = 1e15;  // starting best distance of the option-grid snap

// to = the points of from with start <= x <= end.
int keep_between(const PointList& from, double start, double end, PointList& to) {
  to.clear();
  to.reserve(static_cast<size_t>(from.count()));
  for (const Point& p : from) {
    if (start <= p.x && p.x <= end) to.insert(p.x, p.y);
  }
  return to.status() == 0 ? 0 : -1;
}

int insert_maturities(const PointList& maturity_curve, PointList& grid) {
  if (maturity_curve.count() + grid.count() > kMaxTreeGridTimes) return kTreeTooLarge;
  for (const Point& p : maturity_curve) grid.insert(p.x, 0.0);
  return grid.status() == 0 ? 0 : -1;
}

// Cuts the gaps between neighbouring grid times: pieces(t, t') gives the number n of
// fillers for the pair, inserted at t + m*(t' - t)/(n + 1) for m = n down to 1. The pairs
// are those of the grid before any filler, and the total is bounded before inserting.
template <typename Pieces>
int fill_gaps(PointList& grid, Pieces pieces) {
  std::vector<double> times;
  times.reserve(static_cast<size_t>(grid.count()));
  for (const Point& p : grid) times.push_back(p.x);
  double total = static_cast<double>(times.size());
  for (size_t k = 0; k + 1 < times.size(); ++k) {
    const double n = pieces(times[k], times[k + 1]);
    if (n >= 1) total += n;
    if (!(total <= kMaxTreeGridTimes)) return kTreeTooLarge;
  }
  grid.reserve(static_cast<size_t>(total));
  for (size_t k = 0; k + 1 < times.size(); ++k) {
    const double t = times[k];
    const double t_next = times[k + 1];
    const double n = pieces(t, t_next);
    if (!(n >= 1)) continue;
    for (int m = static_cast<int>(n); m >= 1; --m) {
      grid.insert(t + m * (t_next - t) / (n + 1), 0.0);
    }
  }
  return grid.status() == 0 ? 0 : -1;
}

}  // namespace

int truncate_maturity_curve(PointList& maturity_curve, double& end) {
  PointList kept;
  kept.insert(maturity_curve[0].x, maturity_curve[0].y);
  for (int k = 1; k < maturity_curve.count(); ++k) {
    if (!(maturity_curve[static_cast<size_t>(k - 1)].x < end)) break;
    kept.insert(maturity_curve[static_cast<size_t>(k)].x, maturity_curve[static_cast<size_t>(k)].y);
  }
  if (kept.status() != 0) return -1;
  maturity_curve = std::move(kept);
  end = maturity_curve.last()->x;
  return 0;
}

int build_option_grid(double start, double last_date, int step_parameter, PointList& grid,
                      PointList& maturity_curve, GridBounds& bounds) {
  if (step_parameter > kMaxTreeGridTimes - 2 || maturity_curve.count() > kMaxTreeGridTimes) {
    return kTreeTooLarge;
  }
  // The dense part: start, start + m*h, last_date and one more step.
  grid.clear();
  grid.insert(start, 0.0);
  grid.insert(last_date, 0.0);
  if (grid.status() != 0) return -1;  // an insert that ran out of memory leaves no point
  const double first = grid.first()->x;
  const double last = grid.last()->x;
  const double h = (last - start) / step_parameter;
  for (int m = 1; m <= step_parameter - 1; ++m) grid.insert(first + m * h, 0.0);
  bounds.grid_end = last + h;
  grid.insert(bounds.grid_end, 0.0);
  if (bounds.end < bounds.grid_end) bounds.end = bounds.grid_end;
  if (grid.status() != 0) return -1;

  // Snap each maturity: at or before grid_end onto the nearest grid time (ties to the
  // earlier); beyond it onto a grid time within 5 days, after which the nearest-time rule
  // takes over from the next grid time on. The first point of equal x wins.
  PointList snapped;
  const int g = grid.count();
  for (const Point& p : maturity_curve) {
    double x = p.x;
    // A maturity 5 days or more past grid_end is at least that far from every grid time
    // (x - e only grows as e falls): it stays, and the scan is skipped.
    if (x > bounds.grid_end && x - bounds.grid_end >= kSnapDays) {
      snapped.insert(x, p.y);
      continue;
    }
    double best = kNoDistance;
    for (int m = 0; m < g; ++m) {
      const double e = grid[static_cast<size_t>(m)].x;
      if (x <= bounds.grid_end) {
        const double d = std::fabs(x - e);
        if (d < best) {
          best = d;
          if (m == g - 1) {
            x = e;
            break;
          }
        } else if (d >= best) {
          // At the first grid time this means the point is 1e15 days away: it stays.
          if (m > 0) x = grid[static_cast<size_t>(m - 1)].x;
          break;
        }
      } else if (std::fabs(x - e) < kSnapDays) {
        x = e;
      }
    }
    snapped.insert(x, p.y);
  }
  if (snapped.status() != 0) return -1;
  if (keep_between(snapped, start, bounds.end, maturity_curve) != 0) return -1;
  const int inserted = insert_maturities(maturity_curve, grid);
  if (inserted != 0) return inserted;

  // The far part: about 8 steps a year between the grid times from grid_end on.
  const double grid_end = bounds.grid_end;
  return fill_gaps(grid, [grid_end](double t, double t_next) {
    return t >= grid_end ? std::floor((t_next - t) * kEightOverDays) : 0.0;
  });
}

int build_product_grid(double start, int step_parameter, PointList& grid, PointList& maturity_curve,
                       GridBounds& bounds) {
  if (grid.count() + 1 > kMaxTreeGridTimes || maturity_curve.count() > kMaxTreeGridTimes) {
    return kTreeTooLarge;
  }
  PointList dates;
  dates.insert(start, 0.0);
  for (const Point& p : grid) {
    if (p.x > start) dates.insert(p.x, 0.0);
  }
  if (dates.status() != 0) return -1;
  grid = std::move(dates);
  bounds.grid_end = grid.last()->x;
  if (bounds.end < bounds.grid_end) bounds.end = bounds.grid_end;

  // Snap each maturity onto every grid time within 5 days of it, in grid order, so that a
  // point can be carried along a run of close dates. The first point of equal x wins.
  PointList snapped;
  for (const Point& p : maturity_curve) {
    double x = p.x;
    for (const Point& e : grid) {
      if (std::fabs(x - e.x) < kSnapDays) x = e.x;
    }
    snapped.insert(x, p.y);
  }
  if (snapped.status() != 0) return -1;
  if (keep_between(snapped, start, bounds.end, maturity_curve) != 0) return -1;
  const int inserted = insert_maturities(maturity_curve, grid);
  if (inserted != 0) return inserted;

  // Every gap: pieces of at most 365/step_parameter days up to the last date, of at most
  // 45.625 days beyond it.
  const double dense_step = kDaysPerYear / step_parameter;
  const double grid_end = bounds.grid_end;
  return fill_gaps(grid, [dense_step, grid_end](double t, double t_next) {
    const double step = t_next <= grid_end ? dense_step : kFarStepDays;
    return std::floor((t_next - t) / step);
  });
}

}  // namespace zelt

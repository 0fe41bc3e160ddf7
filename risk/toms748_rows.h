// Many independent root searches stepped together: Alefeld, Potra and Shi's Algorithm 748
// (ACM TOMS 21, 1995) as Boost.Math implements it, one function evaluation at a time, so that
// the next point of every unfinished row is priced in one batch.
//
// Each row keeps the state Boost's toms748_solve keeps in its locals; the interpolation and
// re-bracketing steps are Boost's own (boost::math::tools::detail), so a row takes exactly the
// points Boost's solver would take on the same function, tolerance and evaluation bound.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace zelt_risk {

// What became of one row's search.
enum class RootStatus : int32_t {
  kConverged = 0,     // the bracket met the tolerance or a point priced exactly
  kNotBracketed = 1,  // f(low) and f(high) have the same sign (or one is not a number)
  kMaxEvaluations = 2,// the evaluation bound was reached first; the bracket is returned
  kEvaluationFailed = 3  // f was not a finite number at a point inside the bracket
};

struct RootRow {
  double low = 0.0, high = 0.0;  // the bracket on entry, the final bracket on exit
  double f_low = 0.0, f_high = 0.0;
  double f_tolerance = 0.0;    // also stop once |f| at an end is at most this (0: only at f = 0)
  double root = 0.0;           // the end of the final bracket with the smaller |f|
  int32_t evaluations = 0;     // inside the bracket, not counting f_low and f_high
  RootStatus status = RootStatus::kConverged;
};

// f_batch(points, rows, values): evaluate f at points[k] for row rows[k] into values[k]
// (a NaN for a failed evaluation). Called once per round with every unfinished row.
using BatchFunction = std::function<void(const std::vector<double>& points,
                                         const std::vector<int64_t>& rows,
                                         std::vector<double>& values)>;

// Solves every row from its given bracket and end values. A row stops when
// high - low <= abs_tolerance + 4 eps |low|, when |f| at an end is at most the row's
// f_tolerance (exactly 0 for Boost's rule), or after max_evaluations points. The rows' steps
// run on up to `threads` threads (0: every core); f_batch is called from the calling thread.
// Returns the number of batch rounds.
int32_t solve_rows(std::vector<RootRow>& rows, double abs_tolerance, int32_t max_evaluations,
                   const BatchFunction& f_batch, int32_t threads = 0);

}  // namespace zelt_risk

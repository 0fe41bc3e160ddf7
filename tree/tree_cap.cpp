#include "tree/tree_cap.h"

namespace zelt {

int cap_steps_per_year(int steps, double cap_maturity) noexcept {
  // q truncates to n; every q below 1 truncates to 0 or less and is raised to 1, every q
  // from 21 up truncates past 20 and is cut to 20. Testing q itself keeps the conversion to
  // int inside its range, and !(q >= 1) also catches NaN.
  const double q = static_cast<double>(steps) / cap_maturity + 0.5;
  if (!(q >= 1.0)) return kMinCapStepsPerYear;
  if (q >= 21.0) return kMaxCapStepsPerYear;
  return static_cast<int>(q);
}

}  // namespace zelt

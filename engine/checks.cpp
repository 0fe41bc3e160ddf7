/*
 * Words the refusals and warnings that the engine's shared and per-row checks pass to the caller's
 * callback; output messages are written only when a check fires.
 */
#include "engine/checks.h"

#include <cmath>
#include <cstdio>

namespace zelt::engine {
namespace {

std::string shown(double v) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.15g", v);
  return buffer;
}

}  // namespace

// check_rows in engine.cpp tests the same two conditions on the bits of each double, so a change
// here must be made there too, or a refused row gets no message.
bool number_refused(const Parameter& p, double value, CheckMessage& message) {
  if (!std::isfinite(value)) {
    message = {2, p.name + " must be a finite number (got " + shown(value) + ")"};
    return true;
  }
  if (p.volatility && !(value > 0.0)) {
    message = {2, p.name + " must be above 0 (got " + shown(value) + ")"};
    return true;
  }
  return false;
}

void check_table(const Parameter& p, const double* xy, int64_t points, CheckMessage& refusal,
                 CheckMessage& warning) {
  if (p.required && points == 0) {
    refusal = {2, p.name + " has no points: this function needs a " + p.name};
    return;
  }
  const bool curve = p.name == "zero_curve";
  for (int64_t k = 0; k < points; ++k) {
    const double x = xy[2 * k];
    const double y = xy[2 * k + 1];
    if (!std::isfinite(x) || !std::isfinite(y)) {
      refusal = {2, p.name + " point " + std::to_string(k + 1) + " must be finite (got " +
                        shown(x) + ", " + shown(y) + ")"};
      return;
    }
    // The scan goes on after a warning because a later non-finite point must still refuse; a rate
    // of 5 suggests 0.05.
    if (curve && y > 1.0 && warning.severity == 0) {
      warning = {1, p.name + " rate " + shown(y) + " at " + shown(x) +
                        " years is above 1: rates are decimals: did you mean " + shown(y / 100.0) +
                        "?"};
    }
  }
}

}  // namespace zelt::engine

// The checks a host wants before pricing: values a user almost never means. They refuse a row
// (no price computed) when a number is NaN or infinite, a volatility is not above 0, a table
// holds a NaN or infinite point, or a required table (a zero curve) has no points; they warn,
// pricing the row, when a zero-curve rate is above 1, since rates are decimals.
#pragma once

#include <cstdint>
#include <string>

#include "engine/catalog.h"

namespace zelt::engine {

struct CheckMessage {
  int32_t severity = 0;  // 0 none, 1 warning, 2 refusal
  std::string text;
};

// One scalar number argument's value. Refusal text names the argument and the value.
bool number_refused(const Parameter& p, double value, CheckMessage& message);

// One table as given to a row: points (x, y) pairs, in the caller's order (a NaN x would
// otherwise vanish from the sorted list). Warnings and refusals name the table and the point
// (1-based). A refusal ends the check; the first warning is kept.
void check_table(const Parameter& p, const double* xy, int64_t points, CheckMessage& refusal,
                 CheckMessage& warning);

}  // namespace zelt::engine

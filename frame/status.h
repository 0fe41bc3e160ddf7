// Status codes of every export, named once. The pricing code returns these; the public
// header's ZQ_STATUS_* values are checked against them where the exports are compiled
// (exports/status_values.cpp), so the two lists cannot drift apart.
#pragma once

#include <cmath>

namespace zelt {

constexpr int kOk = 0;                 // success
constexpr int kBadBounds = -1;         // array bounds unreadable; tree cannot be built
constexpr int kBadElement = -2;        // array element unreadable; swap schedule failed
constexpr int kBadCapSchedule = -3;    // cap schedule cannot be built
constexpr int kNoArray = -4;           // no array given for an input or a grid
constexpr int kNotTwoDimensional = -5; // array or grid not two-dimensional
constexpr int kGridBounds = -6;        // display grid bounds unreadable
constexpr int kGridTooSmall = -7;      // display grid has too few rows
constexpr int kGridWrite = -8;         // display grid cell cannot be written
constexpr int kOutOfDomain = -9;       // argument outside the priced domain
constexpr int kNoMemory = -1;          // memory short (shares -1 with the bounds)

// The status of a price the caller is about to be given: a NaN or an infinity is no price
// (from finite inputs it is -9 all the same: a negative principal under a logarithm, a
// bond so long that its discount factors underflow to 0/0). Greeks are not judged: a finite
// price with a NaN gamma, as on the expiry day, is a success.
inline int price_status(double price) noexcept {
  return std::isfinite(price) ? kOk : kOutOfDomain;
}

}  // namespace zelt

// Status codes of every export, named once. Values are those of the public header.
#pragma once

#include <cmath>

#include "zelt.h"

namespace zelt {

constexpr int kOk = ZQ_STATUS_OK;                      // success
constexpr int kBadBounds = ZQ_STATUS_BOUNDS;           // array bounds unreadable; tree cannot be built
constexpr int kBadElement = ZQ_STATUS_ELEMENT;         // array element unreadable; swap schedule failed
constexpr int kBadCapSchedule = ZQ_STATUS_CAP_SCHEDULE; // cap schedule cannot be built
constexpr int kNoArray = ZQ_STATUS_NO_ARRAY;           // no array given for an input or a grid
constexpr int kNotTwoDimensional = ZQ_STATUS_NOT_2D;   // array or grid not two-dimensional
constexpr int kGridBounds = ZQ_STATUS_GRID_BOUNDS;     // display grid bounds unreadable
constexpr int kGridTooSmall = ZQ_STATUS_GRID_TOO_SMALL; // display grid has too few rows
constexpr int kGridWrite = ZQ_STATUS_GRID_WRITE;       // display grid cell cannot be written
constexpr int kOutOfDomain = ZQ_STATUS_DOMAIN;         // argument outside the priced domain
constexpr int kNoMemory = ZQ_STATUS_BOUNDS;            // memory short (shares -1 with the bounds)

// The status of a price the caller is about to be given: a NaN or an infinity is no price
// (from finite inputs it is -9 all the same: a negative principal under a logarithm, a
// bond so long that its discount factors underflow to 0/0). Greeks are not judged: a finite
// price with a NaN gamma, as on the expiry day, is a success.
inline int price_status(double price) noexcept {
  return std::isfinite(price) ? kOk : kOutOfDomain;
}

}  // namespace zelt

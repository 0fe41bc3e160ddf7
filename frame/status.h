// Status codes of every export, named once. Values are those of the public header.
#pragma once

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

}  // namespace zelt

// The public header's status values are the frame's: a change to either list that the other
// does not follow stops the build here.
#include "frame/status.h"
#include "zelt.h"

static_assert(ZQ_STATUS_OK == zelt::kOk, "ZQ_STATUS_OK");
static_assert(ZQ_STATUS_BOUNDS == zelt::kBadBounds, "ZQ_STATUS_BOUNDS");
static_assert(ZQ_STATUS_ELEMENT == zelt::kBadElement, "ZQ_STATUS_ELEMENT");
static_assert(ZQ_STATUS_CAP_SCHEDULE == zelt::kBadCapSchedule, "ZQ_STATUS_CAP_SCHEDULE");
static_assert(ZQ_STATUS_NO_ARRAY == zelt::kNoArray, "ZQ_STATUS_NO_ARRAY");
static_assert(ZQ_STATUS_NOT_2D == zelt::kNotTwoDimensional, "ZQ_STATUS_NOT_2D");
static_assert(ZQ_STATUS_GRID_BOUNDS == zelt::kGridBounds, "ZQ_STATUS_GRID_BOUNDS");
static_assert(ZQ_STATUS_GRID_TOO_SMALL == zelt::kGridTooSmall, "ZQ_STATUS_GRID_TOO_SMALL");
static_assert(ZQ_STATUS_GRID_WRITE == zelt::kGridWrite, "ZQ_STATUS_GRID_WRITE");
static_assert(ZQ_STATUS_DOMAIN == zelt::kOutOfDomain, "ZQ_STATUS_DOMAIN");

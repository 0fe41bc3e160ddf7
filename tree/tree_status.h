// The statuses a short-rate tree reports, as the frame names them.
#pragma once

#include "frame/status.h"

namespace zelt {

constexpr int kTreeNotBuilt = kBadBounds;    // -1: the tree cannot be built
constexpr int kTreeTooLarge = kOutOfDomain;  // -9: the tree would exceed its work bounds

}  // namespace zelt

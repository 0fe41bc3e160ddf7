// A group of a book's rows (face/plan.h) priced through the engine in one call, its results
// and messages put into the rows' results.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "face/plan.h"
#include "face/result.h"

namespace zelt_cli {

using zelt::face::Group;
using zelt::face::RowResult;

// Prices g's rows, counting them in *done. A display row is drawn within the display
// command's limit. Throws std::bad_alloc when memory runs out.
void price_group(const Group& g, std::vector<RowResult>& rows, bool checks,
                 std::atomic<int64_t>* done);

}  // namespace zelt_cli

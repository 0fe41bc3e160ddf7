// A display row of a book (face/book.h): the tree drawn as the display command draws it, within
// the command's limit on the bytes of its CSV, its price put into the row's results.
#pragma once

#include <cstddef>

#include "face/plan.h"
#include "face/result.h"

namespace zelt_cli {

// Row r of the display group g priced into out (face::DisplayRow). Throws UsageError for the
// row, std::bad_alloc when memory runs out.
void price_display_row(const zelt::face::Group& g, size_t r, bool checks,
                       zelt::face::RowResult& out);

}  // namespace zelt_cli

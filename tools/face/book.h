// A book's records read and priced: the step between the CSV reader (face/csv.h) and the
// result rows (face/result.h) that every face taking a book shares (the command line's
// `zelt book`, the service's POST /book). Rows are grouped by function (face/plan.h) and each
// group is priced through the engine in one call.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "face/csv.h"
#include "face/plan.h"
#include "face/result.h"
#include "face/table.h"

namespace zelt::face {

// Prices row r of a display group (a tree drawn into grids): the face that draws trees gives
// it, with the display limits of its medium. Throws UsageError for the row, std::bad_alloc.
using DisplayRow = void (*)(const Group& group, size_t r, bool checks, RowResult& out);

struct BookPricing {
  bool strict = false;           // a quote inside an unquoted field is an error
  bool checks = true;            // refuse values a user almost never means
  bool exact = false;            // the engine's exact mode
  int32_t threads = 1;           // engine threads for each group's call (0: all cores)
  int32_t max_steps = 0;         // tree steps a row may ask for (0: no bound but the engine's)
  DisplayRow display = nullptr;  // null: a display row is an error of its own
};

// The book's header from the first record of batch; where names the book in messages
// ("book.csv"). Unknown columns are put into *warning (strict: a UsageError).
Header read_book_header(const CsvBatch& batch, const std::string& where, bool strict,
                        std::string* warning);

// Reads the records [first, first + results.size()) of batch and prices them by function,
// one result row for each (its line, id, command, date, status or error, results), counting
// them in *done.
void read_and_price(const CsvBatch& batch, size_t first, const Header& header, TableCache& tables,
                    int32_t book_today, const BookPricing& pricing, std::vector<RowResult>& results,
                    std::atomic<int64_t>* done);

// Prices g's rows through the engine in one call (a display group row by row, through
// pricing.display), counting them in *done. Throws std::bad_alloc when memory runs out.
void price_group(const Group& g, std::vector<RowResult>& rows, const BookPricing& pricing,
                 std::atomic<int64_t>* done);

}  // namespace zelt::face

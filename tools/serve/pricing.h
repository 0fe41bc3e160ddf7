// Rows priced through the engine, and the tree pictures of the display functions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "request.h"
#include "zelt_engine.h"

namespace zelt_serve {

struct RowOutcome {
  int32_t status = 0;           // the export's status, or ZELT_ENGINE_REFUSED
  std::vector<double> results;  // in the catalog's order; NaN where nothing was written
  std::vector<std::string> warnings;
  std::string refusal;  // why the checks refused the row, naming the argument
};

// Where the engine's messages about rows go: row i's to (*rows)[i].
struct Messages {
  std::vector<RowOutcome>* rows;
};
void collect(void* context, int64_t row, int32_t severity, const char* text);

// The engine's columns and tables for rows of one shape: one column per argument given,
// every row's own points with offsets.
struct EngineCall {
  explicit EngineCall(const std::vector<const Row*>& rows);
  // Options for this call: the date for rows without their own, the threads, the messages.
  zelt_options options(int32_t today, int32_t threads, Messages& messages) const;
  std::vector<std::vector<double>> numbers;
  std::vector<std::vector<int32_t>> ints;
  std::vector<zelt_column> columns;
  std::vector<std::vector<double>> xy;
  std::vector<std::vector<int64_t>> offsets;
  std::vector<zelt_table> tables;
  std::vector<int32_t> dates;
};

// Prices rows that share a shape (the same function, arguments given and checks) in one engine call
// on up to threads threads (0: all cores). A row whose today is 0 is priced as of today. Throws
// BadRequest with the engine's message for a call it rejects (a required argument missing, a bad
// date).
std::vector<RowOutcome> price_rows(const std::vector<const Row*>& rows, int32_t today,
                                   int32_t threads);

struct Picture {
  RowOutcome outcome;  // results: the price (row 0 of the node grid)
  std::string svg;     // empty unless the status is 0
};

// The tree of a display function's row, drawn as the command line draws it. Refuses
// (BadRequest naming steps) a tree of more than max_nodes nodes.
Picture draw_tree(const Row& row, int32_t today, int64_t max_nodes);

// "ZQ_Swap returned status -2: ..." for a failure status, "" for 0.
std::string status_message(const Function& function, const RowOutcome& outcome);

}  // namespace zelt_serve

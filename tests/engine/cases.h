// Rows to price both ways, through the exports and through the engine: cases drawn from the
// catalog (every function's typical row, each argument moved one at a time, codes and counts
// the export refuses, empty and odd tables) and the rows of a book file. The export runner
// (run under faketime to pin the exports' clock) and the engine tests build the same list, so
// their outputs can be matched row by row.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/catalog.h"

namespace zelt_engine_test {

using Points = std::vector<std::pair<double, double>>;

struct Case {
  const zelt::engine::Function* f = nullptr;
  std::string label;
  std::vector<std::optional<double>> scalars;  // per catalog scalar; nullopt: the default
  std::vector<std::optional<Points>> tables;   // per catalog table; nullopt: not given
};

// Every function's cases (display functions excluded).
std::vector<Case> catalog_cases();

// The rows of a book (the command line's CSV: id, command, one column per option); tables
// named in it are read relative to the book's folder.
std::vector<Case> book_cases(const std::string& path);

// The value of scalar k after defaults, as a host resolves them before calling the export.
double resolved(const Case& c, size_t k);

// The export's results and status for one case, called through libzelt (results the export
// leaves untouched stay NaN).
struct Outcome {
  int32_t status = 0;
  std::vector<double> results;
};
Outcome call_export(void* symbol, const Case& c);

// A display function's typical call (the catalog's examples) through its export into grids of
// the catalog's least shapes, every cell first -7.0; grids row-major in the catalog's order.
struct DisplayOutcome {
  int32_t status = 0;
  std::vector<std::vector<double>> grids;
};
DisplayOutcome call_export_display(void* symbol, const zelt::engine::Function& f);

// Bits of a double as 16 hex digits, and back.
std::string hex_bits(double v);
double from_hex_bits(const std::string& s);

// The dates the comparisons run on (yyyymmdd): month ends and a 29 February among them.
const std::vector<int32_t>& comparison_dates();

}  // namespace zelt_engine_test

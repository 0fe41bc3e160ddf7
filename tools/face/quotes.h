// A quotes file: the market quotes a zero curve is bootstrapped from (include/zelt_curves.h),
// one instrument a row, read through the faces' CSV reader and the grammar of a cell.
//
//   instrument  deposit, fra, swap, bond or zero (any case)
//   maturity    years to the last payment, or its date YYYY-MM-DD (days from the valuation
//               date over 365)
//   quote       a rate, decimal (0.0485 for 4.85 %); a bond's price per 100 of principal
//   frequency   swap, bond: payments per year, 1, 2, 4 or 12
//   start       fra: years to the start of the period (or its date); swap: years to the
//               start of the first period, 0 or later
//   coupon      bond: annual coupon rate, decimal
//   dirty       bond: a flag word, true when the quote is the dirty price (default clean)
//
// The header names the columns in any order (instrument, maturity and quote must be there);
// an empty cell, or a column left out, reads as 0, but instrument, maturity and quote must be
// given on every row. Blank lines are skipped. Every bad cell is one message naming the file,
// its line and its column; all of them come together in one UsageError.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "zelt_curves.h"

namespace zelt::face {

// The columns a quotes file may have, in the order examples/quotes.csv gives them.
const std::vector<std::string>& quote_columns();

struct QuoteRows {
  std::vector<zelt_curves_quote> quotes;
  std::vector<int64_t> lines;  // by row: the row's line in the file (1 = the header)
};

// Reads a quotes file from in; name is the file's name in messages. Times given as dates are
// counted from today (yyyymmdd). Throws UsageError (every bad cell, one a line).
QuoteRows read_quotes(std::istream& in, const std::string& name, int32_t today);
// The same from the file at path ("-": standard input).
QuoteRows read_quotes_file(const std::string& path, int32_t today);

}  // namespace zelt::face

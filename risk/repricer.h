// One call of the engine as the caller gave it (function, columns, tables, options), priced
// again with some arguments changed: the bumps of the risk measures, the trial volatilities of
// an implied-volatility search, the flat curves of a yield search. Every repricing is one
// engine batch over the rows asked for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zelt_engine.h"

namespace zelt_risk {

// What the risk code needs to know of a catalog function.
struct FunctionInfo {
  std::string name;
  struct Argument {
    std::string name;
    bool is_number;    // double column; otherwise int32
    std::string unit;  // catalog unit ("years", ...)
  };
  std::vector<Argument> arguments;
  std::vector<std::string> tables;
  std::vector<std::string> results;
  bool uses_today = false;
  bool display = false;

  const Argument* argument(const std::string& n) const;
  // The argument carrying the volatility ("volatility", "yield_volatility"), or nullptr.
  const char* volatility_argument() const;
  bool has_table(const std::string& n) const;
};

// The catalog entry of `function`, or nullptr.
const FunctionInfo* find_function(const std::string& function);

// A number argument replaced for the rows priced: one value (every row) or one per row.
struct NumberOverride {
  std::string name;
  std::vector<double> values;
};
// An integer argument replaced for the rows priced.
struct IntOverride {
  std::string name;
  std::vector<int32_t> values;
};

// A table replaced for the rows priced: shared (offsets empty) or one per row priced.
struct TableOverride {
  std::string name;
  std::vector<double> xy;
  std::vector<int64_t> offsets;  // empty, or rows priced + 1
};

struct Reprice {
  std::vector<NumberOverride> numbers;
  std::vector<IntOverride> ints;
  std::vector<TableOverride> tables;
  int32_t day_shift = 0;          // calendar days added to every row's valuation date
  bool forward_messages = false;  // pass the engine's messages to the caller's handler
};

// Calendar date yyyymmdd moved by `days`; 0 when `date` is not a calendar date.
int32_t add_days(int32_t date, int32_t days);
// The machine's local date as yyyymmdd.
int32_t local_date();

class Repricer {
 public:
  // Takes the call as given; nothing is copied but the options. Check ok() / error().
  Repricer(const char* function, int64_t n, const zelt_column* columns, int32_t ncolumns,
           const zelt_table* tables, int32_t ntables, const zelt_options* options);

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  int32_t error_code() const { return code_; }
  const FunctionInfo& info() const { return *info_; }
  int64_t rows() const { return n_; }
  const zelt_options& options() const { return options_; }

  // The caller's column / table of that name, or nullptr.
  const zelt_column* column(const std::string& name) const;
  const zelt_table* table(const std::string& name) const;
  // The value of a number argument in row i (the column's, else nullptr-default: NaN).
  double number(const std::string& name, int64_t row) const;

  // Prices `subset` (row indices; nullptr = every row) with the changes of `r`, writing the
  // first catalog result and the row statuses (one per row priced). Returns the engine's
  // call status; on a call error, error() says why.
  int32_t price(const std::vector<int64_t>* subset, const Reprice& r, std::vector<double>& out,
                std::vector<int32_t>& statuses);

 private:
  const FunctionInfo* info_ = nullptr;
  int64_t n_ = 0;
  std::vector<zelt_column> columns_;
  std::vector<zelt_table> tables_;
  zelt_options options_{};
  std::string error_;
  int32_t code_ = 0;
  std::vector<std::vector<double>> dscratch_;
  std::vector<std::vector<int32_t>> iscratch_;
  std::vector<std::vector<int64_t>> oscratch_;
};

}  // namespace zelt_risk

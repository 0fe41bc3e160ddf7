// One instrument, or a column of them, as engine arguments: read from `--name value` options
// or from CSV rows, by the engine catalog's description of the function.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "zelt_engine.h"

namespace zelt_risk_cli {

struct UsageError : std::runtime_error {
  explicit UsageError(const std::string& m) : std::runtime_error(m) {}
};

// The catalog entry of a function named as on the command line (kebab or snake case).
const nlohmann::json& catalog_function(const std::string& command);
std::string snake(std::string s);
std::string kebab(std::string s);

// Engine columns and tables over n rows, with storage that stays put.
class Batch {
 public:
  Batch(const nlohmann::json& function, int64_t n) : f_(function), n_(n) {}
  const std::string name() const { return f_["name"]; }
  int64_t rows() const { return n_; }

  // Sets argument `arg` (catalog name) from text, one value per row (or one for all).
  // Numbers, integers, flags (1/0 or the flag's words) and choices (word or code).
  void set(const std::string& arg, const std::vector<std::string>& text, const std::string& where);
  // A table from "x:y,x:y" or a CSV file of x,y lines (a header line is skipped).
  void set_table(const std::string& table, const std::string& text);
  bool has(const std::string& arg) const;
  bool is_argument(const std::string& arg) const;
  bool is_table(const std::string& table) const;
  // The value of a number argument in a row (NaN when not given).
  double number(const std::string& arg, int64_t row) const;
  const std::vector<double>* table_points(const std::string& table) const;

  const zelt_column* columns() const { return cols_.data(); }
  int32_t ncolumns() const { return static_cast<int32_t>(cols_.size()); }
  const zelt_table* tables() const { return tabs_.data(); }
  int32_t ntables() const { return static_cast<int32_t>(tabs_.size()); }

 private:
  const nlohmann::json& f_;
  int64_t n_;
  std::deque<std::string> names_;
  std::deque<std::vector<double>> numbers_;
  std::deque<std::vector<int32_t>> ints_;
  std::vector<zelt_column> cols_;
  std::map<std::string, std::vector<double>> table_xy_;
  std::vector<zelt_table> tabs_;
};

// Parses `--name value` pairs (kebab or snake names; flags as --on-word / --off-word, e.g.
// --call / --put) into a one-row batch. Options the function does not take are returned in
// `rest` (name without dashes -> value, "" for a bare flag) for the subcommand to use.
void parse_options(Batch& b, const std::vector<std::string>& args, std::map<std::string, std::string>& rest,
                   const std::vector<std::string>& valued_rest);

// A CSV table: header and rows, fields split on commas (quotes honoured).
struct Csv {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  std::vector<int64_t> lines;  // the file line of each row
};
Csv read_csv(const std::string& path);

}  // namespace zelt_risk_cli

// What the risk subcommands share: the catalog's measures as JSON, resolved requests as engine
// columns over many rows, the engine's options with its messages sent to standard error, and
// numbers written in full.
#pragma once

#include <deque>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "invocation.h"
#include "zelt_engine.h"

namespace zelt_cli {

const nlohmann::json& catalog_root();
// The catalog measure named (implied_volatility, ...); throws UsageError when there is none.
const nlohmann::json& catalog_measure(const std::string& name);
bool measure_applies(const nlohmann::json& measure, const std::string& function);
// A measure field's unit or default for the function (one value, or one by function).
nlohmann::json for_function(const nlohmann::json& value, const std::string& function);

// A number as the shortest text that reads back to the same double (17 significant digits
// at most); nan and inf as such.
std::string full_number(double v);

// Rows of one function as engine columns and tables: each request's arguments in a column
// (one value per row), the tables of the first request shared by all (the rows are grouped
// by their tables), arguments and tables in leave_out not given.
class EngineRows {
 public:
  EngineRows(const std::vector<const Request*>& rows, const std::set<std::string>& leave_out);
  const zelt_column* columns() const { return columns_.data(); }
  int32_t ncolumns() const { return static_cast<int32_t>(columns_.size()); }
  const zelt_table* tables() const { return tables_.data(); }
  int32_t ntables() const { return static_cast<int32_t>(tables_.size()); }
  int64_t rows() const { return n_; }
  // The zero curve's points (empty when the function takes none).
  const Points& curve() const { return curve_; }
  // A table given beside the rows' own (calibrate's --curve), shared by every row.
  void add_table(const std::string& name, const Points& points);

 private:
  int64_t n_ = 0;
  std::deque<std::vector<double>> numbers_, xy_;
  std::deque<std::string> names_;
  std::deque<std::vector<int32_t>> ints_;
  std::vector<zelt_column> columns_;
  std::vector<zelt_table> tables_;
  Points curve_;
};

// The engine's messages about rows, on standard error as "zelt COMMAND: WHERE: text", WHERE
// naming the row's book line when there are lines.
struct RiskMessages {
  std::string prefix;          // "zelt risk book.csv"
  std::vector<int64_t> lines;  // the book line of each row, or empty for one instrument
  int refusals = 0;
};
zelt_options risk_options(int32_t today, bool checks, RiskMessages& messages);

// Every sensitivity the catalog gives the function (price ... dv01, the DV01 and key rates when
// the curve has points), for the rows: values[k][i] is measure k of row i.
struct Sensitivities {
  std::vector<std::string> names, units;
  std::vector<std::vector<double>> values;
  std::vector<int32_t> statuses;
  std::vector<double> curve_years;
  std::string key_rate_unit;
  std::vector<std::vector<double>> key_rates;  // per row, per curve point
};
Sensitivities sensitivities(const std::string& function, const EngineRows& rows,
                            const zelt_options& options);
// "key_rate_0.25"
std::string key_rate_name(double years);

// A row status in words: an engine or library status, a search's failure, a refusal.
std::string risk_status_text(int32_t status);

}  // namespace zelt_cli

// A book's results as every face writes them (docs/tools.md, "The book dialect"): one row per
// input record, in input order, with the columns
//
//   line, id (when the book has one), command, today, status, message,
//   price, value, delta, gamma, vega, theta, rho
//
// Numbers are written in the shortest form that reads back to the same double (up to 17
// significant digits); a result the function does not give is an empty field. Every text field
// goes through write_csv_text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "face/catalog.h"

namespace zelt::face {

// The result columns every row has, whatever its function.
const std::vector<std::string>& result_columns();
int result_index(const std::string& name);  // -1 when not a result column

// One row's outcome, as the output shows it.
struct RowResult {
  int64_t line = 0;
  std::string_view id, command;  // into the batch's text, or into kept
  std::string kept[2];           // id and command when they were unquoted into scratch
  bool usage_error = false;
  std::string error;    // usage error, or why the row was refused
  std::string warning;  // priced, with a remark on an input
  bool available = true;
  int32_t status = 0;
  int32_t today = 0;
  const ExportEntry* entry = nullptr;
  double results[8] = {};  // by result_columns() index
  uint8_t present = 0;     // bit k: results[k] was written
  void set(int column, double value) {
    results[column] = value;
    present |= static_cast<uint8_t>(1u << column);
  }
};

// A double in the shortest text that reads back to it.
void append_number(std::string& out, double value);

void csv_header(std::string& out, bool with_id);
void csv_row(std::string& out, const RowResult& row, bool with_id);
void json_row(std::string& out, const RowResult& row, bool with_id);

}  // namespace zelt::face

// A book's header read into a plan, and its rows read into engine columns: the step every
// face that takes a table of instruments (the book, a posted book, a frame of rows) shares.
//
// A header word is trimmed, lower-cased, its '_' read as '-' and a leading "--" dropped; it
// names an argument by its name (zero-curve), its option (curve, call, put) or an alias of the
// catalog; command, id and today are the book's own columns, and dirty prices bond-price as
// bond-price2. Other words are unknown columns, ignored with a warning (strict: an error).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "face/catalog.h"
#include "face/csv.h"
#include "face/table.h"

namespace zelt::face {

// What a known header column means to one function.
enum class Role : uint8_t { kNone, kValue, kOn, kOff, kDirty };
struct Cell {
  Role role = Role::kNone;
  uint16_t arg = 0;  // the argument it sets
};

// How each known header column feeds one function's arguments.
struct Plan {
  const ExportEntry* entry = nullptr;
  std::vector<Cell> cells;  // by known column (Header::known)
};

struct Header {
  std::vector<std::string> names;  // by column, as normalised
  int command = -1, id = -1, today = -1;
  std::vector<int32_t> known;  // by column: its index in each Plan::cells, or -1 (not an argument)
  std::vector<bool> ignored;   // by column: unknown
  std::vector<Plan> plans;     // parallel to export_table()
  bool has_tables = false;     // some column holds a table for some function
  uint64_t serial = 0;         // this header among all read, for the threads' last answers
  const Plan* find(std::string_view command) const;
};

// The most columns a header may have.
constexpr size_t kMaxColumns = size_t{1} << 20;

// Reads the header record; where_line ("book.csv:1") prefixes a message. Unknown columns are a
// UsageError when strict, else *warning names them (the first 20, then how many more).
Header read_header(const CsvFields& fields, const std::string& where_line, bool strict,
                   std::string* warning);

// The rows of one function within a chunk, as columns: one per argument.
struct Group {
  const ExportEntry* entry = nullptr;
  std::vector<uint32_t> rows;                      // index of each row in the chunk
  std::vector<std::vector<double>> numbers;        // [argument][row], number arguments
  std::vector<std::vector<int32_t>> integers;      // [argument][row], integer, flag, choice
  std::vector<std::vector<const Points*>> tables;  // [argument][row], table arguments
  std::vector<int32_t> today;                      // yyyymmdd per row
};

// One call's arguments as its cells or options give them, before the defaults; by argument.
struct Given {
  static constexpr size_t kMaxArgs = 32;
  double numbers[kMaxArgs] = {};
  int32_t integers[kMaxArgs] = {};
  const Points* tables[kMaxArgs] = {};
  bool on[kMaxArgs] = {}, off[kMaxArgs] = {}, present[kMaxArgs] = {};
};

// The defaults of the arguments not given (a value, another argument's value, an empty table,
// a flag set when a table has points). The required ones missing are one UsageError naming
// them all: "missing required column spot" (columns) or "missing required option --spot".
void apply_defaults(const ExportEntry& entry, Given& given, bool columns);

// What reading a row gives before pricing.
struct RowRead {
  const ExportEntry* entry = nullptr;
  int32_t today = 0;
};

// Reads one record's cells into its function's group (added to groups when new) as row
// index; throws UsageError naming the column. strict: a quote inside an unquoted field is an
// error. command is the row's command cell. *out is filled as far as the row was read (the
// function and date once its command is known).
void read_row(const CsvFields& fields, std::string_view command, const Header& header,
              TableCache& tables, int32_t book_today, bool strict, std::vector<Group>& groups,
              uint32_t index, RowRead* out);

// "column 3 (spot)"
std::string where_column(const Header& header, size_t column);

}  // namespace zelt::face

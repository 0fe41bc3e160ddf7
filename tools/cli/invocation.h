// One priced instrument: a subcommand's options as the user gave them, resolved into the
// export's arguments (defaults applied, tables read), then called.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <string>
#include <vector>

#include "usage_error.h"

namespace zelt_cli {

// What the options of one subcommand hold after parsing, one entry per argument.
struct GivenValue {
  std::string text;  // a number, a choice's word, or a table's file name / inline points
  bool on = false;   // flags
  bool off = false;
};

struct Options {
  bool json = false;
  std::string svg;    // display commands: where to draw the tree
  std::string today;  // YYYY-MM-DD, or empty: today's local date
  bool no_checks = false;
};

struct ParsedCommand {
  const ExportEntry* entry = nullptr;
  std::vector<GivenValue> given;  // parallel to entry->args
  bool dirty = false;             // bond-price --dirty: priced by ZQ_BondPrice2
  Options options;
  CLI::App* app = nullptr;
};

// Adds the subcommand of entry to parent, binding its options to parsed (which must outlive
// parent). Every argument gets its option; the display commands also get --svg.
CLI::App* add_export_command(CLI::App& parent, const ExportEntry& entry, ParsedCommand& parsed);

// The export's arguments, fully resolved.
struct Request {
  const ExportEntry* entry = nullptr;
  std::vector<double> numbers;    // parallel to entry->args
  std::vector<int32_t> integers;  // parallel to entry->args
  std::vector<Points> tables;     // parallel to entry->args
  int32_t today = 0;              // valuation date yyyymmdd
  bool checks = true;             // refuse values a user almost never means
  int64_t display_byte_limit =
      0;  // display commands: refuse a tree whose output would pass this (0: none)
  int64_t display_bytes_per_node = 0;
  std::vector<std::string> notes;  // how a date given for a time in years was read
};

// A display prints every node of its tree; its output may not pass this many bytes.
constexpr int64_t kDisplayByteLimit = int64_t{50} << 20;
// Bytes a display writes per node of its tree, by output; the bound on a display's size
// divides by them. Measured on the outputs of a 200-step tree and rounded up.
constexpr int64_t kDisplayCsvBytesPerNode = 70;
constexpr int64_t kDisplayJsonBytesPerNode = 80;
constexpr int64_t kDisplaySvgBytesPerNode = 400;

// Applies the defaults, reads the tables (relative file names against base_dir) and checks
// that every required option was given, as of the valuation date today (a time in years given
// as a date counts from it). Throws UsageError naming every missing option.
Request resolve(const ParsedCommand& parsed, const std::string& base_dir, int32_t today);

// A display grid after the call, rows x columns, row-major; cells the export left alone are NaN.
struct Grid {
  std::string name;
  std::vector<double> cells;
  int64_t rows = 0;
  int64_t columns = 0;
  double at(int64_t row, int64_t column) const {
    return cells[static_cast<size_t>(row * columns + column)];
  }
};

struct Outcome {
  const ExportEntry* entry = nullptr;
  bool available = true;  // false: the call was refused (checks, a bound); message says why
  std::string message;
  std::vector<std::string> warnings;  // priced, with a remark on an input
  int32_t today = 0;                  // the valuation date priced as of
  int32_t status = 0;
  std::vector<std::pair<std::string, double>> results;  // name, value, in the header's order
  std::vector<Grid> grids;                              // display commands
  std::vector<std::string> notes;                       // from the request
};

// Prices the request through the engine. Results the export did not write read NaN. Throws
// UsageError for a call the engine rejects as malformed, std::bad_alloc when out of memory.
Outcome run(const Request& request);

}  // namespace zelt_cli

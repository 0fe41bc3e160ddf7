// The engine's catalog of zelt's functions as every C++ face sees it: for each function its
// subcommand, its arguments in the order the export declares them, with the option (or book
// column) that sets each one, its meaning and units, and its default; and the words of a cell
// (true and false) and the aliases of argument names. Built once from
// zelt_engine_catalog_json(), the one description of the functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zelt::face {

// How one argument of an export is given on the command line.
enum class Kind {
  kNumber,   // double by value: --name VALUE
  kInteger,  // 32-bit int by value: --name N
  kFlag,     // 32-bit int 1 or 0: --on (1) and, when there is one, --off (0)
  kChoice,   // 32-bit int code: --name WORD, one word per code (the code itself is accepted too)
  kTable,    // SAFEARRAY** read by the export: --name FILE or inline "x:y,x:y"
  kGrid,     // SAFEARRAY** written by the export (display grids), sized by the command
  kResult    // double* written by the export
};

struct Choice {
  std::string word;
  int32_t code;
};

// Where an argument's value comes from when its option is not given.
enum class Default {
  kRequired,      // a usage error naming the option
  kValue,         // default_value
  kFromArgument,  // the value of the argument named default_argument (e.g. spot)
  kEmptyTable,    // an empty two-column table
  kTableGiven     // flags only: 1 when the table named default_argument has rows, else 0
};

struct ArgSpec {
  std::string name;  // the argument's name in zelt.h
  Kind kind = Kind::kNumber;
  std::string option;      // long option without dashes; for kFlag the option that gives 1
  std::string off_option;  // kFlag: the option that gives 0 (may be empty)
  std::string help;        // meaning and units; for kFlag what 1 means
  std::string off_help;    // kFlag: what 0 means
  Default default_kind = Default::kRequired;
  double default_value = 0.0;
  std::string default_argument;
  std::vector<Choice> choices;  // kChoice only
  std::string result;           // kResult: the result's name (price, delta, ...)
  std::string unit;             // "years", "decimal per year", ...
};

enum class Display { kNone, kEquityTree, kShortRateTree };

struct ExportEntry {
  std::string command;        // subcommand, kebab case
  std::string symbol;         // the export of libzelt it prices as
  std::string function;       // the engine's name (black_scholes)
  std::string summary;        // one line for `zelt list` and --help
  std::vector<ArgSpec> args;  // in the export's order
  Display display = Display::kNone;
  bool uses_today = false;  // priced as of the valuation date
};

// All 24 functions, in the catalog's order.
const std::vector<ExportEntry>& export_table();
const ExportEntry* find_export(const std::string& command);

// "--spot" for an option name; "--call or --put" for a flag with two options.
std::string option_label(const ArgSpec& arg);

// The words a flag cell may hold, lower case (matched case-insensitively after trimming).
struct FlagWords {
  std::vector<std::string> true_words;
  std::vector<std::string> false_words;
};
const FlagWords& flag_words();

// Other names of arguments, as a book's header or a request may give them ("call" for
// is_call, "put" for is_call negated, "curve" for zero_curve), by alias (lower case, '_'
// between words): the one of names the row's function takes.
struct Alias {
  std::vector<std::string> names;
  bool negated = false;  // a flag that is 1 when the cell is false
};
const std::map<std::string, Alias>& argument_aliases();

// Whether an argument is a time in years, which a calendar date may give instead.
bool takes_years(const ArgSpec& arg);

}  // namespace zelt::face

// The catalog: the one description of zelt's 24 pricing functions. For each function, its
// parameters in the order include/zelt.h declares the export's (scalar arguments, tables,
// results, display grids), each scalar's kind, unit, default, domain and help, a typical
// value for each input (what the tests and the fuzzer price), the statuses the export may
// return and what its results hold on a failure. The engine, the command line, the Python
// package (through the JSON), the fuzzer and the tests all read it; nothing else lists the
// signatures.
//
// The export's C signature is taken from zelt.h itself (decltype of the declaration, nothing
// linked): call_export() calls a resolved ZQ_ symbol from one Slot per parameter, and
// check_catalog() reports any entry whose parameters disagree with the declaration.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "safearray.h"

namespace zelt::engine {

enum class Kind : uint8_t {
  kNumber,   // double by value
  kInteger,  // int32_t by value: a count or a frequency
  kFlag,     // int32_t by value: 1 (on) or 0 (off)
  kChoice,   // int32_t by value: one of the argument's codes
  kTable,    // SAFEARRAY** read by the export as (x, y) rows
  kGrid,     // SAFEARRAY** written by a display export
  kResult,   // double* written by the export
};

// Where a scalar's value comes from when the caller does not give it.
enum class DefaultKind : uint8_t {
  kRequired,      // no default: the caller must give it
  kValue,         // default_value
  kFromArgument,  // the value of the argument named default_from (e.g. spot)
  kTableGiven,    // flags: 1 when the table named default_from has points, else 0
};

struct Choice {
  std::string word;
  int32_t code;
};

// One parameter of an export.
struct Parameter {
  std::string name;  // as in zelt.h
  Kind kind = Kind::kNumber;
  std::string unit;  // "years", "decimal per year", ...; empty for flags and choices
  std::string help;
  DefaultKind default_kind = DefaultKind::kRequired;
  double default_value = 0.0;
  std::string default_from;
  // What a user may mean: "any", "positive", "nonnegative", "finite", "1..100000",
  // "{1,2,4,12}". The library prices any value; the domain informs hosts.
  std::string domain = "any";
  // Flags: the words that give 1 and 0 (command-line options), and what each means.
  std::string on, off, on_help, off_help;
  std::vector<Choice> choices;  // kChoice only
  bool volatility = false;      // refused unless above 0 when checks are on
  // The typical value (numbers, integers, flags, choices) a plain contract uses.
  double example = 0.0;
  // Tables: what x and y hold, and whether a missing table is an error for the export.
  std::string x, y;
  bool required = false;
  std::vector<std::pair<double, double>> example_points;  // the typical table
  // Grids: rows and columns of the grid that holds the example's whole tree, and the meaning
  // of each column.
  int64_t example_rows = 0, example_cols = 0;
  std::string rows_meaning;
  std::vector<std::string> column_names;
  // Results: the short name hosts show (price, delta, ...).
  std::string result;

  bool scalar() const noexcept {
    return kind == Kind::kNumber || kind == Kind::kInteger || kind == Kind::kFlag ||
           kind == Kind::kChoice;
  }
};

// What an export's results hold after a failure with every result pointer valid.
enum class OnFailure : uint8_t {
  kUntouched,  // left as the caller had them
  kZeroed,     // 0.0: the interest-rate exports clear them first
  kNoResults,  // a display export, or one that fails only on a null result pointer
};

// A set of statuses in 0..-9, bit k standing for -k.
using StatusSet = uint16_t;

// One argument's storage as the export receives it.
struct Slot {
  double number = 0.0;
  int32_t integer = 0;
  SAFEARRAY** array = nullptr;
  double* result = nullptr;
};

// The C types the header declares, in order (tables and grids are both SAFEARRAY**).
enum class CType : uint8_t { kDouble, kInt32, kArray, kDoubleOut };

struct Function {
  std::string name;         // black_scholes, ...: the command line's subcommand with '_'
  std::string export_name;  // ZQ_BlackScholes
  std::string summary;
  bool uses_today = false;            // prices as of a valuation date
  bool display = false;               // writes display grids
  std::vector<Parameter> parameters;  // in the header's order
  StatusSet statuses = 0;
  OnFailure on_failure = OnFailure::kNoResults;
  std::vector<CType> ctypes;  // from zelt.h
  int32_t (*call)(void* symbol, const Slot* slots) = nullptr;

  // Indices into parameters of the scalars, tables, results and grids, each in order.
  std::vector<size_t> scalars, tables, results, grids;

  const Parameter* find(const std::string& parameter) const;
  // Position of the named parameter among the scalars (or tables, results, grids); -1 if none.
  int scalar_index(const std::string& parameter) const;
  int table_index(const std::string& parameter) const;
};

// ---- Beyond the functions: the words of a cell, the names a header may use, the risk measures

// The one list of words a cell, a request field or a flag value may use for true and false:
// lower case, matched without regard to case after trimming blanks. A flag's own words (its
// on and off, call and put) are read as well, by the argument.
struct CellWords {
  std::vector<std::string> true_words, false_words;
};
const CellWords& cell_words();

// A name a book header or a request field may give an argument or table besides its own: a
// flag's on word (call) or off word (put, negated), the zero curve as curve. Aliases are
// spelled with '_'; a dash in a name reads as '_'.
struct Alias {
  std::string alias;
  std::vector<std::string> names;  // what it stands for; a function takes at most one of them
  bool negated = false;            // an off word: the flag is 1 when the cell is false
};
// Derived from the functions' flags and tables, in the order they are first met.
const std::vector<Alias>& aliases();

// A value that varies with the function a measure is taken of (a volatility's unit, a
// bracket's end): one per function, in the measure's function order.
using ByFunction = std::vector<std::pair<std::string, std::string>>;
using NumberByFunction = std::vector<std::pair<std::string, double>>;

// An argument a measure takes beyond the function's own, or a result it gives.
struct MeasureField {
  std::string name;
  Kind kind = Kind::kNumber;       // number, integer, flag or choice
  ByFunction unit;                 // the unit for each function of the measure
  bool per_row = false;            // one value per row (a target price), else one per call
  bool required = false;           // arguments: no default
  NumberByFunction default_value;  // arguments not required: the default for each function
  std::vector<Choice> choices;     // kChoice only
  std::string help;
};

// A risk measure of libzelt_risk (include/zelt_risk.h), on the functions its rules admit.
struct Measure {
  std::string name;
  std::string summary;
  int32_t greek = -1;  // the slot of zelt_risk_greeks' outputs (ZELT_RISK_PRICE ...), or -1
  std::vector<std::string> functions;
  ByFunction solves;  // inversions: the argument (or table) solved for, left out of the columns
  std::vector<MeasureField> arguments, results;
  // Calibration: the function turning volatility quotes into prices, and the tree repricing
  // the fitted strip, for each function.
  ByFunction quotes_through, repriced_on;
};
const std::vector<Measure>& measures();
const Measure* find_measure(const std::string& name);

// All 24 functions, in the header's order.
const std::vector<Function>& catalog();
const Function* find_function(const std::string& name);
const Function* find_export(const std::string& export_name);

// Empty when every function's parameters agree in count and C type with zelt.h; otherwise
// one line per disagreement.
std::vector<std::string> check_catalog();

// "number", "integer", "flag", "choice", "table", "grid", "result".
const char* kind_name(Kind k);

// The catalog as the JSON that zelt_engine_catalog_json serves.
const std::string& catalog_json();

// Calls the export at `symbol` (resolved by the caller) with one slot per parameter.
inline int32_t call_export(const Function& f, void* symbol, const Slot* slots) {
  return f.call(symbol, slots);
}

// A set of statuses from a list of values 0..-9.
constexpr StatusSet status_set(std::initializer_list<int> list) {
  StatusSet s = 0;
  for (int v : list) s = static_cast<StatusSet>(s | (1u << static_cast<unsigned>(-v)));
  return s;
}
inline bool status_allowed(StatusSet set, int32_t status) {
  return status <= 0 && status >= -9 && ((set >> static_cast<unsigned>(-status)) & 1u) != 0;
}

}  // namespace zelt::engine

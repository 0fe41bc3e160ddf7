// The engine's catalog as the service's routes use it: each function's arguments, tables,
// results and grids as the face library reads them (face/catalog.h), and the risk measures.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace zelt_serve {

enum class Kind { kNumber, kInteger, kFlag, kChoice };

struct Choice {
  std::string word;
  int32_t code = 0;
};

struct Argument {
  std::string name;
  Kind kind = Kind::kNumber;
  std::string unit;
  bool required = false;  // the catalog's default is null
  std::string on, off;    // flags: the words for 1 and 0 ("call", "put"); may be empty
  std::vector<Choice> choices;
};

struct Table {
  std::string name;  // "dividends", "zero_curve"
  bool required = false;
};

struct Function {
  std::string name;  // black_scholes
  std::string symbol;
  bool display = false;
  bool uses_today = false;
  std::vector<Argument> arguments;  // in the export's order
  std::vector<Table> tables;
  std::vector<std::string> results;  // catalog order
  std::vector<std::string> grids;    // display functions
  const Argument* argument(const std::string& name) const;
  int table_index(const std::string& name) const;  // -1: no such table
};

// A field of a risk measure (an argument of the search, or a result): its unit may differ
// by function.
struct MeasureField {
  std::string name;
  bool required = false;
  std::vector<std::pair<std::string, std::string>> units;  // (function, unit); "" for all
  std::string unit_for(const std::string& function) const;
};

// A risk measure of the catalog: implied_volatility, delta, dv01, key_rate_deltas, ...
struct Measure {
  std::string name;
  int greek = -1;                      // its slot in zelt_risk_greeks, or -1
  std::vector<std::string> functions;  // those it applies to
  std::vector<MeasureField> arguments, results;
  std::vector<std::pair<std::string, std::string>> solves;  // (function, argument solved for)
  bool applies(const std::string& function) const;
  std::string solved(const std::string& function) const;  // "" when none
};

class Catalog {
 public:
  Catalog();                                            // parses the engine's catalog
  const Function* find(const std::string& name) const;  // "black_scholes" or "black-scholes"
  const std::vector<Function>& functions() const { return functions_; }
  const std::vector<Measure>& measures() const { return measures_; }
  const Measure* measure(const std::string& name) const;  // null when there is none
  const std::string& json() const { return json_; }       // the catalog as the engine gives it

 private:
  std::vector<Function> functions_;
  std::vector<Measure> measures_;
  std::string json_;
};

}  // namespace zelt_serve

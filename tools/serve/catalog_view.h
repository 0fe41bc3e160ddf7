// The engine's catalog as the service reads it: each function's arguments, tables, results
// and grids, parsed once from zelt_engine_catalog_json().
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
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
  bool required = false;    // the catalog's default is null
  bool volatility = false;  // the function's volatility: what an implied volatility solves for
  std::string on, off;      // flags: the words for 1 and 0 ("call", "put"); may be empty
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

class Catalog {
 public:
  Catalog();                                            // parses the engine's catalog
  const Function* find(const std::string& name) const;  // "black_scholes" or "black-scholes"
  const std::vector<Function>& functions() const { return functions_; }
  const std::string& json() const { return json_; }  // the catalog as the engine gives it

 private:
  std::vector<Function> functions_;
  std::string json_;
};

}  // namespace zelt_serve

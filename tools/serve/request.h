// One row of a request: a function's arguments as the caller gave them (JSON values, CSV
// cells), checked against the catalog, ready for an engine call.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalog_view.h"
#include "face/table.h"

namespace zelt_serve {

// A request the service refuses, naming the argument (empty when it concerns the whole
// request) in the answer.
class BadRequest : public std::runtime_error {
 public:
  BadRequest(std::string argument, const std::string& message)
      : std::runtime_error(message), argument_(std::move(argument)) {}
  const std::string& argument() const { return argument_; }

 private:
  std::string argument_;
};

// text as a JSON string for a message, cut after 40 bytes; bytes that are not UTF-8 are shown
// as U+FFFD.
std::string quoted_text(const std::string& text);

// A JSON value's text, with bytes that are not UTF-8 written as U+FFFD (a message may quote
// what a client sent).
std::string json_text(const nlohmann::json& value);
std::string json_text(const nlohmann::ordered_json& value);

// A JSON text read strictly: throws BadRequest naming the field for a key given twice, a
// number beyond a double's range or text that is not UTF-8, and for text that is not JSON.
nlohmann::json parse_json(const std::string& text);

struct Row {
  const Function* function = nullptr;
  std::vector<bool> given;                  // parallel to function->arguments
  std::vector<double> numbers;              // number arguments
  std::vector<int32_t> ints;                // integer, flag and choice arguments
  std::vector<bool> table_given;            // parallel to function->tables
  std::vector<std::vector<double>> tables;  // (x, y) pairs, flattened
  int32_t today = 0;                        // yyyymmdd; 0: the service's date for this request
  bool checks = true;
  bool exact = false;  // the engine's exact mode
};

Row start_row(const Function& function);

// Where a request's table may name a file: nowhere, unless zelt serve --tables gives a
// directory.
inline const zelt::face::TableFiles kNoTableFiles{zelt::face::TableFiles::Rule::kNone, ""};

// Sets one argument, table, "today", "checks" or "exact" of row from a JSON value. Strings are read
// as set_text reads them; tables are arrays of [x, y] pairs. Throws BadRequest naming key.
void set_json(Row& row, const std::string& key, const nlohmann::json& value,
              const zelt::face::TableFiles& files = kNoTableFiles);

// The same from text, in the grammar of every face's cell (face/cell.h, face/table.h): a
// number, a whole number, a flag as its words (call/put) or a true or false word, a choice's
// word or code, a table inline, pasted or (within files) a file, a date YYYY-MM-DD.
void set_text(Row& row, const std::string& key, const std::string& text,
              const zelt::face::TableFiles& files = kNoTableFiles);

// Every key of a JSON object (those in skip aside) set into a fresh row.
Row row_from_json(const Function& function, const nlohmann::json& object,
                  const std::vector<std::string>& skip = {},
                  const zelt::face::TableFiles& files = kNoTableFiles);

}  // namespace zelt_serve

namespace zelt_serve {

// Throws BadRequest naming the first required argument or table the row lacks (the message
// lists them all), but for the argument named except.
void check_required(const Row& row, const std::string& except = "");

// Throws BadRequest naming steps when the row asks for more tree steps than max_steps.
void check_steps(const Row& row, int32_t max_steps);

}  // namespace zelt_serve

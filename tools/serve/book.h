// A book over HTTP: a CSV or JSON-lines body of instruments in the book dialect every face
// reads (docs/tools.md, "The book dialect"), read and priced by the face library a batch at a
// time and written back a batch at a time, in input order: for CSV the same bytes as
// `zelt book` writes for the same book and date.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "face/table.h"

namespace zelt_serve {

struct BookSettings {
  int32_t today = 0;          // yyyymmdd for rows without a today cell
  bool checks = true;         // refuse values a user almost never means
  bool exact = false;         // the engine's exact mode (?exact=true)
  bool strict = false;        // unknown columns and stray quotes refused
  int32_t threads = 0;        // engine threads (0: all cores)
  int32_t max_steps = 10000;  // tree steps of a row; more: its error
  zelt::face::TableFiles tables{zelt::face::TableFiles::Rule::kNone, ""};  // files a row may name
  std::chrono::steady_clock::time_point deadline;  // no batch is started after it
};

class BookJob {
 public:
  // body is the whole book. json: JSON lines (else CSV). A CSV book whose header cannot be
  // read throws BadRequest.
  BookJob(std::string body, bool json, const BookSettings& settings);
  ~BookJob();
  // The next piece of output (the header first, for CSV); false when the book is done.
  bool next(std::string& out);
  std::string content_type() const;
  const std::string& ignored_columns() const;  // CSV columns no function takes

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zelt_serve

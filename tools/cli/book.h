// zelt book: a CSV book of instruments, one per row, priced on all cores.
#pragma once

#include <cstddef>
#include <string>

namespace zelt_cli {

struct BookOptions {
  std::string path;           // "-": standard input
  bool json = false;          // JSON lines instead of CSV
  unsigned jobs = 0;          // 0: one per core
  std::string output;         // empty or "-": standard output
  bool strict = false;        // unknown columns are an error, not a warning
  std::string today;          // YYYY-MM-DD, or empty for today's date
  bool checks = true;         // refuse values a user almost never means
  bool exact = false;         // the engine's exact mode
  size_t batch_rows = 65536;  // rows read, priced and written together
};

// Returns the exit status: 0 every row priced, 1 some row got a failure status, 2 some row
// (or the book itself) could not be read.
int run_book(const BookOptions& options);

}  // namespace zelt_cli

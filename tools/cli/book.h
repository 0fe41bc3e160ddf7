// zelt book: a CSV book of instruments, one per row, priced on all cores.
#pragma once

#include <string>

namespace zelt_cli {

struct BookOptions {
  std::string path;
  bool json = false;    // JSON lines instead of CSV
  unsigned jobs = 0;    // 0: one per core
  std::string output;   // empty: standard output
};

// Returns the exit status: 0 every row priced, 1 some row got a failure status, 2 some row
// (or the book itself) could not be read.
int run_book(const BookOptions& options);

}  // namespace zelt_cli

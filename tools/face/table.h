// Two-column tables (a zero curve, a dividend schedule) from a CSV file or inline text.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "face/catalog.h"

namespace zelt::face {

using Points = std::vector<std::pair<double, double>>;

// Where a table's file may be. The command line reads any path (a relative one against dir,
// the book's directory); a book posted to the service may name files only inside the
// directory given at its start (zelt serve --tables DIR): a relative name without "..",
// whose real path, links followed, is inside dir's; or, without that directory, no file.
struct TableFiles {
  enum class Rule { kAnyPath, kInside, kNone };
  Rule rule = Rule::kAnyPath;
  std::string dir;
};

// A table given as text: inline "x:y,x:y" (when it holds a ':' and names no existing file),
// the name of a file of two columns, separated by a comma, a semicolon or white space, with
// an optional header line, blank lines and '#' comments, or such rows themselves (text that
// holds a line break, as pasted from a spreadsheet). A relative file name is taken
// relative to base_dir when that is not empty. what names the table in messages
// ("--curve"). Throws UsageError naming the file, the line and the field.
Points read_table(const std::string& text, const std::string& base_dir, const std::string& what,
                  const std::string& x_name, const std::string& y_name);

// The same with the files a table may name given by files.
Points read_table(const std::string& text, const TableFiles& files, const std::string& what,
                  const std::string& x_name, const std::string& y_name);

// The names of a table's two columns in messages ("years", "zero rate").
void table_columns(const ArgSpec& arg, std::string* x, std::string* y);

// The table of an argument read from its text, what naming it in messages.
Points read_argument_table(const ArgSpec& arg, const std::string& text, const std::string& base_dir,
                           const std::string& what);

// Table cells (a curve file, inline points) are read once per distinct text and shared by
// every row and thread; each thread keeps the ones it has used, so that the lock is taken once
// per table and thread.
class TableCache {
 public:
  struct Loaded {
    Points points;
    std::string error;
  };
  explicit TableCache(std::string base_dir);
  explicit TableCache(TableFiles files);
  const Loaded& get(const ArgSpec& arg, std::string_view text);

 private:
  uint64_t serial_;  // this cache among all made, for the threads' own copies
  TableFiles files_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const Loaded>> all_;
};

}  // namespace zelt::face

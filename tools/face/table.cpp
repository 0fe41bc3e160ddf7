/*
 * Reads two-column tables from inline points, pasted rows or a file. Both read_table overloads
 * trim the text, then decide its form in a fixed order: a line break means pasted rows, a ':'
 * means inline points unless a file of that name is found, and the rest is a file name. Pasted
 * text and files share one row parser. TableCache sits on top: it keeps each outcome, points or
 * error, under a lock, with a second map per thread that needs none.
 */
#include "face/table.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "face/cell.h"
#include "face/error.h"

namespace zelt::face {
namespace {

// Strips \r as well, so lines ending in CRLF read like those ending in LF. Text of blanks alone
// gives an empty string.
std::string trim_line(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  const size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

bool is_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The fields of one line: split at commas or semicolons when it holds one, else at white space.
std::vector<std::string> split_fields(const std::string& line) {
  std::vector<std::string> fields;
  // One comma or semicolon anywhere rules out splitting at blanks for the whole line. Empty fields
  // are then kept: "1," gives two fields, the second empty, and "1,,2" gives three, which
  // read_rows refuses.
  if (line.find_first_of(",;") != std::string::npos) {
    std::string field;
    for (char c : line) {
      if (c == ',' || c == ';') {
        fields.push_back(trim_line(field));
        field.clear();
      } else {
        field += c;
      }
    }
    fields.push_back(trim_line(field));
  } else {
    std::istringstream in(line);
    std::string field;
    while (in >> field) fields.push_back(field);
  }
  return fields;
}

Points read_inline(const std::string& text, const std::string& what) {
  Points points;
  size_t start = 0;
  int index = 0;
  // The test is <= so that a trailing comma is an error: in "1:0.04," start reaches 7, the size,
  // and the empty second point is refused. Without that comma, end is the size and start steps
  // past it, which ends the loop.
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    const std::string pair = trim_line(text.substr(start, end - start));
    ++index;
    const size_t colon = pair.find(':');
    double x = 0;
    double y = 0;
    if (colon == std::string::npos || !read_number(trim_line(pair.substr(0, colon)), &x) ||
        !read_number(trim_line(pair.substr(colon + 1)), &y)) {
      throw UsageError(what + ": point " + std::to_string(index) + " '" + pair +
                       "' is not of the form x:y with two numbers");
    }
    points.emplace_back(x, y);
    start = end + 1;
  }
  return points;
}

// The rows of a table's file (or of text pasted from one), named shown in messages.
Points read_rows(std::istream& in, const std::string& shown, const std::string& what,
                 const std::string& x_name, const std::string& y_name) {
  Points points;
  std::string line;
  int number = 0;
  bool seen_content = false;
  while (std::getline(in, line)) {
    ++number;
    // Left in place, the mark would become part of the first field, and a '#' after it would no
    // longer open the line.
    if (number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0)
      line.erase(0, 3);  // UTF-8 byte-order mark
    std::string body = trim_line(line);
    // Skipped lines have already been counted, so the numbers in messages match the file.
    if (body.empty() || body[0] == '#') continue;
    const std::vector<std::string> fields = split_fields(body);
    const std::string where = shown + ":" + std::to_string(number) + ": ";
    if (fields.size() != 2) {
      throw UsageError(where + "expected 2 fields (" + x_name + ", " + y_name + "), found " +
                       std::to_string(fields.size()));
    }
    double x = 0;
    double y = 0;
    const bool x_ok = read_number(fields[0], &x);
    const bool y_ok = read_number(fields[1], &y);
    // A header is accepted only as the first line with content, and only when neither field is a
    // number. "years,0.04" is therefore an error in field 1, and so is a second line of words.
    if (!seen_content && !x_ok && !y_ok) {  // a header line
      seen_content = true;
      continue;
    }
    seen_content = true;
    if (!x_ok)
      throw UsageError(where + "field 1 (" + x_name + ") '" + fields[0] + "' is not a number");
    if (!y_ok)
      throw UsageError(where + "field 2 (" + y_name + ") '" + fields[1] + "' is not a number");
    points.emplace_back(x, y);
  }
  // getline ends the loop alike at end of file and on a read error; without this test a table cut
  // short would pass as complete. A table with no rows is no error here and gives no points.
  if (in.bad()) throw UsageError(what + ": cannot read file " + shown);
  return points;
}

// path is what gets opened and shown is what messages print; they differ when the caller must not
// reveal the directory.
Points read_file(const std::string& path, const std::string& shown, const std::string& what,
                 const std::string& x_name, const std::string& y_name) {
  std::ifstream in(path);
  if (!in) throw UsageError(what + ": cannot read file " + shown);
  return read_rows(in, shown, what, x_name, y_name);
}

// Rows pasted from a spreadsheet or a file: text that holds a line break.
bool pasted(const std::string& text) { return text.find('\n') != std::string::npos; }

Points read_pasted(const std::string& text, const std::string& what, const std::string& x_name,
                   const std::string& y_name) {
  std::istringstream in(text);
  return read_rows(in, what, what, x_name, y_name);
}

// The real path of name inside dir, under TableFiles::Rule::kInside; throws UsageError naming
// the rule a name breaks. Only the name as given is shown, never the service's directory.
std::string inside(const std::string& dir, const std::string& name, const std::string& what) {
  const std::string rule =
      " (a posted book names table files relative to the service's --tables directory)";
  if (name[0] == '/') throw UsageError(what + ": " + name + " is an absolute path" + rule);
  // Checks whole segments between slashes: "a/../b" is refused, while "a..b" is an ordinary name.
  for (size_t b = 0; b <= name.size();) {
    size_t e = name.find('/', b);
    if (e == std::string::npos) e = name.size();
    if (name.compare(b, e - b, "..") == 0 && e - b == 2)
      throw UsageError(what + ": " + name + " climbs out with .." + rule);
    b = e + 1;
  }
  char* root = ::realpath(dir.c_str(), nullptr);
  if (root == nullptr) throw UsageError(what + ": cannot read file " + name);
  // The closing slash keeps a sibling out: with the root /srv/tables, the path /srv/tables2/x does
  // not begin with /srv/tables/.
  const std::string top = std::string(root) + "/";
  std::free(root);
  char* real = ::realpath((dir + "/" + name).c_str(), nullptr);
  if (real == nullptr) throw UsageError(what + ": cannot read file " + name);
  const std::string path(real);
  std::free(real);
  // Both paths have their links resolved by now, so a link within the directory that points
  // elsewhere is caught here, which the check on the name alone could not do.
  if (path.compare(0, top.size(), top) != 0)
    throw UsageError(what + ": " + name + " leads outside the --tables directory" + rule);
  return path;
}

}  // namespace

Points read_table(const std::string& text, const std::string& base_dir, const std::string& what,
                  const std::string& x_name, const std::string& y_name) {
  const std::string given = trim_line(text);
  if (given.empty()) throw UsageError(what + ": empty value (a file name or \"x:y,x:y\")");
  if (pasted(given)) return read_pasted(given, what, x_name, y_name);
  std::string path = given;
  if (!base_dir.empty() && path[0] != '/') path = base_dir + "/" + path;
  // The file test uses the path already joined to base_dir, so an existing file with a ':' in its
  // name is read as a file and not as points.
  if (given.find(':') != std::string::npos && !is_file(path)) return read_inline(given, what);
  // A book's rows share their tables through TableCache, which reads each text once.
  return read_file(path, path, what, x_name, y_name);
}

Points read_table(const std::string& text, const TableFiles& files, const std::string& what,
                  const std::string& x_name, const std::string& y_name) {
  if (files.rule == TableFiles::Rule::kAnyPath)
    return read_table(text, files.dir, what, x_name, y_name);
  const std::string given = trim_line(text);
  if (given.empty()) throw UsageError(what + ": empty value (a file name or \"x:y,x:y\")");
  if (pasted(given)) return read_pasted(given, what, x_name, y_name);
  if (files.rule == TableFiles::Rule::kNone) {
    // Under this rule the disk is not consulted: a ':' is enough to make the text inline points.
    if (given.find(':') != std::string::npos) return read_inline(given, what);
    throw UsageError(what + ": " + given +
                     " names a file; a request carries its tables inline (x:y,x:y or pasted "
                     "rows), not as file names, unless zelt serve --tables DIR gives their "
                     "directory");
  }
  if (given.find(':') != std::string::npos && !is_file(files.dir + "/" + given))
    return read_inline(given, what);
  // The resolved path that passed the check is the one opened; messages show the name as given.
  return read_file(inside(files.dir, given, what), given, what, x_name, y_name);
}

// These names serve messages only and do not change how a table is read; any argument other than
// zero_curve gets the second pair.
void table_columns(const ArgSpec& a, std::string* x, std::string* y) {
  if (a.name == "zero_curve") {
    *x = "years";
    *y = "zero rate";
  } else {
    *x = "time in years";
    *y = "amount";
  }
}

Points read_argument_table(const ArgSpec& arg, const std::string& text, const std::string& base_dir,
                           const std::string& what) {
  std::string x;
  std::string y;
  table_columns(arg, &x, &y);
  return read_table(text, base_dir, what, x, y);
}

TableCache::TableCache(std::string base_dir)
    : TableCache(TableFiles{TableFiles::Rule::kAnyPath, std::move(base_dir)}) {}

TableCache::TableCache(TableFiles files) : files_(std::move(files)) {
  // Serials start at 1, so a new thread's owner of 0 matches no cache. The address would not do as
  // an identity, since a later cache may be built where a destroyed one stood.
  static std::atomic<uint64_t> caches{0};
  serial_ = ++caches;
}

// Does not throw on a bad table: the caller must look at error before using points. Entries are
// never removed from all_ and are not changed once stored, so the reference holds for the cache's
// lifetime and can be read without the lock. A thread that alternates between two caches loses its
// copies at each switch.
const TableCache::Loaded& TableCache::get(const ArgSpec& a, std::string_view text) {
  // A thread's copies from an earlier cache are dropped when it meets a new one.
  thread_local uint64_t owner = 0;
  thread_local std::map<std::string, std::shared_ptr<const Loaded>> mine;
  if (owner != serial_) {
    mine.clear();
    owner = serial_;
  }
  // The option is part of the key because the stored error names it; the same text under two
  // options is read twice.
  std::string key = a.option + '\n' + std::string(text);
  auto& slot = mine[key];
  if (slot) return *slot;
  // The lock is held while the table is read, so threads wanting the same new table wait and then
  // find it in all_.
  std::lock_guard<std::mutex> lock(mutex_);
  auto& shared = all_[key];
  if (!shared) {
    auto loaded = std::make_shared<Loaded>();
    try {
      std::string x;
      std::string y;
      table_columns(a, &x, &y);
      loaded->points = read_table(std::string(text), files_, a.option, x, y);
    } catch (const UsageError& err) {
      // A failure is stored like a success, so a bad file named on a thousand rows is tried once.
      // Other exceptions pass through and leave both slots null, and the next call tries again.
      loaded->error = err.what();
    }
    shared = std::move(loaded);
  }
  slot = shared;
  return *slot;
}

}  // namespace zelt::face

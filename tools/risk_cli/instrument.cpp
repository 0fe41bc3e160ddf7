/*
 * Turns command-line text into the column and table arrays an engine call takes, guided by a JSON
 * catalog of each function's arguments and tables. parse_options looks up each option name there
 * and passes its value to Batch::set or Batch::set_table, or leaves it in rest for the caller. A
 * Batch owns the converted values while its columns and tables merely point at them, so it must
 * outlive their use. read_csv works apart from the catalog and only splits a file into a header
 * and rows of text.
 */
#include "instrument.h"

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace zelt_risk_cli {
namespace {

// Parsed on the first call and kept for the whole run, so the references catalog_function returns,
// such as the one a Batch holds, stay valid.
const nlohmann::json& catalog() {
  static const nlohmann::json c = nlohmann::json::parse(zelt_engine_catalog_json());
  return c;
}

double parse_number(const std::string& s, const std::string& where) {
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  // Empty text needs its own test: strtod then stops where it began, which is also the end of the
  // string.
  if (s.empty() || end != s.c_str() + s.size() || errno == ERANGE)
    throw UsageError(where + ": '" + s + "' is not a number");
  return v;
}

}  // namespace

std::string snake(std::string s) {
  for (char& c : s)
    if (c == '-') c = '_';
  return s;
}
std::string kebab(std::string s) {
  for (char& c : s)
    if (c == '_') c = '-';
  return s;
}

const nlohmann::json& catalog_function(const std::string& command) {
  for (const auto& f : catalog()["functions"])
    if (f["name"] == snake(command)) return f;
  throw UsageError("unknown command '" + command + "'");
}

bool Batch::is_argument(const std::string& arg) const {
  for (const auto& a : f_["arguments"])
    if (a["name"] == arg) return true;
  return false;
}
bool Batch::is_table(const std::string& table) const {
  for (const auto& t : f_["tables"])
    if (t["name"] == table) return true;
  return false;
}
bool Batch::has(const std::string& arg) const {
  for (const zelt_column& c : cols_)
    if (arg == c.name) return true;
  return table_xy_.count(arg) > 0;
}

// Converts the text by the argument's kind, stores the values in the Batch and adds a column
// pointing at them. A second value for the same argument is an error, whereas set_table replaces
// the earlier table.
void Batch::set(const std::string& arg, const std::vector<std::string>& text, const std::string& where) {
  const nlohmann::json* a = nullptr;
  for (const auto& x : f_["arguments"])
    if (x["name"] == arg) a = &x;
  if (a == nullptr) throw UsageError(where + ": " + name() + " takes no argument '" + arg + "'");
  if (has(arg)) throw UsageError(where + ": " + arg + " is given twice");
  const std::string kind = (*a)["kind"];
  // The column keeps a pointer to this copy of the name. Appending to a deque leaves its existing
  // elements in place; a growing vector would move the strings and could leave earlier columns
  // dangling.
  names_.push_back(arg);
  if (kind == "number") {
    std::vector<double> v;
    for (size_t i = 0; i < text.size(); ++i)
      v.push_back(parse_number(text[i], text.size() > 1 ? where + " row " + std::to_string(i + 1) + " " + arg
                                                         : where + " --" + kebab(arg)));
    numbers_.push_back(std::move(v));
    // Exactly one of the two data pointers is set. number() relies on this: it skips integer
    // columns, whose values pointer is null, and gives NaN for them.
    cols_.push_back({names_.back().c_str(), numbers_.back().data(), nullptr,
                     static_cast<int64_t>(numbers_.back().size())});
    return;
  }
  std::vector<int32_t> v;
  for (const std::string& t : text) {
    int32_t code = 0;
    bool found = false;
    if (kind == "flag") {
      if (t == "1" || t == (*a).value("on", "")) code = 1, found = true;
      if (t == "0" || t == (*a).value("off", "")) code = 0, found = true;
    } else if (kind == "choice") {
      for (const auto& c : (*a)["choices"])
        if (c["word"] == t) code = c["code"], found = true;
    }
    // Text that matched no word is read as a number, which is also how plain integer arguments get
    // here.
    if (!found) {
      const double d = parse_number(t, where + " " + arg);
      // 2.5 fails the floor test, 3e9 the range test, and NaN the first because it never equals
      // itself. The cast below is defined only for values that fit.
      if (d != std::floor(d) || std::fabs(d) > 2147483647.0) throw UsageError(where + " " + arg + ": '" + t + "' is not an integer");
      code = static_cast<int32_t>(d);
    }
    v.push_back(code);
  }
  ints_.push_back(std::move(v));
  cols_.push_back({names_.back().c_str(), nullptr, ints_.back().data(), static_cast<int64_t>(ints_.back().size())});
}

void Batch::set_table(const std::string& table, const std::string& text) {
  // A file is first rewritten in the inline form, so one parser serves both: the lines "0.5,2" and
  // "1,2" become "0.5:2,1:2".
  std::string body = text;
  if (text.find(':') == std::string::npos && !text.empty()) {
    std::ifstream in(text);
    if (!in) throw UsageError("cannot read the " + table + " file '" + text + "'");
    std::stringstream ss;
    std::string line;
    body.clear();
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const size_t comma = line.find(',');
      if (comma == std::string::npos) continue;
      const std::string x = line.substr(0, comma), y = line.substr(comma + 1);
      char* end = nullptr;
      std::strtod(x.c_str(), &end);
      // Lines whose first field does not start with a number are skipped wherever they stand;
      // "1abc" passes here and is refused by parse_number below.
      if (end == x.c_str()) continue;  // a header line
      body += (body.empty() ? "" : ",") + x + ":" + y;
    }
  }
  std::vector<double> xy;
  std::stringstream ss(body);
  std::string point;
  while (std::getline(ss, point, ',')) {
    const size_t colon = point.find(':');
    if (colon == std::string::npos) throw UsageError(table + ": '" + point + "' is not x:y");
    xy.push_back(parse_number(point.substr(0, colon), table));
    xy.push_back(parse_number(point.substr(colon + 1), table));
  }
  table_xy_[table] = std::move(xy);
  // Every entry is rebuilt because the assignment above may have replaced the data an old entry
  // pointed at. Values lie as x, y, x, y, so four of them count as two points.
  tabs_.clear();
  for (auto& [k, v] : table_xy_) tabs_.push_back({k.c_str(), v.data(), static_cast<int64_t>(v.size() / 2), nullptr});
}

double Batch::number(const std::string& arg, int64_t row) const {
  // A column holding one value answers for every row.
  for (const zelt_column& c : cols_)
    if (arg == c.name && c.values) return c.values[c.count == 1 ? 0 : row];
  return NAN;
}
const std::vector<double>* Batch::table_points(const std::string& table) const {
  auto it = table_xy_.find(table);
  return it == table_xy_.end() ? nullptr : &it->second;
}

void parse_options(Batch& b, const std::vector<std::string>& args, std::map<std::string, std::string>& rest,
                   const std::vector<std::string>& valued_rest) {
  const nlohmann::json& f = catalog_function(b.name());
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.rfind("--", 0) != 0) throw UsageError("unexpected argument '" + a + "'");
    std::string name = a.substr(2), value;
    const size_t eq = name.find('=');
    const bool inline_value = eq != std::string::npos;
    if (inline_value) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    const std::string arg = snake(name);
    // A flag's word: --call, --put, --american, ...
    bool flag = false;
    // Flag words are tried before argument names, and the word itself is passed on as the text for
    // set to turn into 1 or 0.
    for (const auto& x : f["arguments"]) {
      if (x["kind"] != "flag") continue;
      if (x.value("on", "") == name || x.value("off", "") == name) {
        b.set(x["name"], {name}, "--" + name);
        flag = true;
      }
    }
    if (flag) continue;
    // Decides whether the next argument is consumed as this option's value. That value is not
    // checked for dashes, so "-5" works; an unknown option without "=" takes nothing and lands in
    // rest as "".
    const bool valued = b.is_argument(arg) || b.is_table(arg) ||
                        std::find(valued_rest.begin(), valued_rest.end(), name) != valued_rest.end();
    if (valued && !inline_value) {
      if (i + 1 >= args.size()) throw UsageError("--" + name + " needs a value");
      value = args[++i];
    }
    if (b.is_argument(arg)) b.set(arg, {value}, "--" + name);
    else if (b.is_table(arg)) b.set_table(arg, value);
    else rest[name] = value;
  }
}

Csv read_csv(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw UsageError("cannot read '" + path + "'");
  Csv csv;
  std::string line;
  int64_t number = 0;
  // Splits one line: "a,b",c gives the two fields a,b and c, and a doubled quote inside quotes
  // gives one quote character. Starting with one field means the result is never empty, which lets
  // an empty header mean that none has been read yet.
  auto split = [](const std::string& l) {
    std::vector<std::string> out(1);
    bool quoted = false;
    for (size_t i = 0; i < l.size(); ++i) {
      const char c = l[i];
      if (c == '"') {
        if (quoted && i + 1 < l.size() && l[i + 1] == '"') out.back() += '"', ++i;
        else quoted = !quoted;
      } else if (c == ',' && !quoted) {
        out.emplace_back();
      } else {
        out.back() += c;
      }
    }
    return out;
  };
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Without this the mark would become part of the first column's name.
    if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line = line.substr(3);
    if (line.empty()) continue;
    if (csv.header.empty()) {
      csv.header = split(line);
      continue;
    }
    std::vector<std::string> row = split(line);
    if (row.size() != csv.header.size())
      throw UsageError(path + " line " + std::to_string(number) + ": " + std::to_string(row.size()) +
                       " fields, the header has " + std::to_string(csv.header.size()));
    csv.rows.push_back(std::move(row));
    csv.lines.push_back(number);
  }
  if (csv.header.empty()) throw UsageError(path + ": no header line");
  return csv;
}

}  // namespace zelt_risk_cli

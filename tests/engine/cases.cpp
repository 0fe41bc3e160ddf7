/*
 * Builds the list of cases and runs one case through an export. The catalog cases start from a
 * function's example values and change one argument at a time, while the book cases map CSV
 * columns to the same per-scalar and per-table lists. To call an export, those lists are laid out
 * as one slot per parameter, with defaults resolved first and tables copied into host arrays that
 * are destroyed after the call. Display functions take a separate route, because they fill grids
 * instead of single results. The order of the cases matters, since outcomes are matched by
 * position.
 */
#include "cases.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include "safearray.h"

namespace zelt_engine_test {
namespace {

using zelt::engine::Function;
using zelt::engine::Kind;
using zelt::engine::Parameter;

// Here k counts scalars only, and f.scalars[k] is the position among all the parameters.
// Case::scalars uses the same k; tables follow the same scheme.
const Parameter& scalar(const Function& f, size_t k) { return f.parameters[f.scalars[k]]; }
const Parameter& table(const Function& f, size_t k) { return f.parameters[f.tables[k]]; }

Case typical(const Function& f) {
  Case c;
  c.f = &f;
  c.label = f.name + " typical";
  for (size_t k = 0; k < f.scalars.size(); ++k) c.scalars.push_back(scalar(f, k).example);
  for (size_t k = 0; k < f.tables.size(); ++k) c.tables.push_back(table(f, k).example_points);
  return c;
}

// For labels only: %g keeps six significant digits, so the text may not read back as the same
// double.
std::string shown(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", v);
  return b;
}

}  // namespace

std::vector<Case> catalog_cases() {
  std::vector<Case> out;
  for (const Function& f : zelt::engine::catalog()) {
    // Display functions give grids and are called through call_export_display.
    if (f.display) continue;
    const Case base = typical(f);
    out.push_back(base);
    // Each variant edits a fresh copy of the typical case, so changes do not add up. The edit runs
    // before variant returns, which is why the lambdas below may capture loop variables by
    // reference.
    auto variant = [&](const std::string& what, auto edit) {
      Case c = base;
      c.label = f.name + " " + what;
      edit(c);
      out.push_back(c);
    };
    for (size_t k = 0; k < f.scalars.size(); ++k) {
      const Parameter& p = scalar(f, k);
      const double e = p.example;
      switch (p.kind) {
        case Kind::kNumber:
          // Moved up, to zero and below: maturities past the curve, expiries of today, a
          // negative volatility (the library prices it as its formula says).
          for (double v : {e * 1.5 + 0.1, 0.0, -e}) {
            // An example of 0.2 gives rows with 0.4, 0 and -0.2.
            variant(p.name + "=" + shown(v), [&](Case& c) { c.scalars[k] = v; });
          }
          break;
        case Kind::kInteger:
          // An example of 2 gives 3, 0, 3 and -1; the repeated row does no harm, as rows are
          // matched by position and not by label.
          for (double v : {e + 1, 0.0, 3.0, -1.0}) {
            variant(p.name + "=" + shown(v), [&](Case& c) { c.scalars[k] = v; });
          }
          break;
        case Kind::kFlag:
          // 1 - e turns the flag over, and 2 is neither of its two values.
          for (double v : {1 - e, 2.0}) {
            variant(p.name + "=" + shown(v), [&](Case& c) { c.scalars[k] = v; });
          }
          break;
        case Kind::kChoice:
          for (const zelt::engine::Choice& ch : p.choices) {
            variant(p.name + "=" + ch.word, [&](Case& c) { c.scalars[k] = ch.code; });
          }
          variant(p.name + "=99", [&](Case& c) { c.scalars[k] = 99; });
          break;
        default:
          break;
      }
      if (p.default_kind != zelt::engine::DefaultKind::kRequired) {
        // An empty optional makes the engine call leave the column out, while the export gets the
        // value from resolved().
        variant(p.name + " defaulted", [&](Case& c) { c.scalars[k].reset(); });
      }
    }
    for (size_t k = 0; k < f.tables.size(); ++k) {
      const bool curve = table(f, k).name == "zero_curve";
      // An empty table is given but has no points, which differs from the missing table further
      // down: the two go to the engine in separate calls.
      variant(table(f, k).name + " empty", [&](Case& c) { c.tables[k] = Points{}; });
      variant(table(f, k).name + " one point",
              [&](Case& c) { c.tables[k] = Points{{1.0, curve ? 0.05 : 2.0}}; });
      variant(table(f, k).name + " unsorted with a repeated x", [&](Case& c) {
        // The repeated x carries two different y values (0.05 and 0.09 at 5), so the result shows
        // which one is used and how the points are ordered.
        c.tables[k] = curve ? Points{{5, 0.05}, {1, 0.03}, {5, 0.09}, {2, 0.04}}
                            : Points{{0.75, 1.5}, {0.25, 1.0}, {0.25, 9.0}};
      });
      if (curve) {
        variant("zero_curve in percent", [&](Case& c) { c.tables[k] = Points{{1, 4.5}, {10, 5.2}}; });
      } else {
        variant("dividends not given", [&](Case& c) { c.tables[k].reset(); });
      }
    }
  }
  return out;
}

namespace {

// Plain splitting without quotes: "a,,b" gives three fields, the middle one empty. Carriage
// returns are dropped so that files with CRLF line ends read the same.
std::vector<std::string> split_csv(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  for (char ch : line) {
    if (ch == ',') {
      fields.push_back(field);
      field.clear();
    } else if (ch != '\r') {
      field += ch;
    }
  }
  fields.push_back(field);
  return fields;
}

// True only when the whole text is a number: "12x" fails, although v has then already been set to
// 12. Use v only after a true result.
bool number_of(const std::string& text, double& v) {
  if (text.empty()) return false;
  char* end = nullptr;
  v = std::strtod(text.c_str(), &end);
  return end != nullptr && *end == '\0';
}

Points read_points(const std::string& path) {
  std::ifstream in(path);
  Points points;
  std::string line;
  while (std::getline(in, line)) {
    const std::vector<std::string> f = split_csv(line);
    double x = 0;
    double y = 0;
    // Header lines and others that are not two numbers are skipped; a file that cannot be opened
    // gives no points.
    if (f.size() == 2 && number_of(f[0], x) && number_of(f[1], y)) points.emplace_back(x, y);
  }
  return points;
}

std::string kebab(std::string s) {
  for (char& ch : s) {
    if (ch == '_') ch = '-';
  }
  return s;
}

}  // namespace

std::vector<Case> book_cases(const std::string& path) {
  std::vector<Case> out;
  // "books/a.csv" gives "books/". Without a slash find_last_of returns npos, npos + 1 wraps to 0,
  // and the folder is empty.
  const std::string folder = path.substr(0, path.find_last_of('/') + 1);
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  const std::vector<std::string> header = split_csv(line);
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const std::vector<std::string> row = split_csv(line);
    // A column missing from the header, a row cut short and an empty cell all give "".
    auto field = [&](const std::string& name) -> std::string {
      for (size_t i = 0; i < header.size() && i < row.size(); ++i) {
        if (header[i] == name) return row[i];
      }
      return "";
    };
    std::string name = field("command");
    for (char& ch : name) {
      if (ch == '-') ch = '_';
    }
    const Function* f = zelt::engine::find_function(name);
    // Rows with an unknown command or a display function are dropped without a message, so the
    // list can be shorter than the book.
    if (f == nullptr || f->display) continue;
    Case c;
    c.f = f;
    c.label = "book " + field("id");
    for (size_t k = 0; k < f->scalars.size(); ++k) {
      const Parameter& p = scalar(*f, k);
      // A flag's column carries the name in p.on; the other scalars use the argument's name with
      // hyphens.
      const std::string text = field(p.kind == Kind::kFlag ? p.on : kebab(p.name));
      double v = 0;
      std::optional<double> value;
      // The text may be a number or one of the choice words. If it is neither, the value stays
      // empty and the default applies.
      if (number_of(text, v)) value = v;
      for (const zelt::engine::Choice& ch : p.choices) {
        if (ch.word == text) value = ch.code;
      }
      c.scalars.push_back(value);
    }
    for (size_t k = 0; k < f->tables.size(); ++k) {
      const Parameter& p = table(*f, k);
      const std::string file = field(p.name == "zero_curve" ? "curve" : p.name);
      if (file.empty()) {
        c.tables.emplace_back(std::nullopt);
      } else {
        c.tables.emplace_back(read_points(folder + file));
      }
    }
    out.push_back(c);
  }
  return out;
}

// A default may be taken from another scalar that is itself defaulted, so this recurses; such a
// chain must end in a given value or a fixed default.
double resolved(const Case& c, size_t k) {
  if (c.scalars[k]) return *c.scalars[k];
  const Parameter& p = scalar(*c.f, k);
  switch (p.default_kind) {
    case zelt::engine::DefaultKind::kFromArgument:
      return resolved(c, static_cast<size_t>(c.f->scalar_index(p.default_from)));
    case zelt::engine::DefaultKind::kTableGiven: {
      const auto& t = c.tables[static_cast<size_t>(c.f->table_index(p.default_from))];
      // An empty table counts as not given here.
      return t && !t->empty() ? 1.0 : 0.0;
    }
    default:
      return p.default_value;
  }
}

Outcome call_export(void* symbol, const Case& c) {
  const Function& f = *c.f;
  std::vector<zelt::engine::Slot> slots(f.parameters.size());
  std::vector<SAFEARRAY*> arrays;
  Outcome o;
  // Sized once, before the slots take pointers into it; growing it later would leave those
  // pointers dangling.
  o.results.assign(f.results.size(), std::numeric_limits<double>::quiet_NaN());
  size_t scalar_k = 0;
  size_t table_k = 0;
  size_t result_k = 0;
  for (size_t i = 0; i < f.parameters.size(); ++i) {
    const Parameter& p = f.parameters[i];
    if (p.scalar()) {
      const double v = resolved(c, scalar_k++);
      if (p.kind == Kind::kNumber) {
        slots[i].number = v;
      } else {
        slots[i].integer = static_cast<int32_t>(v);
      }
    } else if (p.kind == Kind::kTable) {
      // A table not given is an empty one, as a host gives it.
      const Points points = c.tables[table_k++].value_or(Points{});
      // No points give a 0 x 2 array, which SafeArrayCreate accepts, so the export still receives
      // an array.
      SAFEARRAYBOUND bounds[2] = {{static_cast<uint32_t>(points.size()), 0}, {2, 0}};
      SAFEARRAY* a = SafeArrayCreate(SAFEARRAY_VT_DOUBLE, 2, bounds);
      for (size_t r = 0; r < points.size(); ++r) {
        int32_t at_x[2] = {static_cast<int32_t>(r), 0};
        int32_t at_y[2] = {static_cast<int32_t>(r), 1};
        SafeArrayPutElement(a, at_x, &points[r].first);
        SafeArrayPutElement(a, at_y, &points[r].second);
      }
      arrays.push_back(a);
    } else if (p.kind == Kind::kResult) {
      slots[i].result = &o.results[result_k++];
    }
  }
  // Array slots point at the vector's elements only once it has stopped growing.
  size_t a = 0;
  for (size_t i = 0; i < f.parameters.size(); ++i) {
    if (f.parameters[i].kind == Kind::kTable) slots[i].array = &arrays[a++];
  }
  o.status = zelt::engine::call_export(f, symbol, slots.data());
  for (SAFEARRAY* arr : arrays) SafeArrayDestroy(arr);
  return o;
}

namespace {

SAFEARRAY* host_array(uint32_t rows, uint32_t cols, const double* cells) {
  SAFEARRAYBOUND bounds[2] = {{rows, 0}, {cols, 0}};
  SAFEARRAY* a = SafeArrayCreate(SAFEARRAY_VT_DOUBLE, 2, bounds);
  for (uint32_t r = 0; r < rows; ++r) {
    for (uint32_t c = 0; c < cols; ++c) {
      int32_t at[2] = {static_cast<int32_t>(r), static_cast<int32_t>(c)};
      SafeArrayPutElement(a, at, &cells[r * cols + c]);
    }
  }
  return a;
}

}  // namespace

// Unlike call_export, arrays has a place for every parameter from the start, so its elements stay
// put and the slots can point at them in the same loop.
DisplayOutcome call_export_display(void* symbol, const Function& f) {
  std::vector<zelt::engine::Slot> slots(f.parameters.size());
  std::vector<SAFEARRAY*> arrays(f.parameters.size(), nullptr);
  for (size_t i = 0; i < f.parameters.size(); ++i) {
    const Parameter& p = f.parameters[i];
    if (p.kind == Kind::kNumber) slots[i].number = p.example;
    if (p.scalar() && p.kind != Kind::kNumber) slots[i].integer = static_cast<int32_t>(p.example);
    if (p.kind == Kind::kTable) {
      std::vector<double> xy;
      for (const auto& point : p.example_points) {
        xy.push_back(point.first);
        xy.push_back(point.second);
      }
      arrays[i] = host_array(static_cast<uint32_t>(p.example_points.size()), 2, xy.data());
    }
    if (p.kind == Kind::kGrid) {
      // The -7.0 makes cells the export leaves alone recognisable, and the engine's grids start
      // from the same value.
      const std::vector<double> fill(static_cast<size_t>(p.example_rows * p.example_cols), -7.0);
      arrays[i] = host_array(static_cast<uint32_t>(p.example_rows),
                             static_cast<uint32_t>(p.example_cols), fill.data());
    }
    if (arrays[i] != nullptr) slots[i].array = &arrays[i];
  }
  DisplayOutcome o;
  o.status = zelt::engine::call_export(f, symbol, slots.data());
  for (size_t i = 0; i < f.parameters.size(); ++i) {
    const Parameter& p = f.parameters[i];
    if (p.kind == Kind::kGrid) {
      std::vector<double> cells(static_cast<size_t>(p.example_rows * p.example_cols));
      for (int64_t r = 0; r < p.example_rows; ++r) {
        for (int64_t c = 0; c < p.example_cols; ++c) {
          int32_t at[2] = {static_cast<int32_t>(r), static_cast<int32_t>(c)};
          SafeArrayGetElement(arrays[i], at, &cells[static_cast<size_t>(r * p.example_cols + c)]);
        }
      }
      o.grids.push_back(cells);
    }
    if (arrays[i] != nullptr) SafeArrayDestroy(arrays[i]);
  }
  return o;
}

// Copies the bits instead of printing decimals, so -0.0 and the bits of a NaN survive: 1.0 gives
// 3ff0000000000000.
std::string hex_bits(double v) {
  uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  char b[20];
  std::snprintf(b, sizeof b, "%016" PRIx64, bits);
  return b;
}

double from_hex_bits(const std::string& s) {
  const uint64_t bits = std::strtoull(s.c_str(), nullptr, 16);
  double v = 0;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

const std::vector<int32_t>& comparison_dates() {
  // The engine test picks dates by position (0 and 4) to show that results move with the date, so
  // keep that in mind when reordering.
  static const std::vector<int32_t> dates = {20261225, 20261231, 20270131,
                                             20270331, 20280228, 20280229};
  return dates;
}

}  // namespace zelt_engine_test

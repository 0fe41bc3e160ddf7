#include "invocation.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>

#include "library.h"
#include "usage_error.h"

namespace zelt_cli {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string format_default(const ArgSpec& a) {
  std::ostringstream out;
  switch (a.default_kind) {
    case Default::kRequired: return "required";
    case Default::kValue:
      if (a.kind == Kind::kFlag) return "";
      if (a.kind == Kind::kChoice) {
        for (const Choice& c : a.choices) {
          if (c.code == a.default_value) return "default " + c.word;
        }
      }
      out << "default " << a.default_value;
      return out.str();
    case Default::kFromArgument: return "";
    case Default::kEmptyTable: return "";
    case Default::kTableGiven: return "";
  }
  return "";
}

std::string describe(const ArgSpec& a, const std::string& more = "") {
  const std::string d = format_default(a);
  return d.empty() ? a.help + more : a.help + more + " [" + d + "]";
}

std::string choice_words(const ArgSpec& a) {
  std::string words;
  for (const Choice& c : a.choices) {
    if (!words.empty()) words += ", ";
    words += c.word + " (" + std::to_string(c.code) + ")";
  }
  return words;
}

const ArgSpec* find_arg(const ExportEntry& e, const std::string& name, size_t* index) {
  for (size_t i = 0; i < e.args.size(); ++i) {
    if (e.args[i].name == name) {
      *index = i;
      return &e.args[i];
    }
  }
  return nullptr;
}

// Rows and columns of each display grid for a tree of the given steps.
void grid_shape(const ExportEntry& e, const std::string& grid, int64_t steps, int64_t* rows,
                int64_t* columns) {
  if (e.display == Display::kEquityTree) {
    const int64_t n = steps < 0 ? 0 : steps;
    if (grid == "node_grid") {
      // (N + 1)(N + 2)/2 nodes; the export insists on at least 169 rows (N = 17).
      *rows = std::max<int64_t>(169, (n + 1) * (n + 2) / 2);
      *columns = 3;
    } else if (grid == "time_grid") {
      *rows = std::max<int64_t>(13, n + 3);  // step k's time goes to row k + 2
      *columns = 1;
    } else {
      *rows = 7;
      *columns = 1;
    }
  } else {
    // At most 10 steps: 121 nodes, 11 steps, 21 nodes before the expiry.
    if (grid == "node_grid") {
      *rows = 121;
      *columns = 4;
    } else if (grid == "step_grid") {
      *rows = 11;
      *columns = 3;
    } else {
      *rows = 21;
      *columns = 3;
    }
  }
}

bool parse_integer(const std::string& text, int32_t& value) {
  if (text.empty() || text.find_first_of(" \t") != std::string::npos) return false;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (end != text.c_str() + text.size() || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
  value = static_cast<int32_t>(v);
  return true;
}

}  // namespace

// Table columns as messages name them.
void table_columns(const ArgSpec& a, std::string* x, std::string* y) {
  if (a.name == "zero_curve") {
    *x = "years";
    *y = "zero rate";
  } else {
    *x = "time in years";
    *y = "amount";
  }
}

CLI::App* add_export_command(CLI::App& parent, const ExportEntry& entry, ParsedCommand& parsed) {
  parsed.entry = &entry;
  parsed.given.assign(entry.args.size(), GivenValue{});
  CLI::App* app = parent.add_subcommand(entry.command, entry.summary + " (" + entry.symbol + ")");
  parsed.app = app;
  std::string results;
  for (size_t i = 0; i < entry.args.size(); ++i) {
    const ArgSpec& a = entry.args[i];
    GivenValue& g = parsed.given[i];
    switch (a.kind) {
      case Kind::kNumber:
        app->add_option("--" + a.option, g.text, describe(a))->type_name("NUMBER");
        break;
      case Kind::kInteger:
        app->add_option("--" + a.option, g.text, describe(a))->type_name("INTEGER");
        break;
      case Kind::kChoice:
        app->add_option("--" + a.option, g.text, describe(a))->type_name("WORD");
        break;
      case Kind::kTable:
        app->add_option("--" + a.option, g.text,
                        describe(a, ", from a CSV file of two columns or inline as \"x:y,x:y\""))
            ->type_name("FILE|x:y,...");
        break;
      case Kind::kFlag: {
        if (a.default_kind == Default::kRequired) {
          app->add_flag("--" + a.option, g.on, a.help + " [required: --" + a.option + " or --" + a.off_option + "]");
        } else {
          app->add_flag("--" + a.option, g.on, a.help);
        }
        app->add_flag("--" + a.off_option, g.off, a.off_help);
        break;
      }
      case Kind::kGrid:
        break;
      case Kind::kResult:
        results += "\n  " + a.result + ": " + a.help;
        break;
    }
  }
  if (entry.command == "bond-price") {
    app->add_flag("--dirty", parsed.dirty,
                  "the dirty (full) price instead of the clean one, priced by ZQ_BondPrice2");
  }
  if (entry.display != Display::kNone) {
    app->add_option("--svg", parsed.options.svg, "draw the tree into this SVG file")->type_name("FILE");
    results += entry.display == Display::kEquityTree
                   ? "\n  one row per node: step, node, time in years, asset price, option value, "
                     "exercised (1 or 0)"
                   : "\n  one row per node: step, node, time in years, short rate, option value, "
                     "bond price, exercise (1 or -1)";
  }
  app->add_flag("--json", parsed.options.json, "print one JSON object instead of a table");
  app->footer("Results:" + results +
              "\nUnits: rates and yields are decimals (0.05 for 5%), times are years from today "
              "(365 days), volatilities per year; theta is per calendar day, vega and rho per "
              "percentage point.\nExit status: 0 priced, 1 the library returned a failure status, "
              "2 a usage error.");
  return app;
}

Request resolve(const ParsedCommand& parsed, const std::string& base_dir) {
  const ExportEntry* entry = parsed.entry;
  std::vector<GivenValue> given = parsed.given;
  std::vector<bool> present(given.size(), false);
  for (size_t i = 0; i < given.size(); ++i) {
    const ArgSpec& a = entry->args[i];
    if (a.kind == Kind::kFlag) {
      present[i] = given[i].on || given[i].off;
    } else if (a.kind != Kind::kGrid && a.kind != Kind::kResult && parsed.app != nullptr) {
      present[i] = parsed.app->get_option("--" + a.option)->count() > 0;
    } else if (i < parsed.present.size()) {
      present[i] = parsed.present[i];
    }
  }
  std::vector<const Points*> loaded = parsed.loaded;
  loaded.resize(given.size(), nullptr);
  const auto label = [&parsed](const ArgSpec& a) {
    if (!parsed.columns) return option_label(a);
    return a.option;
  };
  if (parsed.dirty) {
    // bond-price --dirty is ZQ_BondPrice2 with its dirty-price flag set.
    const ExportEntry* dirty = find_export("bond-price2");
    std::vector<GivenValue> mapped(dirty->args.size());
    std::vector<bool> mapped_present(dirty->args.size(), false);
    std::vector<const Points*> mapped_loaded(dirty->args.size(), nullptr);
    for (size_t i = 0; i < dirty->args.size(); ++i) {
      size_t j = 0;
      if (find_arg(*entry, dirty->args[i].name, &j) != nullptr) {
        mapped[i] = given[j];
        mapped_present[i] = present[j];
        mapped_loaded[i] = loaded[j];
      }
      if (dirty->args[i].name == "dirty_price_flag") {
        mapped[i].on = true;
        mapped_present[i] = true;
      }
    }
    entry = dirty;
    given = std::move(mapped);
    present = std::move(mapped_present);
    loaded = std::move(mapped_loaded);
  }

  Request r;
  r.entry = entry;
  const size_t n = entry->args.size();
  r.numbers.assign(n, 0.0);
  r.integers.assign(n, 0);
  r.tables.assign(n, Points{});
  std::vector<std::string> missing;

  for (size_t i = 0; i < n; ++i) {
    const ArgSpec& a = entry->args[i];
    const GivenValue& g = given[i];
    const bool has = present[i];
    switch (a.kind) {
      case Kind::kNumber:
      case Kind::kInteger:
        if (has) {
          if (a.kind == Kind::kNumber && !parse_number(g.text, r.numbers[i])) {
            throw UsageError("--" + a.option + ": '" + g.text + "' is not a number");
          }
          if (a.kind == Kind::kInteger && !parse_integer(g.text, r.integers[i])) {
            throw UsageError("--" + a.option + ": '" + g.text + "' is not a 32-bit integer");
          }
        } else if (a.default_kind == Default::kValue) {
          r.numbers[i] = a.default_value;
          r.integers[i] = static_cast<int32_t>(a.default_value);
        } else if (a.default_kind == Default::kRequired) {
          missing.push_back(label(a));
        }
        break;
      case Kind::kFlag:
        if (g.on && g.off) throw UsageError(label(a) + ": give only one of them");
        if (has) {
          r.integers[i] = g.on ? 1 : 0;
        } else if (a.default_kind == Default::kRequired) {
          missing.push_back(label(a));
        } else {
          r.integers[i] = static_cast<int32_t>(a.default_value);
        }
        break;
      case Kind::kChoice:
        if (has) {
          bool found = false;
          for (const Choice& c : a.choices) {
            if (g.text == c.word || g.text == std::to_string(c.code)) {
              r.integers[i] = c.code;
              found = true;
            }
          }
          if (!found) {
            throw UsageError("--" + a.option + ": '" + g.text + "' is not one of " + choice_words(a));
          }
        } else if (a.default_kind == Default::kValue) {
          r.integers[i] = static_cast<int32_t>(a.default_value);
        } else {
          missing.push_back(label(a));
        }
        break;
      case Kind::kTable:
        if (has && loaded[i] != nullptr) {
          r.tables[i] = *loaded[i];
        } else if (has) {
          std::string x;
          std::string y;
          table_columns(a, &x, &y);
          r.tables[i] = read_table(g.text, base_dir, "--" + a.option, x, y);
        } else if (a.default_kind == Default::kRequired) {
          missing.push_back(label(a));
        }
        break;
      case Kind::kGrid:
      case Kind::kResult:
        break;
    }
  }
  if (!missing.empty()) {
    std::string list;
    for (const std::string& m : missing) list += (list.empty() ? "" : ", ") + m;
    const char* what = parsed.columns ? (missing.size() == 1 ? "missing required column " : "missing required columns ")
                                      : (missing.size() == 1 ? "missing required option " : "missing required options ");
    throw UsageError(what + list);
  }
  if (entry->display == Display::kEquityTree) {
    // The node grid holds every node of the tree; a host array holds at most 2^32 cells.
    for (size_t i = 0; i < n; ++i) {
      if (entry->args[i].name != "steps") continue;
      int64_t rows = 0;
      int64_t columns = 0;
      grid_shape(*entry, "node_grid", r.integers[i], &rows, &columns);
      if (rows * columns > (int64_t{1} << 32)) {
        throw UsageError("--steps " + std::to_string(r.integers[i]) +
                         ": too many for a display, whose node grid would exceed a host array");
      }
    }
  }
  // Defaults that follow other arguments.
  for (size_t i = 0; i < n; ++i) {
    const ArgSpec& a = entry->args[i];
    if (present[i]) continue;
    size_t j = 0;
    if (a.default_kind == Default::kFromArgument && find_arg(*entry, a.default_argument, &j)) {
      r.numbers[i] = r.numbers[j];
    } else if (a.default_kind == Default::kTableGiven && find_arg(*entry, a.default_argument, &j)) {
      r.integers[i] = r.tables[j].empty() ? 0 : 1;
    }
  }
  return r;
}

Outcome run(const Request& request) {
  const ExportEntry& e = *request.entry;
  Outcome out;
  out.entry = &e;
  std::string error;
  void* symbol = find_symbol(e.symbol, &error);
  if (symbol == nullptr) {
    out.available = false;
    out.message = error;
    return out;
  }
  const size_t n = e.args.size();
  int64_t steps = 0;
  for (size_t i = 0; i < n; ++i) {
    if (e.args[i].name == "steps") steps = request.integers[i];
  }
  std::vector<double> numbers = request.numbers;
  std::vector<int32_t> integers = request.integers;
  std::vector<double> results(n, kNaN);
  std::vector<zelt_host::HostArray> tables(n);
  std::vector<void*> slots(n, nullptr);
  size_t grid_count = 0;
  for (const ArgSpec& a : e.args) grid_count += a.kind == Kind::kGrid ? 1 : 0;
  out.grids.reserve(grid_count);  // slots point into the grids: no reallocation below
  for (size_t i = 0; i < n; ++i) {
    const ArgSpec& a = e.args[i];
    switch (a.kind) {
      case Kind::kNumber: slots[i] = &numbers[i]; break;
      case Kind::kInteger:
      case Kind::kFlag:
      case Kind::kChoice: slots[i] = &integers[i]; break;
      case Kind::kTable:
        tables[i] = zelt_host::HostArray::table(request.tables[i]);
        slots[i] = tables[i].ref();
        break;
      case Kind::kGrid: {
        int64_t rows = 0;
        int64_t columns = 0;
        grid_shape(e, a.name, steps, &rows, &columns);
        Grid g;
        g.name = a.name;
        // A grid the host cannot hold stays "no array", and the export says so.
        if (rows * columns <= (int64_t{1} << 32)) {
          g.array = zelt_host::HostArray::grid(static_cast<uint32_t>(rows), static_cast<uint32_t>(columns));
          g.rows = static_cast<int32_t>(rows);
          g.columns = static_cast<int32_t>(columns);
          // Unwritten cells read NaN, so the reader can tell how much of the grid is the tree.
          for (int32_t r = 0; g.array && r < g.rows; ++r) {
            for (int32_t c = 0; c < g.columns; ++c) g.array.put(r, c, kNaN);
          }
        }
        out.grids.push_back(std::move(g));
        slots[i] = out.grids.back().array.ref();
        break;
      }
      case Kind::kResult: slots[i] = &results[i]; break;
    }
  }
  out.status = e.invoke(symbol, slots.data());
  for (size_t i = 0; i < n; ++i) {
    if (e.args[i].kind == Kind::kResult) out.results.emplace_back(e.args[i].result, results[i]);
  }
  return out;
}

}  // namespace zelt_cli

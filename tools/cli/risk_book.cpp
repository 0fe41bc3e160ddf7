// zelt risk BOOK.csv and zelt calibrate: rows of instruments read as the book reads them (the
// catalog's name rule, aliases and words of a cell), resolved as their pricing commands
// resolve options, then measured together, one engine batch per bump for each group of rows
// that share a function, tables and valuation date.
#include <cmath>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "catalog.h"
#include "csv.h"
#include "risk_commands.h"
#include "risk_rows.h"
#include "svg.h"
#include "tables.h"
#include "usage_error.h"
#include "valuation_date.h"
#include "zelt_risk.h"

namespace zelt_cli {
namespace {

// Turns a CSV of instruments into risk measures or into a model fit. read_book loads the cells,
// entry_for and read_row turn a row into the Request its pricing command would make, and
// EngineRows hands requests to the engine as columns. run_risk_book treats a bad row as that row's
// problem: it groups the good ones, measures one group per call and prints in input order.
// run_calibrate stops at the first bad row, because a fit depends on the whole strip. Row indices
// tie cells, line numbers, requests and results together, so nothing may be dropped from one of
// these lists alone.
std::string trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A header name as the catalog's name rule reads it: trimmed, lower case, '-' as '_'.
std::string column_key(std::string_view given) {
  std::string s = lower(trimmed(given));
  for (char& c : s)
    if (c == '-') c = '_';
  return s;
}

// One CSV file in memory. rows, lines and errors share one index, and read_book pads or cuts each
// row to the width of names, so a column number from column() fits any row.
struct Book {
  std::string path, dir;
  std::vector<std::string> names;  // column keys
  std::vector<std::vector<std::string>> rows;
  std::vector<int64_t> lines;
  std::vector<std::string> errors;  // per row: why it cannot be read, or empty
  int column(const std::string& key) const {
    for (size_t k = 0; k < names.size(); ++k)
      if (names[k] == key) return static_cast<int>(k);
    return -1;
  }
  // A missing column (-1) and a blank cell both come back empty, which lets callers treat an
  // absent today or id column like an unfilled one.
  std::string cell(size_t row, int column) const {
    return column < 0 ? "" : trimmed(rows[row][static_cast<size_t>(column)]);
  }
};

Book read_book(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UsageError("cannot read '" + path + "'");
  Book b;
  b.path = path;
  const size_t slash = path.rfind('/');
  // The slash stays on: books/eur/caps.csv gives books/eur/, and a bare caps.csv leaves dir empty.
  if (slash != std::string::npos) b.dir = path.substr(0, slash + 1);
  CsvReader reader(in);
  CsvBatch batch;
  CsvFields fields;
  while (reader.read(batch, 4096)) {
    for (const CsvBatch::Record& rec : batch.records) {
      split_record(batch.record(rec), fields);
      const std::string where = path + ": line " + std::to_string(rec.line);
      if (!fields.error.empty()) throw UsageError(where + ": " + fields.error);
      // A blank line splits into one empty field. It is passed over before the header test, so
      // blank lines may also come ahead of the header.
      if (fields.fields.size() == 1 && trimmed(fields.fields[0]).empty()) continue;
      std::vector<std::string> row(fields.fields.begin(), fields.fields.end());
      if (b.names.empty()) {
        for (const std::string& f : row) b.names.push_back(column_key(f));
        continue;
      }
      // A row of the wrong width is the row's error, not the book's.
      b.errors.push_back(row.size() == b.names.size()
                             ? ""
                             : std::to_string(row.size()) + " fields, the header has " +
                                   std::to_string(b.names.size()));
      // Comes after the width test, which needs the row's own size. With three columns, a row of
      // two gets an empty third cell and a row of four loses its last.
      row.resize(b.names.size());
      b.rows.push_back(std::move(row));
      b.lines.push_back(rec.line);
    }
  }
  if (b.names.empty()) throw UsageError(path + ": no header line");
  return b;
}

// A flag's cell: one of the catalog's words for true and false, or the flag's own words.
bool truth(const std::string& cell, const ArgSpec& a) {
  const std::string w = lower(cell);
  const nlohmann::json& words = catalog_root()["cell"];
  for (const nlohmann::json& t : words["true"])
    if (t == w) return true;
  for (const nlohmann::json& f : words["false"])
    if (f == w) return false;
  if (w == a.option) return true;
  if (!a.off_option.empty() && w == a.off_option) return false;
  std::string list;
  for (const nlohmann::json& t : words["true"]) list += t.get<std::string>() + " ";
  for (const nlohmann::json& f : words["false"]) list += f.get<std::string>() + " ";
  throw UsageError(a.option + ": '" + cell + "' is not a flag word (" + list + a.option +
                   (a.off_option.empty() ? "" : " " + a.off_option) + ")");
}

// The argument a column names for the function: its own name, or the alias's one argument the
// function takes (negated: a flag's off word).
int argument_of(const ExportEntry& e, const std::string& key, bool* negated) {
  *negated = false;
  // Own names go first, so an alias spelled like an argument of this function never hides that
  // argument.
  for (size_t i = 0; i < e.args.size(); ++i)
    if (e.args[i].name == key) return static_cast<int>(i);
  const nlohmann::json& aliases = catalog_root()["aliases"];
  if (!aliases.contains(key)) return -1;
  // One alias may stand for differently named arguments in different functions; the first listed
  // name that this one takes is the match. negated is set on a match and is otherwise left false.
  for (const nlohmann::json& name : aliases[key]["names"]) {
    for (size_t i = 0; i < e.args.size(); ++i) {
      if (e.args[i].name != name) continue;
      *negated = aliases[key]["negated"].get<bool>();
      return static_cast<int>(i);
    }
  }
  return -1;
}

// One row as its function's arguments; `placeholders` are arguments the caller supplies or
// solves for (given a value that is never passed on).
Request read_row(const Book& b, size_t row, const ExportEntry& e,
                 const std::set<std::string>& placeholders) {
  // Static, so that the address put into p.loaded below stays valid after this call returns.
  static const Points kNoPoints;
  ParsedCommand p;
  p.entry = &e;
  p.columns = true;
  p.given.assign(e.args.size(), GivenValue{});
  p.present.assign(e.args.size(), false);
  p.loaded.assign(e.args.size(), nullptr);
  // Later columns overwrite earlier ones: when a name and its alias both fill one value argument,
  // the text of the rightmost non-empty cell stands.
  for (size_t k = 0; k < b.names.size(); ++k) {
    const std::string cell = b.cell(row, static_cast<int>(k));
    // Skipped before the flag words are checked, so an empty cell is an option not given instead
    // of a bad flag word.
    if (cell.empty()) continue;
    bool negated = false;
    const int i = argument_of(e, b.names[k], &negated);
    if (i < 0) {
      // bond-price with a dirty cell is bond-price2 with its flag, as on the command line.
      if (b.names[k] == "dirty" && e.command == "bond-price")
        for (const ArgSpec& d : find_export("bond-price2")->args)
          if (d.name == "dirty_price_flag") p.dirty = truth(cell, d);
      continue;  // a column of another function
    }
    const ArgSpec& a = e.args[static_cast<size_t>(i)];
    GivenValue& g = p.given[static_cast<size_t>(i)];
    // The flag test is an exclusive or. Under a plain column the word true sets on; under a
    // negated alias true != true is false, so the same word sets off, and a false word sets on.
    if (a.kind == Kind::kFlag) {
      (truth(cell, a) != negated ? g.on : g.off) = true;
    } else {
      g.text = cell;
      p.present[static_cast<size_t>(i)] = true;
    }
  }
  // Runs last, so a placeholder replaces whatever a cell of that name held. The text 0 serves
  // where a number is expected and the empty points where a table is.
  for (size_t i = 0; i < e.args.size(); ++i) {
    if (!placeholders.count(e.args[i].name)) continue;
    p.present[i] = true;
    p.given[i].text = "0";
    p.loaded[i] = &kNoPoints;
  }
  return resolve(p, b.dir);
}

const ExportEntry* entry_for(const std::string& command) {
  std::string c = lower(trimmed(command));
  for (char& ch : c)
    if (ch == '_') ch = '-';
  return find_export(c);
}

int32_t row_today(const Book& b, size_t row, int32_t fallback) {
  const std::string cell = b.cell(row, b.column("today"));
  if (cell.empty()) return fallback;
  int32_t date = 0;
  if (!parse_date(cell, &date)) throw UsageError("today: '" + cell + "' is not a date YYYY-MM-DD");
  return date;
}

// The text fields of an output row through the CSV writer.
std::string csv_text(const std::string& s) {
  std::string out;
  write_csv_text(out, s);
  return out;
}

struct Measured {
  std::string text;  // the row's output lines
  int32_t status = 0;
};

}  // namespace

// Columns that no function takes under any name are named once, as zelt book names them.
void warn_unknown_columns(const Book& b, const std::string& prefix) {
  // command, id, today and dirty are read by name elsewhere in this file, so argument_of may not
  // know them and they would be reported as ignored.
  std::string unknown;
  for (const std::string& name : b.names) {
    bool known = name == "command" || name == "id" || name == "today" || name == "dirty";
    bool negated = false;
    for (const ExportEntry& e : export_table())
      known = known || argument_of(e, name, &negated) >= 0;
    if (!known) unknown += (unknown.empty() ? "" : ", ") + (name.empty() ? "(no name)" : name);
  }
  if (!unknown.empty())
    std::cerr << prefix << ": ignoring columns no function takes: " << unknown << "\n";
}

// Three passes: resolve and group the rows, measure group by group into out, then print. Returns
// 0, 1 when a measured row has a nonzero status, or 2 when a row could not be read; faults of the
// book itself throw to the caller.
int run_risk_book(const RiskBookOptions& options) {
  // Settled once, so rows without a today cell share one date even if the run crosses midnight.
  const int32_t today = valuation_date(options.today);
  const Book b = read_book(options.path);
  const int command = b.column("command"), id = b.column("id");
  if (command < 0) throw UsageError(options.path + ": the header has no command column");
  const std::string prefix = "zelt risk " + options.path;
  warn_unknown_columns(b, prefix);
  int exit = 0;
  // Sized up front and not grown later, since the groups below take pointers into it. Rows that
  // fail or are skipped keep a Request that no group refers to.
  std::vector<Request> requests(b.rows.size());
  std::vector<int32_t> todays(b.rows.size(), 0);
  std::map<std::string, std::vector<size_t>> groups;  // function, date and tables: rows
  for (size_t i = 0; i < b.rows.size(); ++i) {
    const std::string where = prefix + ": line " + std::to_string(b.lines[i]);
    try {
      if (!b.errors[i].empty()) throw UsageError(b.errors[i]);
      const ExportEntry* e = entry_for(b.cell(i, command));
      if (e == nullptr) throw UsageError("unknown command '" + b.cell(i, command) + "'");
      // A tree is not an error: the row gets a note and no output lines, and the exit status stays
      // as it was.
      if (e->display != Display::kNone) {
        std::cerr << where << ": " << e->command
                  << " draws a tree and has no price to bump; skipped\n";
        continue;
      }
      todays[i] = row_today(b, i, today);
      requests[i] = read_row(b, i, *e, {});
      // A batch has one function, one date and one set of tables, so the key holds them in full.
      // The newline ahead of each table keeps two one-point tables apart from a single table with
      // the same two points.
      std::string key = requests[i].entry->function + "\n" + std::to_string(todays[i]);
      for (const Points& t : requests[i].tables) {
        key += "\n";
        for (const auto& [x, y] : t) key += full_number(x) + ":" + full_number(y) + ",";
      }
      groups[key].push_back(i);
    } catch (const UsageError& err) {
      std::cerr << where << ": " << err.what() << "\n";
      exit = 2;
    }
  }
  std::vector<Measured> out(b.rows.size());
  std::vector<double> book_years, book_krd;
  for (const auto& [key, rows] : groups) {
    std::vector<const Request*> group;
    RiskMessages messages{prefix, {}, 0};
    // group and messages.lines grow together, so place k in the batch can be traced back to its
    // line in the file.
    for (size_t i : rows) {
      group.push_back(&requests[i]);
      messages.lines.push_back(b.lines[i]);
    }
    const EngineRows engine_rows(group, {});
    const zelt_options o = risk_options(todays[rows[0]], options.checks, messages);
    const std::string& function = group[0]->entry->function;
    // values is indexed by measure and then row, key_rates by row and then curve point, as the
    // loops below read them.
    const Sensitivities s = sensitivities(function, engine_rows, o);
    for (size_t k = 0; k < rows.size(); ++k) {
      const size_t i = rows[k];
      Measured& m = out[i];
      m.status = s.statuses[k];
      const std::string date = format_date(todays[i]);
      const std::string lead = std::to_string(b.lines[i]) + "," +
                               (id >= 0 ? csv_text(b.cell(i, id)) + "," : "") +
                               csv_text(group[k]->entry->command) + "," + date + ",";
      if (options.json) {
        nlohmann::ordered_json j;
        j["line"] = b.lines[i];
        if (id >= 0) j["id"] = b.cell(i, id);
        j["command"] = group[k]->entry->command;
        j["today"] = date;
        j["status"] = m.status;
        for (size_t n = 0; n < s.names.size(); ++n) {
          // JSON has no NaN or infinity, so a measure without a finite value is written as null.
          const double v = s.values[n][k];
          j[s.names[n]] = std::isfinite(v) ? nlohmann::ordered_json(v) : nullptr;
        }
        for (size_t n = 0; n < s.curve_years.size(); ++n)
          j[key_rate_name(s.curve_years[n])] = s.key_rates[k][n];
        // The id is raw text from the file; replace swaps bytes that are not valid UTF-8 for a
        // substitute character, where the default handler would throw.
        m.text = j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
      } else {
        for (size_t n = 0; n < s.names.size(); ++n)
          m.text += lead + s.names[n] + "," + full_number(s.values[n][k]) + "," + s.units[n] + "\n";
        for (size_t n = 0; n < s.curve_years.size(); ++n)
          m.text += lead + key_rate_name(s.curve_years[n]) + "," + full_number(s.key_rates[k][n]) +
                    "," + s.key_rate_unit + "\n";
      }
      if (m.status != 0) {
        std::cerr << prefix << ": line " << b.lines[i] << ": status " << m.status << ": "
                  << risk_status_text(m.status) << "\n";
        // An earlier 2 for an unreadable row is kept over a 1.
        if (exit == 0) exit = 1;
      }
    }
    // The book's picture adds the instruments on the first curve's points.
    if (s.curve_years.empty()) continue;
    // The first group with a curve, in key order and not file order, fixes the points of the
    // picture.
    if (book_years.empty()) {
      book_years = s.curve_years;
      book_krd.assign(book_years.size(), 0.0);
    }
    // Sums need equal points. If the picture has 1, 2 and 5 years, a group on 1, 2 and 10 still
    // has its rows printed but adds nothing to the bars.
    if (s.curve_years != book_years) continue;
    for (size_t k = 0; k < rows.size(); ++k)
      for (size_t n = 0; n < book_years.size(); ++n) book_krd[n] += s.key_rates[k][n];
  }
  if (!options.json)
    std::cout << "line," << (id >= 0 ? "id," : "") << "command,today,measure,value,unit\n";
  for (const Measured& m : out) std::cout << m.text;
  std::cout << std::flush;
  if (!options.svg.empty()) {
    std::vector<std::string> labels;
    for (double y : book_years) labels.push_back(full_number(y) + "y");
    write_file(
        options.svg,
        bar_chart_svg(options.path + ": key-rate deltas of the book (per basis point), today " +
                          format_date(today),
                      labels, {book_krd}, {"key-rate delta"}));
  }
  return exit;
}

// A UsageError from any single row leaves before the fit runs, so the parameters come from the
// full strip. The status returned from here is 0, or 1 when a row has a nonzero status.
int run_calibrate(const RiskBookOptions& options) {
  const nlohmann::json& m = catalog_measure("calibrate");
  const ExportEntry* e = entry_for(options.function);
  if (e == nullptr || !measure_applies(m, e->function))
    throw UsageError("--function: '" + options.function + "' is not one the fit takes");
  const int32_t today = valuation_date(options.today);
  const Points curve = read_table(options.curve, "", "--curve", "years", "zero rate");
  const Book b = read_book(options.path);
  const int quote = b.column("quote"), id = b.column("id");
  if (quote < 0) throw UsageError(options.path + ": the header has no quote column");
  // One set used twice: read_row gives these arguments placeholders, and EngineRows is told of
  // them so that the placeholders are not passed on.
  const std::set<std::string> fitted = {"volatility", "reversion", "zero_curve"};
  std::vector<Request> requests;
  std::vector<double> quotes;
  for (size_t i = 0; i < b.rows.size(); ++i) {
    const std::string where = options.path + ": line " + std::to_string(b.lines[i]) + ": ";
    if (!b.errors[i].empty()) throw UsageError(where + b.errors[i]);
    double q = 0;
    if (!parse_number(b.cell(i, quote), q))
      throw UsageError(where + "quote: '" + b.cell(i, quote) + "' is not a number");
    quotes.push_back(q);
    try {
      requests.push_back(read_row(b, i, *e, fitted));
    } catch (const UsageError& err) {
      throw UsageError(where + err.what());
    }
  }
  // Pointers are taken once requests is complete; a push_back in the loop above could have moved
  // its elements.
  std::vector<const Request*> rows;
  for (const Request& r : requests) rows.push_back(&r);
  EngineRows engine_rows(rows, fitted);
  // zero_curve was among the names held back, and the single curve from --curve now takes its
  // place for the whole strip.
  engine_rows.add_table("zero_curve", curve);
  // The fit's own arguments, with the catalog's defaults.
  auto number = [&](const std::string& name) {
    // A value on the command line wins, then the catalog's default for this function; with neither
    // the result is 0.
    auto it = options.extra.find(name);
    double v = 0;
    if (it != options.extra.end() && !it->second.empty()) {
      if (!parse_number(it->second, v) || !std::isfinite(v))
        throw UsageError("--" + name + ": '" + it->second + "' is not a number");
      return v;
    }
    for (const nlohmann::json& a : m["arguments"])
      if (a["name"] == name) v = for_function(a["default"], e->function).get<double>();
    return v;
  };
  // Below zero means that no word matched, so the catalog's codes have to be zero or more. words
  // collects the choices for the error text.
  int32_t quote_kind = -1;
  std::string words;
  for (const nlohmann::json& a : m["arguments"]) {
    if (a["name"] != "quote_kind") continue;
    for (const nlohmann::json& c : a["choices"]) {
      words += (words.empty() ? "" : ", ") + c["word"].get<std::string>();
      if (c["word"] == options.extra.at("quote_kind")) quote_kind = c["code"];
    }
  }
  if (quote_kind < 0)
    throw UsageError("--quote-kind: '" + options.extra.at("quote_kind") + "' is not one of " +
                     words);
  // Checked as a double, before the cast: 2.5 differs from its floor and 0 is below the range,
  // while what passes converts to int32_t exactly.
  const double steps = number("tree_steps");
  if (steps != std::floor(steps) || steps < 1 || steps > 100000)
    throw UsageError("--tree-steps: a whole number from 1 to 100000");
  const int64_t n = engine_rows.rows();
  std::vector<double> market(static_cast<size_t>(n)), model(market), tree(market);
  std::vector<int32_t> statuses(static_cast<size_t>(n));
  zelt_risk_fit fit{};
  RiskMessages messages{"zelt calibrate " + options.path, b.lines, 0};
  const zelt_options o = risk_options(today, options.checks, messages);
  // A nonzero return means the call as a whole failed, and error says why. A row that does not
  // price shows in statuses instead.
  char error[512] = "";
  if (zelt_risk_calibrate(e->function.c_str(), n, engine_rows.columns(), engine_rows.ncolumns(),
                          engine_rows.tables(), engine_rows.ntables(), &o, quotes.data(),
                          quote_kind, number("start_volatility"), number("start_reversion"),
                          options.fit_reversion ? 1 : 0, static_cast<int32_t>(steps), &fit,
                          market.data(), model.data(), tree.data(), statuses.data(), error,
                          sizeof error) != 0)
    throw UsageError(error);
  const std::string date = format_date(today);
  int exit = 0;
  if (options.json) {
    nlohmann::ordered_json j = {{"command", "calibrate"},
                                {"function", e->command},
                                {"today", date},
                                {"volatility", fit.volatility},
                                {"reversion", fit.reversion},
                                {"iterations", fit.iterations},
                                {"evaluations", fit.evaluations},
                                {"solver_status", fit.solver_status},
                                {"rms_relative_error", fit.rms_relative_error}};
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
      nlohmann::ordered_json r = {{"line", b.lines[i]}};
      if (id >= 0) r["id"] = b.cell(i, id);
      r["market"] = market[i];
      r["model"] = model[i];
      // Positive when the model prices above the market: market 100 and model 101.5 give 1.5.
      r["residual"] = model[i] - market[i];
      r["tree"] = tree[i];
      r["status"] = statuses[i];
      list.push_back(r);
    }
    j["rows"] = list;
    std::cout << j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
  } else {
    std::cout << "# " << e->command << " fitted as of " << date << ": volatility "
              << full_number(fit.volatility) << " reversion " << full_number(fit.reversion)
              << " iterations " << fit.iterations << " evaluations " << fit.evaluations
              << " rms_relative_error " << full_number(fit.rms_relative_error) << " solver_status "
              << fit.solver_status << "\n"
              << "line,id,today,market,model,residual,tree,status\n";
    // The id field is written here even without an id column, and is then empty; the risk book
    // leaves the column out.
    for (size_t i = 0; i < static_cast<size_t>(n); ++i)
      std::cout << b.lines[i] << "," << csv_text(b.cell(i, id)) << "," << date << ","
                << full_number(market[i]) << "," << full_number(model[i]) << ","
                << full_number(model[i] - market[i]) << "," << full_number(tree[i]) << ","
                << statuses[i] << "\n";
  }
  for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
    if (statuses[i] == 0) continue;
    std::cerr << "zelt calibrate " << options.path << ": line " << b.lines[i] << ": status "
              << statuses[i] << ": " << risk_status_text(statuses[i]) << "\n";
    exit = 1;
  }
  if (!options.svg.empty()) {
    // One label per row, in the same order as the market and model series.
    std::vector<std::string> labels;
    for (int64_t line : b.lines) labels.push_back("line " + std::to_string(line));
    write_file(options.svg, bar_chart_svg(e->command + " fit as of " + date + ": volatility " +
                                              full_number(fit.volatility) + ", reversion " +
                                              full_number(fit.reversion),
                                          labels, {market, model}, {"market", "model"}));
  }
  std::cout << std::flush;
  return exit;
}

}  // namespace zelt_cli

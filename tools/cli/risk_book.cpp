// zelt risk BOOK.csv and zelt calibrate: rows of instruments read as the book reads them (the
// catalog's name rule, aliases and words of a cell), resolved as their pricing commands
// resolve options, then measured together, one engine batch per bump for each group of rows
// that share a function, tables and valuation date.
#include <cmath>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "face/cell.h"
#include "face/csv.h"
#include "face/date.h"
#include "face/plan.h"
#include "face/table.h"
#include "risk_commands.h"
#include "risk_rows.h"
#include "svg.h"
#include "usage_error.h"
#include "zelt_risk.h"

namespace zelt_cli {
namespace {

// A book's rows as face/plan.h reads them (the header's words, the cells' grammar, the
// defaults), with what the risk commands write beside each row.
struct BookRows {
  Header header;
  std::vector<Group> groups;
  std::vector<int64_t> lines;       // by row
  std::vector<std::string> ids;     // by row: the id cell, or empty
  std::vector<std::string> quotes;  // by row: the quote cell (calibrate), or empty
  std::vector<std::string> errors;  // by row: why it could not be read, or empty
  bool has_id = false;
  bool has_own = false;  // the column named own (calibrate's quote) is there
};

std::string cell_text(const CsvFields& f, int column) {
  if (column < 0 || static_cast<size_t>(column) >= f.fields.size()) return "";
  return std::string(trim(f.fields[static_cast<size_t>(column)]));
}

// Reads the book at path; `added` are cells given to every row as if the book had their
// columns (calibrate's function and the arguments it fits). Unknown columns but `own` are
// named on standard error after prefix.
BookRows read_rows(const std::string& path, int32_t today,
                   const std::vector<std::pair<std::string, std::string>>& added,
                   const std::string& own, const std::string& prefix) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UsageError("cannot read '" + path + "'");
  const size_t slash = path.rfind('/');
  TableCache tables(slash == std::string::npos ? "" : path.substr(0, slash + 1));
  BookRows b;
  CsvReader reader(in);
  CsvBatch batch;
  CsvFields fields;
  bool header_read = false;
  int quote = -1;
  const auto add_cells = [&](bool names) {
    for (const auto& [name, value] : added) fields.fields.push_back(names ? name : value);
    fields.count = fields.fields.size();
  };
  while (reader.read(batch, 4096)) {
    for (const CsvBatch::Record& rec : batch.records) {
      const std::string where = path + ":" + std::to_string(rec.line);
      if (!header_read) {
        if (!rec.error.empty()) throw UsageError(where + ": " + rec.error);
        split_record(batch.record(rec), fields, kMaxColumns);
        for (size_t k = 0; k < fields.fields.size() && !added.empty(); ++k) {
          std::string word(trim(fields.fields[k]));
          for (char& c : word) c = c == '_' ? '-' : static_cast<char>(std::tolower(c));
          for (const auto& [name, value] : added) {
            if (word == name || (name == "curve" && word == "zero-curve"))
              throw UsageError(where + ": column " + std::to_string(k + 1) + " (" + word +
                               ") is not read from the file: the fit solves for the volatility "
                               "and reversion, and the curve is --curve");
          }
        }
        add_cells(true);
        std::string warning;
        b.header = read_header(fields, where, false, &warning);
        std::string unknown;
        for (size_t k = 0; k < b.header.names.size(); ++k) {
          if (b.header.names[k] == own) quote = static_cast<int>(k), b.has_own = true;
          if (b.header.ignored[k] && b.header.names[k] != own)
            unknown += (unknown.empty() ? "" : ", ") + b.header.names[k];
        }
        if (!unknown.empty())
          std::cerr << prefix << ": " << path << ": ignoring unknown columns " << unknown << "\n";
        b.has_id = b.header.id >= 0;
        header_read = true;
        continue;
      }
      const uint32_t index = static_cast<uint32_t>(b.lines.size());
      b.lines.push_back(rec.line);
      b.errors.emplace_back(rec.error);
      if (!rec.error.empty()) {
        b.ids.emplace_back();
        b.quotes.emplace_back();
        continue;
      }
      split_record(batch.record(rec), fields, b.header.names.size() + 1);
      const size_t given = fields.count;
      if (given == 1 && trim(fields.fields[0]).empty()) {  // a blank line
        b.lines.pop_back();
        b.errors.pop_back();
        continue;
      }
      fields.fields.resize(std::min(given, b.header.names.size() - added.size()));
      add_cells(false);
      if (given > b.header.names.size() - added.size()) fields.count = b.header.names.size() + 1;
      b.ids.push_back(cell_text(fields, b.header.id));
      b.quotes.push_back(cell_text(fields, quote));
      RowRead row;
      try {
        read_row(fields, cell_text(fields, b.header.command), b.header, tables, today, false,
                 b.groups, index, &row);
      } catch (const UsageError& err) {
        b.errors.back() = err.what();
      }
    }
  }
  if (!header_read) throw UsageError(path + ": no header line");
  return b;
}

// The rows of a group that share a valuation date and tables, as resolved requests.
std::vector<std::vector<size_t>> same_tables(const Group& g) {
  std::map<std::vector<uintptr_t>, std::vector<size_t>> by_key;
  for (size_t r = 0; r < g.rows.size(); ++r) {
    std::vector<uintptr_t> key = {static_cast<uintptr_t>(g.today[r])};
    for (const auto& t : g.tables)
      if (!t.empty()) key.push_back(reinterpret_cast<uintptr_t>(t[r]));
    by_key[key].push_back(r);
  }
  std::vector<std::vector<size_t>> out;
  for (auto& [key, rows] : by_key) out.push_back(std::move(rows));
  return out;
}

Request request_of(const Group& g, size_t r) {
  const size_t n = g.entry->args.size();
  Request q;
  q.entry = g.entry;
  q.today = g.today[r];
  q.numbers.assign(n, 0.0);
  q.integers.assign(n, 0);
  q.tables.assign(n, Points{});
  for (size_t i = 0; i < n; ++i) {
    if (!g.numbers[i].empty()) q.numbers[i] = g.numbers[i][r];
    if (!g.integers[i].empty()) q.integers[i] = g.integers[i][r];
    if (!g.tables[i].empty()) q.tables[i] = *g.tables[i][r];
  }
  return q;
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

int run_risk_book(const RiskBookOptions& options) {
  const int32_t today = valuation_date(options.today);
  const std::string& path = options.path;
  const BookRows b = read_rows(path, today, {}, "", "zelt risk");
  int exit = 0;
  for (size_t i = 0; i < b.lines.size(); ++i) {
    if (b.errors[i].empty()) continue;
    std::cerr << path << ":" << b.lines[i] << ": " << b.errors[i] << "\n";
    exit = 2;
  }
  std::vector<Measured> out(b.lines.size());
  std::vector<double> book_years, book_krd;
  for (const Group& g : b.groups) {
    if (g.entry->display != Display::kNone) {
      for (uint32_t i : g.rows)
        std::cerr << path << ":" << b.lines[i] << ": " << g.entry->command
                  << " draws a tree and has no price to bump; skipped\n";
      continue;
    }
    for (const std::vector<size_t>& rows : same_tables(g)) {
      std::vector<Request> requests;
      RiskMessages messages{path, {}, 0};
      for (size_t r : rows) {
        requests.push_back(request_of(g, r));
        messages.lines.push_back(b.lines[g.rows[r]]);
      }
      std::vector<const Request*> group;
      for (const Request& q : requests) group.push_back(&q);
      const EngineRows engine_rows(group, {});
      const zelt_options o = risk_options(requests[0].today, options.checks, messages);
      const Sensitivities s = sensitivities(g.entry->function, engine_rows, o);
      for (size_t k = 0; k < rows.size(); ++k) {
        const size_t i = g.rows[rows[k]];
        Measured& m = out[i];
        m.status = s.statuses[k];
        const std::string date = format_date(requests[k].today);
        if (options.json) {
          nlohmann::ordered_json j;
          j["line"] = b.lines[i];
          if (b.has_id) j["id"] = b.ids[i];
          j["command"] = g.entry->command;
          j["today"] = date;
          j["status"] = m.status;
          for (size_t n = 0; n < s.names.size(); ++n) {
            const double v = s.values[n][k];
            j[s.names[n]] = std::isfinite(v) ? nlohmann::ordered_json(v) : nullptr;
          }
          for (size_t n = 0; n < s.curve_years.size(); ++n)
            j[key_rate_name(s.curve_years[n])] = s.key_rates[k][n];
          m.text = j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
        } else {
          const std::string lead = std::to_string(b.lines[i]) + "," +
                                   (b.has_id ? csv_text(b.ids[i]) + "," : "") +
                                   csv_text(g.entry->command) + "," + date + ",";
          for (size_t n = 0; n < s.names.size(); ++n)
            m.text +=
                lead + s.names[n] + "," + full_number(s.values[n][k]) + "," + s.units[n] + "\n";
          for (size_t n = 0; n < s.curve_years.size(); ++n)
            m.text += lead + key_rate_name(s.curve_years[n]) + "," +
                      full_number(s.key_rates[k][n]) + "," + s.key_rate_unit + "\n";
        }
        if (m.status != 0) {
          std::cerr << path << ":" << b.lines[i] << ": status " << m.status << ": "
                    << risk_status_text(m.status) << "\n";
          if (exit == 0) exit = 1;
        }
      }
      // The book's picture adds the instruments on the first curve's points.
      if (s.curve_years.empty()) continue;
      if (book_years.empty()) {
        book_years = s.curve_years;
        book_krd.assign(book_years.size(), 0.0);
      }
      if (s.curve_years != book_years) continue;
      for (size_t k = 0; k < rows.size(); ++k)
        for (size_t n = 0; n < book_years.size(); ++n) book_krd[n] += s.key_rates[k][n];
    }
  }
  if (!options.json)
    std::cout << "line," << (b.has_id ? "id," : "") << "command,today,measure,value,unit\n";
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

int run_calibrate(const RiskBookOptions& options) {
  const nlohmann::json& m = catalog_measure("calibrate");
  std::string command = options.function;
  for (char& c : command)
    if (c == '_') c = '-';
  const ExportEntry* e = find_export(command);
  if (e == nullptr || !measure_applies(m, e->function))
    throw UsageError("--function: '" + options.function + "' is not one the fit takes");
  const int32_t today = valuation_date(options.today);
  const Points curve = read_table(options.curve, "", "--curve", "years", "zero rate");
  // Each row is an instrument of the function; what the fit solves for and the curve are
  // given to every row as placeholders, never passed on.
  const std::set<std::string> fitted = {"volatility", "reversion", "zero_curve"};
  const BookRows b = read_rows(
      options.path, today,
      {{"command", e->command}, {"volatility", "0"}, {"reversion", "0"}, {"curve", "0:0"}}, "quote",
      "zelt calibrate");
  if (!b.has_own) throw UsageError(options.path + ": the header has no quote column");
  std::vector<double> quotes;
  for (size_t i = 0; i < b.lines.size(); ++i) {
    const std::string where = options.path + ":" + std::to_string(b.lines[i]) + ": ";
    if (!b.errors[i].empty()) throw UsageError(where + b.errors[i]);
    double q = 0;
    if (!read_number(b.quotes[i], &q))
      throw UsageError(where + "quote: '" + b.quotes[i] + "' is not a number");
    quotes.push_back(q);
  }
  std::vector<Request> requests;
  for (const Group& g : b.groups)
    for (size_t r = 0; r < g.rows.size(); ++r) requests.push_back(request_of(g, r));
  std::vector<const Request*> rows;
  for (const Request& r : requests) rows.push_back(&r);
  EngineRows engine_rows(rows, fitted);
  engine_rows.add_table("zero_curve", curve);
  // The fit's own arguments, with the catalog's defaults.
  auto number = [&](const std::string& name) {
    auto it = options.extra.find(name);
    double v = 0;
    if (it != options.extra.end() && !it->second.empty()) {
      if (!read_number(it->second, &v) || !std::isfinite(v))
        throw UsageError("--" + name + ": '" + it->second + "' is not a number");
      return v;
    }
    for (const nlohmann::json& a : m["arguments"])
      if (a["name"] == name) v = for_function(a["default"], e->function).get<double>();
    return v;
  };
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
  const double steps = number("tree_steps");
  if (steps != std::floor(steps) || steps < 1 || steps > 100000)
    throw UsageError("--tree-steps: a whole number from 1 to 100000");
  const int64_t n = engine_rows.rows();
  std::vector<double> market(static_cast<size_t>(n)), model(market), tree(market);
  std::vector<int32_t> statuses(static_cast<size_t>(n));
  zelt_risk_fit fit{};
  RiskMessages messages{options.path, b.lines, 0};
  const zelt_options o = risk_options(today, options.checks, messages);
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
      if (b.has_id) r["id"] = b.ids[i];
      r["market"] = market[i];
      r["model"] = model[i];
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
    for (size_t i = 0; i < static_cast<size_t>(n); ++i)
      std::cout << b.lines[i] << "," << csv_text(b.ids[i]) << "," << date << ","
                << full_number(market[i]) << "," << full_number(model[i]) << ","
                << full_number(model[i] - market[i]) << "," << full_number(tree[i]) << ","
                << statuses[i] << "\n";
  }
  for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
    if (statuses[i] == 0) continue;
    std::cerr << options.path << ":" << b.lines[i] << ": status " << statuses[i] << ": "
              << risk_status_text(statuses[i]) << "\n";
    exit = 1;
  }
  if (!options.svg.empty()) {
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

#include "book.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>

#include "csv.h"
#include "gate.h"
#include "pricing.h"
#include "request.h"
#include "valuation_date.h"

namespace zelt_serve {
namespace {

constexpr size_t kBatchRows = 4096;  // rows read, priced and written together
// The X-Zelt-Ignored-Columns header: names beyond this go only in the body's warning, so
// that a header never outgrows what a client reads (8 KiB for many).
constexpr size_t kIgnoredHeaderBytes = 1024;

// One input row: priced (row) or refused before pricing (error).
struct Entry {
  int64_t line = 0;
  std::string id;  // CSV: the id cell; JSON: the id's JSON text
  Row row;
  std::string error;
  RowOutcome outcome;
};

std::string number_text(double v) {
  if (std::isnan(v)) return "";
  char b[32];
  std::snprintf(b, sizeof b, "%.17g", v);
  return b;
}

}  // namespace

struct BookJob::State {
  const Catalog& catalog;
  std::string body;
  bool json;
  BookSettings settings;
  std::istringstream in;
  zelt_cli::CsvReader csv{in};
  std::vector<std::string> header;
  int function_column = -1, id_column = -1;
  std::vector<bool> column_ignored;        // parallel to header
  std::vector<std::string> ignored_names;  // in the header's order
  std::string ignored_header;              // at most kIgnoredHeaderBytes of them
  bool ignored_cut = false;                // the header names only some: the body says them all
  std::vector<std::string> result_names;   // every result name of the catalog, once, in order
  size_t json_pos = 0;
  int64_t json_line = 0;
  bool header_written = false;
  bool done = false;

  State(const Catalog& c, std::string b, bool j, const BookSettings& s)
      : catalog(c), body(std::move(b)), json(j), settings(s), in(body) {
    for (const Function& f : catalog.functions()) {
      for (const std::string& r : f.results) {
        bool seen = false;
        for (const std::string& n : result_names) seen = seen || n == r;
        if (!seen) result_names.push_back(r);
      }
    }
    if (!json) read_header();
  }

  void read_header() {
    zelt_cli::CsvBatch batch;
    if (!csv.read(batch, 1))
      throw BadRequest("", "the book is empty: a CSV book starts with a header row");
    zelt_cli::CsvFields fields;
    zelt_cli::split_record(batch.record(batch.records[0]), fields);
    if (!fields.error.empty()) throw BadRequest("", "the header row: " + fields.error);
    for (size_t i = 0; i < fields.fields.size(); ++i) {
      std::string name(fields.fields[i]);
      while (!name.empty() && name.back() == ' ') name.pop_back();
      while (!name.empty() && name.front() == ' ') name.erase(0, 1);
      if (name == "function" || name == "command") function_column = static_cast<int>(i);
      if (name == "id") id_column = static_cast<int>(i);
      bool known = name == "function" || name == "command" || name == "id" || name == "today" ||
                   name == "checks";
      for (const Function& f : catalog.functions()) {
        known = known || f.argument(name) != nullptr || f.table_index(name) >= 0;
      }
      if (!known) ignored_names.push_back(name);
      column_ignored.push_back(!known);
      header.push_back(name);
    }
    for (size_t i = 0; i < ignored_names.size(); ++i) {
      const std::string more = "...(" + std::to_string(ignored_names.size() - i) + " more)";
      const bool last = i + 1 == ignored_names.size();
      if (ignored_header.size() + ignored_names[i].size() + 1 + (last ? 0 : more.size() + 1) >
          kIgnoredHeaderBytes) {
        ignored_header += (ignored_header.empty() ? "" : ",") + more;
        ignored_cut = true;
        break;
      }
      ignored_header += (ignored_header.empty() ? "" : ",") + ignored_names[i];
    }
    if (function_column < 0)
      throw BadRequest("function", "the book has no function column (black_scholes, swap, ...)");
  }

  std::string ignored_text() const {
    std::string t;
    for (const std::string& n : ignored_names) t += (t.empty() ? "" : ",") + n;
    return t;
  }

  Row fresh_row(const Function& f) const {
    Row r = start_row(f);
    r.today = settings.today;
    r.checks = settings.checks;
    return r;
  }

  // Up to kBatchRows entries from a CSV book.
  bool read_csv(std::vector<Entry>& entries) {
    zelt_cli::CsvBatch batch;
    if (!csv.read(batch, kBatchRows)) return false;
    zelt_cli::CsvFields fields;
    for (const auto& record : batch.records) {
      Entry e;
      e.line = record.line;
      zelt_cli::split_record(batch.record(record), fields);
      if (fields.fields.size() == 1 && fields.fields[0].empty()) continue;  // a blank line
      if (id_column >= 0 && static_cast<size_t>(id_column) < fields.fields.size())
        e.id = fields.fields[id_column];
      std::string column = "function";
      try {
        if (!fields.error.empty()) throw BadRequest("", fields.error);
        if (fields.fields.size() > header.size())
          throw BadRequest("", "more fields than the header has columns");
        const std::string name = static_cast<size_t>(function_column) < fields.fields.size()
                                     ? std::string(fields.fields[function_column])
                                     : "";
        const Function* f = catalog.find(name);
        if (f == nullptr) throw BadRequest("function", "no function " + quoted_text(name));
        e.row = fresh_row(*f);
        for (size_t i = 0; i < fields.fields.size(); ++i) {
          const std::string& h = header[i];
          if (fields.fields[i].empty() || static_cast<int>(i) == function_column ||
              static_cast<int>(i) == id_column)
            continue;
          if (column_ignored[i]) continue;
          column = h;
          set_text(e.row, h, std::string(fields.fields[i]));
        }
        check_required(e.row);
        check_steps(e.row, settings.max_steps);
      } catch (const BadRequest& bad) {
        e.error = "line " + std::to_string(e.line) +
                  (bad.argument().empty() ? "" : ", column " + bad.argument()) + ": " + bad.what();
      }
      entries.push_back(std::move(e));
    }
    return true;
  }

  // Up to kBatchRows entries from a JSON-lines book.
  bool read_json(std::vector<Entry>& entries) {
    while (entries.size() < kBatchRows && json_pos < body.size()) {
      size_t end = body.find('\n', json_pos);
      if (end == std::string::npos) end = body.size();
      std::string text = body.substr(json_pos, end - json_pos);
      json_pos = end + 1;
      ++json_line;
      if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
      Entry e;
      e.line = json_line;
      try {
        const nlohmann::json object = parse_json(text);
        if (!object.is_object()) throw BadRequest("", "each line must be a JSON object");
        if (object.contains("id")) e.id = json_text(object["id"]);
        if (!object.contains("function") || !object["function"].is_string()) {
          throw BadRequest("function",
                           "each line needs \"function\": \"black_scholes\" (or another)");
        }
        const Function* f = catalog.find(object["function"].get<std::string>());
        if (f == nullptr)
          throw BadRequest("function", "no function " + json_text(object["function"]));
        e.row = fresh_row(*f);
        for (const auto& [key, value] : object.items()) {
          if (key != "function" && key != "id") set_json(e.row, key, value);
        }
        check_required(e.row);
        check_steps(e.row, settings.max_steps);
      } catch (const BadRequest& bad) {
        e.error = "line " + std::to_string(e.line) +
                  (bad.argument().empty() ? "" : ", " + bad.argument()) + ": " + bad.what();
      }
      entries.push_back(std::move(e));
    }
    return !entries.empty() || json_pos < body.size();
  }

  void price(std::vector<Entry>& entries) {
    // Rows of one shape go to the engine together.
    std::vector<std::vector<size_t>> groups;
    for (size_t i = 0; i < entries.size(); ++i) {
      if (!entries[i].error.empty()) continue;
      bool placed = false;
      for (auto& g : groups) {
        if (same_shape(entries[g.front()].row, entries[i].row)) {
          g.push_back(i);
          placed = true;
          break;
        }
      }
      if (!placed) groups.push_back({i});
    }
    for (const auto& g : groups) {
      std::vector<const Row*> rows;
      for (size_t i : g) rows.push_back(&entries[i].row);
      try {
        std::vector<RowOutcome> out = price_rows(rows, settings.today, settings.threads);
        for (size_t k = 0; k < g.size(); ++k) entries[g[k]].outcome = std::move(out[k]);
      } catch (const BadRequest& bad) {
        for (size_t i : g)
          entries[i].error = "line " + std::to_string(entries[i].line) + ": " + bad.what();
      }
    }
  }

  std::string message(const Entry& e) const {
    if (!e.error.empty()) return e.error;
    std::string m = status_message(*e.row.function, e.outcome);
    for (const std::string& w : e.outcome.warnings)
      m += (m.empty() ? "warning: " : "; warning: ") + w;
    return m;
  }

  int32_t date_of(const Entry& e) const { return e.row.today != 0 ? e.row.today : settings.today; }

  void write_csv(const std::vector<Entry>& entries, std::string& out) const {
    for (const Entry& e : entries) {
      out += std::to_string(e.line) + ",";
      zelt_cli::write_csv_text(out, e.id);
      out += ",";
      if (e.error.empty())
        out += e.row.function->name + "," + zelt_cli::format_date(date_of(e)) + "," +
               std::to_string(e.outcome.status);
      else
        out += ",,";
      out += ",";
      zelt_cli::write_csv_text(out, message(e));
      for (const std::string& name : result_names) {
        out += ",";
        if (!e.error.empty()) continue;
        const Function& f = *e.row.function;
        for (size_t k = 0; k < f.results.size(); ++k) {
          if (f.results[k] == name) out += number_text(e.outcome.results[k]);
        }
      }
      out += "\r\n";
    }
  }

  void write_json(const std::vector<Entry>& entries, std::string& out) const {
    for (const Entry& e : entries) {
      nlohmann::ordered_json j;
      j["line"] = e.line;
      if (!e.id.empty()) j["id"] = nlohmann::json::parse(e.id);
      if (e.error.empty()) {
        j["function"] = e.row.function->name;
        j["today"] = zelt_cli::format_date(date_of(e));
        j["status"] = e.outcome.status;
      } else {
        j["status"] = nullptr;
      }
      j["message"] = message(e);
      if (e.error.empty()) {
        for (size_t k = 0; k < e.row.function->results.size(); ++k) {
          const double v = e.outcome.results[k];
          j[e.row.function->results[k]] =
              std::isfinite(v) ? nlohmann::ordered_json(v) : nlohmann::ordered_json();
        }
      }
      out += json_text(j) + "\n";
    }
  }
};

BookJob::BookJob(const Catalog& catalog, std::string body, bool json, const BookSettings& settings)
    : state_(std::make_unique<State>(catalog, std::move(body), json, settings)) {}
BookJob::~BookJob() = default;

std::string BookJob::content_type() const {
  return state_->json ? "application/x-ndjson" : "text/csv; charset=utf-8";
}
const std::string& BookJob::ignored_columns() const { return state_->ignored_header; }

bool BookJob::next(std::string& out) {
  State& s = *state_;
  out.clear();
  if (s.done) return false;
  if (!s.json && !s.header_written) {
    s.header_written = true;
    out = "line,id,function,today,status,message";
    for (const std::string& n : s.result_names) out += "," + n;
    out += "\r\n";
    return true;
  }
  if (s.ignored_cut) {
    s.ignored_cut = false;
    out = ",,,,,";
    zelt_cli::write_csv_text(
        out, "warning: " + std::to_string(s.ignored_names.size()) +
                 " columns that no function takes were ignored: " + s.ignored_text());
    out += "\r\n";
    return true;
  }
  const bool shutting_down = past_grace();
  if (shutting_down || std::chrono::steady_clock::now() > s.settings.deadline) {
    s.done = true;
    const std::string why =
        shutting_down ? "stopped: the service is shutting down; the rows after this point were "
                        "not priced (send them again)"
                      : "stopped: the book took longer than this service allows for one request; "
                        "the rows after this point were not priced (split the book)";
    if (s.json)
      out = nlohmann::json({{"status", nullptr}, {"message", why}}).dump() + "\n";
    else {
      out = ",,,,,";
      zelt_cli::write_csv_text(out, why);
      out += "\r\n";
    }
    return true;
  }
  std::vector<Entry> entries;
  const bool more = s.json ? s.read_json(entries) : s.read_csv(entries);
  if (!more) {
    s.done = true;
    return false;
  }
  s.price(entries);
  if (s.json)
    s.write_json(entries, out);
  else
    s.write_csv(entries, out);
  return true;
}

}  // namespace zelt_serve

#include "book.h"

#include <nlohmann/json.hpp>
#include <sstream>

#include "book_pricing.h"
#include "face/book.h"
#include "face/error.h"
#include "gate.h"
#include "request.h"

namespace zelt_serve {
namespace {
using namespace zelt::face;  // NOLINT(google-build-using-namespace)

constexpr size_t kBatchRows = 4096;  // rows read, priced and written together
// The X-Zelt-Ignored-Columns header: names beyond this go only in the body's warning, so
// that a header never outgrows what a client reads (8 KiB for many).
constexpr size_t kIgnoredHeaderBytes = 1024;

// A field quoted for the reader (face/csv.h), whatever it holds.
void append_quoted(std::string& out, std::string_view field) {
  out += '"';
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// A JSON value as the text of a book's cell: a number as JSON writes it (the shortest that
// reads back to the same double), true or false as flag words, [[x, y], ...] as x:y,x:y.
std::string cell_text(const std::string& key, const nlohmann::json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "";
  if (v.is_number() || v.is_boolean()) return json_text(v);
  if (v.is_array()) {
    std::string points;
    for (const nlohmann::json& p : v) {
      if (!p.is_array() || p.size() != 2 || !p[0].is_number() || !p[1].is_number())
        throw BadRequest(key, key + ": a table is an array of [x, y] pairs of numbers");
      points += (points.empty() ? "" : ",") + json_text(p[0]) + ":" + json_text(p[1]);
    }
    return points;
  }
  throw BadRequest(key, key + " must be a number, a word, or an array of [x, y] pairs");
}

}  // namespace

struct BookJob::State {
  std::string body;
  bool json;
  BookSettings settings;
  BookPricing pricing;
  TableCache tables;
  std::istringstream in;
  CsvReader csv{in};
  Header header;
  bool with_id = false;
  std::string warning;         // the header's unknown columns, for the body
  std::string ignored_header;  // at most kIgnoredHeaderBytes of their names
  // JSON lines: the header of the keys last seen, reused while the keys stay the same.
  std::string json_keys;
  // Offset of the first byte not yet read. It lets a JSON book be taken up in the next call where
  // the last batch stopped.
  size_t json_pos = 0;
  int64_t json_line = 0;
  bool header_written = false;
  bool done = false;

  State(std::string b, bool j, const BookSettings& s)
      : body(std::move(b)), json(j), settings(s), tables(s.tables), in(body) {
    pricing.strict = s.strict;
    pricing.checks = s.checks;
    pricing.exact = s.exact;
    pricing.threads = s.threads;
    pricing.max_steps = s.max_steps;
    pricing.display = zelt_cli::price_display_row;
    if (!json) read_csv_header();
  }

  void read_csv_header() {
    CsvBatch batch;
    if (!csv.read(batch, 1))
      throw BadRequest("", "the book is empty: a CSV book starts with a header row");
    try {
      header = read_book_header(batch, "book", settings.strict, &warning);
    } catch (const UsageError& err) {
      throw BadRequest("", err.what());
    }
    with_id = header.id >= 0;
    size_t ignored = 0;
    for (size_t k = 0; k < header.names.size(); ++k) ignored += header.ignored[k] ? 1 : 0;
    size_t shown = 0;
    for (size_t k = 0; k < header.names.size(); ++k) {
      if (!header.ignored[k]) continue;
      const std::string more = "...(" + std::to_string(ignored - shown) + " more)";
      const bool last = shown + 1 == ignored;
      const std::string& name = header.names[k];
      if (ignored_header.size() + name.size() + 1 + (last ? 0 : more.size() + 1) >
          kIgnoredHeaderBytes) {
        ignored_header += (ignored_header.empty() ? "" : ",") + more;
        break;
      }
      ignored_header += (ignored_header.empty() ? "" : ",") + name;
      ++shown;
    }
  }

  // A line of its own in the results, outside the rows: a warning, the stop of a cut book.
  std::string note(const std::string& text) const {
    std::string out;
    if (json) {
      nlohmann::ordered_json j;
      j["line"] = nullptr;
      j["status"] = nullptr;
      j["error"] = text;
      return json_text(j) + "\n";
    }
    out = with_id ? ",,,,," : ",,,,";
    write_csv_text(out, text);
    for (size_t k = 0; k < result_columns().size(); ++k) out += ',';
    return out + "\n";
  }

  void write(const std::vector<RowResult>& results, bool id, std::string& out) const {
    for (const RowResult& r : results) {
      if (json)
        json_row(out, r, id);
      else
        csv_row(out, r, id);
    }
  }

  // Up to kBatchRows records of a CSV book, priced into out.
  bool csv_batch(std::string& out) {
    CsvBatch batch;
    if (!csv.read(batch, kBatchRows)) return false;
    std::vector<RowResult> results(batch.records.size());
    std::atomic<int64_t> priced{0};
    read_and_price(batch, 0, header, tables, settings.today, pricing, results, &priced);
    write(results, with_id, out);
    return true;
  }

  // Up to kBatchRows lines of a JSON-lines book, priced into out: each run of lines with the
  // same keys is read as a CSV book of those columns would be.
  bool json_batch(std::string& out) {
    size_t lines = 0;
    CsvBatch batch;
    std::vector<RowResult> pending;  // the lines that could not be read, by their place
    while (lines < kBatchRows && json_pos < body.size()) {
      size_t end = body.find('\n', json_pos);
      if (end == std::string::npos) end = body.size();
      const std::string text = body.substr(json_pos, end - json_pos);
      json_pos = end + 1;
      ++json_line;
      if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
      ++lines;
      std::string keys, record;
      try {
        const nlohmann::json object = parse_json(text);
        if (!object.is_object()) throw BadRequest("", "each line must be a JSON object");
        for (const auto& [key, value] : object.items()) {
          if (!keys.empty()) {
            keys += ',';
            record += ',';
          }
          append_quoted(keys, key);
          append_quoted(record, cell_text(key, value));
        }
      } catch (const BadRequest& bad) {
        flush_json(batch, out);
        RowResult r;
        r.line = json_line;
        r.usage_error = true;
        r.error = bad.what();
        write({r}, false, out);
        continue;
      }
      if (keys != json_keys || batch.records.empty()) {
        flush_json(batch, out);
        if (!json_header(keys, out)) continue;
      }
      CsvBatch::Record rec;
      rec.line = json_line;
      rec.begin = batch.text.size();
      batch.text += record;
      rec.end = batch.text.size();
      batch.records.push_back(rec);
    }
    flush_json(batch, out);
    return lines > 0 || json_pos < body.size();
  }

  // The header of a run of JSON lines with the given keys; false (the line's error written)
  // when they cannot be read as one.
  bool json_header(const std::string& keys, std::string& out) {
    json_keys = keys;
    CsvBatch h;
    h.text = keys;
    h.records.push_back({json_line, 0, keys.size(), ""});
    std::string ignored;
    try {
      header = read_book_header(h, "line", settings.strict, &ignored);
    } catch (const UsageError& err) {
      json_keys.clear();
      RowResult r;
      r.line = json_line;
      r.usage_error = true;
      r.error = err.what();
      write({r}, false, out);
      return false;
    }
    with_id = header.id >= 0;
    return true;
  }

  void flush_json(CsvBatch& batch, std::string& out) {
    if (batch.records.empty()) return;
    std::vector<RowResult> results(batch.records.size());
    std::atomic<int64_t> priced{0};
    read_and_price(batch, 0, header, tables, settings.today, pricing, results, &priced);
    write(results, with_id, out);
    batch.text.clear();
    batch.records.clear();
  }
};

BookJob::BookJob(std::string body, bool json, const BookSettings& settings)
    : state_(std::make_unique<State>(std::move(body), json, settings)) {}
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
    csv_header(out, s.with_id);
    return true;
  }
  if (!s.warning.empty()) {
    out = s.note("warning: " + s.warning);
    s.warning.clear();
    return true;
  }
  const bool shutting_down = past_grace();
  if (shutting_down || std::chrono::steady_clock::now() > s.settings.deadline) {
    s.done = true;
    out = s.note(shutting_down
                     ? "stopped: the service is shutting down; the rows after this point were "
                       "not priced (send them again)"
                     : "stopped: the book took longer than this service allows for one request; "
                       "the rows after this point were not priced (split the book)");
    return true;
  }
  const bool more = s.json ? s.json_batch(out) : s.csv_batch(out);
  if (!more) {
    s.done = true;
    return false;
  }
  return true;
}

}  // namespace zelt_serve

// The book streams: records are read a batch at a time (the next batch is read while this one
// is priced, and the one before is written meanwhile), each batch is priced on every core, and
// its rows are written in input order. Memory stays bounded by a few batches whatever the
// length of the book.
#include "book.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "csv.h"
#include "export_table.h"
#include "invocation.h"
#include "output.h"
#include "pool.h"
#include "tables.h"
#include "usage_error.h"
#include "valuation_date.h"

namespace zelt_cli {
namespace {

std::string_view trim(std::string_view s) {
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

std::string column_name(std::string_view given) {
  std::string s(trim(given));
  for (char& c : s) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c == '_') c = '-';
  }
  if (s.rfind("--", 0) == 0) s = s.substr(2);
  return s;
}

// The columns every result row has, whatever its command.
const std::vector<std::string> kResultColumns = {"price", "value", "delta", "gamma", "vega", "theta", "rho"};

// What a header column means to one command.
enum class Role : uint8_t { kNone, kValue, kOn, kOff, kDirty };
struct Cell {
  Role role = Role::kNone;
  uint16_t arg = 0;  // the argument it sets
};

// How each header column feeds one command's arguments.
struct Plan {
  const ExportEntry* entry = nullptr;
  std::vector<Cell> cells;  // one per header column
};

// A flag's cell: true, false, or a usage error.
bool truth(std::string_view value, bool* ok) {
  std::string v;
  for (char c : value) v += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  *ok = true;
  if (v == "1" || v == "true" || v == "yes" || v == "y" || v == "x") return true;
  if (v == "0" || v == "false" || v == "no" || v == "n") return false;
  *ok = false;
  return false;
}

struct Header {
  std::vector<std::string> names;
  int command = -1, id = -1, today = -1;
  std::vector<bool> ignored;  // unknown columns
  std::unordered_map<std::string, Plan> plans;  // by command
};

Header read_header(const CsvBatch& batch, const std::string& where, bool strict) {
  Header h;
  const CsvBatch::Record& rec = batch.records.at(0);
  if (!rec.error.empty()) throw UsageError(where + ":" + std::to_string(rec.line) + ": " + rec.error);
  std::set<std::string> known = {"command", "id", "today", "dirty"};
  for (const ExportEntry& e : export_table()) {
    for (const ArgSpec& a : e.args) {
      if (!a.option.empty()) known.insert(a.option);
      if (!a.off_option.empty()) known.insert(a.off_option);
    }
  }
  std::vector<std::string> unknown;
  for (uint32_t k = 0; k < rec.fields; ++k) {
    const std::string name = column_name(batch.field(rec, k));
    for (size_t j = 0; j < h.names.size(); ++j) {
      if (h.names[j] == name && !name.empty()) {
        throw UsageError(where + ":" + std::to_string(rec.line) + ": column " + std::to_string(k + 1) +
                         " (" + name + ") repeats column " + std::to_string(j + 1));
      }
    }
    h.names.push_back(name);
    h.ignored.push_back(known.count(name) == 0);
    if (h.ignored.back()) unknown.push_back(name.empty() ? "(column " + std::to_string(k + 1) + ", no name)" : name);
    if (name == "command") h.command = static_cast<int>(k);
    if (name == "id") h.id = static_cast<int>(k);
    if (name == "today") h.today = static_cast<int>(k);
  }
  if (h.command < 0) throw UsageError(where + ":" + std::to_string(rec.line) + ": the header has no command column");
  if (!unknown.empty()) {
    std::string list;
    for (const std::string& u : unknown) list += (list.empty() ? "" : ", ") + u;
    if (strict) throw UsageError(where + ": unknown columns (--strict): " + list);
    std::cerr << "zelt book: " << where << ": ignoring unknown column" << (unknown.size() > 1 ? "s " : " ") << list
              << " (--strict makes this an error)\n";
  }
  for (const ExportEntry& e : export_table()) {
    Plan p;
    p.entry = &e;
    p.cells.resize(h.names.size());
    for (size_t k = 0; k < h.names.size(); ++k) {
      const std::string& n = h.names[k];
      if (e.command == "bond-price" && n == "dirty") p.cells[k].role = Role::kDirty;
      for (size_t i = 0; i < e.args.size(); ++i) {
        const ArgSpec& a = e.args[i];
        if (a.kind == Kind::kGrid || a.kind == Kind::kResult) continue;
        if (a.kind == Kind::kFlag && a.option == n) p.cells[k] = {Role::kOn, static_cast<uint16_t>(i)};
        else if (a.kind == Kind::kFlag && a.off_option == n) p.cells[k] = {Role::kOff, static_cast<uint16_t>(i)};
        else if (a.kind != Kind::kFlag && a.option == n) p.cells[k] = {Role::kValue, static_cast<uint16_t>(i)};
      }
    }
    h.plans.emplace(e.command, std::move(p));
  }
  return h;
}

// Table cells (a curve file, inline points) are read once per distinct text and shared.
struct TableCache {
  struct Loaded {
    Points points;
    std::string error;
  };
  std::map<std::pair<std::string, std::string>, std::shared_ptr<const Loaded>> by_text;  // (option, text)
};

struct RowResult {
  int64_t line = 0;
  std::string id;
  std::string command;
  bool usage_error = false;
  std::string error;  // usage error, or why the export could not be called
  bool available = true;
  int32_t status = 0;
  int32_t today = 0;  // yyyymmdd used
  std::vector<std::pair<std::string, double>> results;
};

std::string where_column(const Header& h, size_t k) {
  return "column " + std::to_string(k + 1) + " (" + h.names[k] + ")";
}

class RowError : public UsageError {
 public:
  using UsageError::UsageError;
};

RowResult price_row(const CsvBatch& batch, const CsvBatch::Record& rec, const Header& h,
                    const TableCache& tables, const std::string& base_dir, int32_t book_today) {
  RowResult out;
  out.line = rec.line;
  if (h.id >= 0 && static_cast<uint32_t>(h.id) < rec.fields) out.id = std::string(trim(batch.field(rec, h.id)));
  try {
    if (!rec.error.empty()) throw RowError(rec.error);
    if (rec.fields > h.names.size()) {
      throw RowError("the row has " + std::to_string(rec.fields) + " fields, the header " +
                     std::to_string(h.names.size()));
    }
    out.command = static_cast<uint32_t>(h.command) < rec.fields ? std::string(trim(batch.field(rec, h.command))) : "";
    const auto plan_it = h.plans.find(out.command);
    if (plan_it == h.plans.end()) {
      throw RowError(out.command.empty() ? "no command" : "unknown command '" + out.command + "'");
    }
    const Plan& plan = plan_it->second;
    const ExportEntry& e = *plan.entry;
    out.today = book_today;
    if (h.today >= 0 && static_cast<uint32_t>(h.today) < rec.fields) {
      const std::string_view t = trim(batch.field(rec, h.today));
      if (!t.empty() && !parse_date(t, &out.today)) {
        throw RowError(where_column(h, h.today) + ": '" + std::string(t) + "' is not a date YYYY-MM-DD");
      }
    }
    ParsedCommand pc;
    pc.entry = &e;
    pc.given.assign(e.args.size(), GivenValue{});
    pc.present.assign(e.args.size(), false);
    pc.loaded.assign(e.args.size(), nullptr);
    pc.columns = true;
    std::vector<int> column_of(e.args.size(), -1);
    for (uint32_t k = 0; k < rec.fields; ++k) {
      if (static_cast<int>(k) == h.command || static_cast<int>(k) == h.id || static_cast<int>(k) == h.today ||
          h.ignored[k]) {
        continue;
      }
      const std::string_view value = trim(batch.field(rec, k));
      if (value.empty()) continue;
      const Cell cell = plan.cells[k];
      bool ok = true;
      switch (cell.role) {
        case Role::kNone:
          throw RowError(where_column(h, k) + " does not apply to " + out.command);
        case Role::kDirty:
          pc.dirty = truth(value, &ok);
          break;
        case Role::kOn:
        case Role::kOff: {
          // 1 gives the flag's option, 0 its opposite (call 0 is a put).
          const bool on = truth(value, &ok) == (cell.role == Role::kOn);
          GivenValue& g = pc.given[cell.arg];
          (on ? g.on : g.off) = true;
          column_of[cell.arg] = static_cast<int>(k);
          break;
        }
        case Role::kValue: {
          const ArgSpec& a = e.args[cell.arg];
          pc.given[cell.arg].text = std::string(value);
          pc.present[cell.arg] = true;
          column_of[cell.arg] = static_cast<int>(k);
          if (a.kind == Kind::kNumber) {
            double v = 0;
            if (!parse_number(pc.given[cell.arg].text, v)) {
              throw RowError(where_column(h, k) + ": '" + std::string(value) + "' is not a number");
            }
          } else if (a.kind == Kind::kTable) {
            const auto hit = tables.by_text.find({a.option, std::string(value)});
            if (hit != tables.by_text.end()) {
              if (!hit->second->error.empty()) throw RowError(where_column(h, k) + ": " + hit->second->error);
              pc.loaded[cell.arg] = &hit->second->points;
            }
          }
          break;
        }
      }
      if (!ok) {
        throw RowError(where_column(h, k) + ": '" + std::string(value) +
                       "' is not one of 1, 0, true, false, yes, no");
      }
    }
    Request request;
    try {
      request = resolve(pc, base_dir);
    } catch (const UsageError& err) {
      // "--strike: ..." names the option; the book names the column.
      std::string m = err.what();
      for (size_t i = 0; i < e.args.size(); ++i) {
        const std::string prefix = "--" + e.args[i].option + ":";
        if (column_of[i] >= 0 && m.rfind(prefix, 0) == 0) {
          m = where_column(h, static_cast<size_t>(column_of[i])) + m.substr(prefix.size() - 1);
        }
      }
      throw RowError(m);
    }
    const Outcome outcome = run(request);
    out.available = outcome.available;
    out.status = outcome.status;
    out.error = outcome.available ? "" : outcome.message;
    out.results = result_values(outcome);
  } catch (const UsageError& err) {
    out.usage_error = true;
    out.error = err.what();
  } catch (const std::bad_alloc&) {
    out.usage_error = true;
    out.error = "out of memory";
  }
  return out;
}

void append_number(std::string& out, double v) {
  char b[40];
  const auto r = std::to_chars(b, b + sizeof b, v);
  out.append(b, r.ptr);
}

std::string status_message(const RowResult& r) {
  if (r.usage_error || !r.available) return r.error;
  return zq_status_message(r.status);
}

void csv_header(std::string& out, bool with_id) {
  out += "line";
  if (with_id) out += ",id";
  out += ",command,today,status,message";
  for (const std::string& c : kResultColumns) out += "," + c;
  out += "\n";
}

void csv_row(std::string& out, const RowResult& r, bool with_id) {
  out += std::to_string(r.line);
  if (with_id) {
    out += ',';
    write_csv_text(out, r.id);
  }
  out += ',';
  write_csv_text(out, r.command);
  out += ',';
  if (r.today != 0) out += format_date(r.today);
  out += ',';
  if (!r.usage_error && r.available) out += std::to_string(r.status);
  out += ',';
  write_csv_text(out, status_message(r));
  for (const std::string& c : kResultColumns) {
    out += ',';
    if (r.usage_error || !r.available) continue;
    for (const auto& [name, value] : r.results) {
      if (name == c) append_number(out, value);
    }
  }
  out += '\n';
}

void json_row(std::string& out, const RowResult& r, bool with_id) {
  nlohmann::ordered_json j;
  j["line"] = r.line;
  if (with_id) j["id"] = r.id;
  j["command"] = r.command;
  j["today"] = r.today != 0 ? nlohmann::ordered_json(format_date(r.today)) : nlohmann::ordered_json(nullptr);
  if (r.usage_error || !r.available) {
    j["status"] = nullptr;
    j["error"] = r.error;
  } else {
    j["status"] = r.status;
    j["message"] = zq_status_message(r.status);
    for (const auto& [name, value] : r.results) {
      j[name] = std::isfinite(value) ? nlohmann::ordered_json(value) : nlohmann::ordered_json(nullptr);
    }
  }
  out += j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  out += '\n';
}

// A bar on standard error, shown only on a terminal and only once the run has taken a second.
class Progress {
 public:
  Progress(int64_t total_bytes, const std::atomic<int64_t>& rows, const std::atomic<int64_t>& bytes)
      : total_(total_bytes), rows_(rows), bytes_(bytes) {
    if (::isatty(STDERR_FILENO) != 1) return;
    thread_ = std::thread([this] { loop(); });
  }
  ~Progress() { finish(); }
  void finish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finished_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (wake_.wait_for(lock, std::chrono::seconds(1), [this] { return finished_; })) return;
    while (true) {
      draw();
      if (wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return finished_; })) break;
    }
    std::cerr << "\r\033[K" << std::flush;
  }
  void draw() {
    const int64_t rows = rows_.load();
    if (total_ > 0) {
      // A file's size is known: the share of its bytes read stands for the share of the work.
      const int width = 40;
      const int filled = static_cast<int>(std::min<int64_t>(width, width * bytes_.load() / total_));
      std::cerr << "\r[" << std::string(filled, '#') << std::string(width - filled, ' ') << "] ";
    } else {
      std::cerr << "\r";
    }
    std::cerr << rows << " instruments" << std::flush;
  }
  int64_t total_;
  const std::atomic<int64_t>& rows_;
  const std::atomic<int64_t>& bytes_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool finished_ = false;
  std::thread thread_;
};

// What one batch gives: its text for the output and for standard error, and the worst outcome.
struct BatchOut {
  std::vector<std::string> chunks;    // output, in order
  std::vector<std::string> messages;  // standard error, in order
  int exit_status = 0;
};

constexpr size_t kChunkRows = 512;

void load_tables(const CsvBatch& batch, const Header& h, const std::string& base_dir, TableCache* cache) {
  for (const CsvBatch::Record& rec : batch.records) {
    if (!rec.error.empty() || static_cast<uint32_t>(h.command) >= rec.fields) continue;
    const auto plan_it = h.plans.find(std::string(trim(batch.field(rec, h.command))));
    if (plan_it == h.plans.end()) continue;
    const Plan& plan = plan_it->second;
    for (uint32_t k = 0; k < rec.fields && k < plan.cells.size(); ++k) {
      if (plan.cells[k].role != Role::kValue) continue;
      const ArgSpec& a = plan.entry->args[plan.cells[k].arg];
      if (a.kind != Kind::kTable) continue;
      const std::string text(trim(batch.field(rec, k)));
      if (text.empty()) continue;
      auto& slot = cache->by_text[{a.option, text}];
      if (slot) continue;
      auto loaded = std::make_shared<TableCache::Loaded>();
      try {
        std::string x;
        std::string y;
        table_columns(a, &x, &y);
        loaded->points = read_table(text, base_dir, a.option, x, y);
      } catch (const UsageError& err) {
        loaded->error = err.what();
      }
      slot = std::move(loaded);
    }
  }
}

class Output {
 public:
  explicit Output(const std::string& path) {
    if (path.empty() || path == "-") {
      file_ = stdout;
    } else {
      file_ = std::fopen(path.c_str(), "wb");
      if (file_ == nullptr) throw UsageError("--output: cannot write file " + path);
      owned_ = true;
    }
  }
  ~Output() {
    if (owned_) std::fclose(file_);
  }
  void write(const std::string& s) {
    if (!s.empty() && std::fwrite(s.data(), 1, s.size(), file_) != s.size()) failed_ = true;
  }
  bool finish() {
    if (std::fflush(file_) != 0) failed_ = true;
    return !failed_;
  }

 private:
  std::FILE* file_ = nullptr;
  bool owned_ = false;
  bool failed_ = false;
};

}  // namespace

int run_book(const BookOptions& options) {
  const bool from_stdin = options.path == "-";
  const std::string where = from_stdin ? "(standard input)" : options.path;
  std::ifstream file;
  if (!from_stdin) {
    file.open(options.path, std::ios::binary);
    if (!file) throw UsageError("cannot read book " + options.path);
  }
  std::istream& in = from_stdin ? std::cin : file;
  int32_t book_today = 0;
  if (!options.today.empty() && !parse_date(options.today, &book_today)) {
    throw UsageError("--today: '" + options.today + "' is not a date YYYY-MM-DD");
  }
  if (book_today == 0) book_today = local_today();
  int64_t total_bytes = 0;
  struct stat st {};
  if (!from_stdin && ::stat(options.path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) total_bytes = st.st_size;

  CsvReader reader(in);
  CsvBatch current;
  if (!reader.read(current, 1)) throw UsageError(where + ": the book is empty (it needs a header row)");
  Header header = read_header(current, where, options.strict);
  const bool with_id = header.id >= 0;
  const std::string base_dir =
      from_stdin ? "." : (options.path.find('/') == std::string::npos ? "." : options.path.substr(0, options.path.find_last_of('/')));

  Output output(options.output);
  if (!options.json) {
    std::string head;
    csv_header(head, with_id);
    output.write(head);
  }

  unsigned jobs = options.jobs != 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
  Pool pool(jobs);
  TableCache tables;
  std::atomic<int64_t> rows_done{0};
  std::atomic<int64_t> bytes_done{0};
  Progress progress(total_bytes, rows_done, bytes_done);

  const size_t batch_rows = std::max<size_t>(1, options.batch_rows);
  CsvBatch next;
  int64_t batch_start = reader.offset();
  bool have = reader.read(current, batch_rows);
  int64_t batch_end = reader.offset();
  int exit_status = 0;
  std::future<void> writing;
  BatchOut written;
  while (have) {
    // The next batch is read while this one is priced.
    std::future<bool> reading = std::async(std::launch::async, [&] { return reader.read(next, batch_rows); });
    load_tables(current, header, base_dir, &tables);
    BatchOut out;
    const size_t n = current.records.size();
    const size_t chunks = (n + kChunkRows - 1) / kChunkRows;
    out.chunks.resize(chunks);
    out.messages.resize(chunks);
    std::vector<int> statuses(chunks, 0);
    const int64_t bytes_per_row = n == 0 ? 0 : (batch_end - batch_start) / static_cast<int64_t>(n);
    pool.run(chunks, [&](size_t c) {
      std::string& text = out.chunks[c];
      std::string& messages = out.messages[c];
      int worst = 0;
      for (size_t i = c * kChunkRows; i < std::min(n, (c + 1) * kChunkRows); ++i) {
        const RowResult r = price_row(current, current.records[i], header, tables, base_dir, book_today);
        if (options.json) {
          json_row(text, r, with_id);
        } else {
          csv_row(text, r, with_id);
        }
        rows_done.fetch_add(1, std::memory_order_relaxed);
        bytes_done.fetch_add(bytes_per_row, std::memory_order_relaxed);
        if (r.usage_error) {
          messages += where + ":" + std::to_string(r.line) + ": " + r.error + "\n";
          worst = 2;
        } else if (!r.available || r.status != 0) {
          messages += where + ":" + std::to_string(r.line) + ": " + r.command + ": " +
                      (r.available ? "status " + std::to_string(r.status) + ": " + zq_status_message(r.status) : r.error) +
                      "\n";
          worst = std::max(worst, 1);
        }
      }
      statuses[c] = worst;
    });
    for (int s : statuses) exit_status = std::max(exit_status, s);
    // Written in order: the previous batch's writing ends before this one's starts.
    if (writing.valid()) writing.get();
    written = std::move(out);
    writing = std::async(std::launch::async, [&output, &written] {
      for (size_t c = 0; c < written.chunks.size(); ++c) {
        if (!written.messages[c].empty()) std::cerr << written.messages[c];
        output.write(written.chunks[c]);
        std::string().swap(written.chunks[c]);
      }
    });
    bytes_done = batch_end;
    have = reading.get();
    batch_start = batch_end;
    batch_end = reader.offset();
    std::swap(current, next);
  }
  if (writing.valid()) writing.get();
  progress.finish();
  if (in.bad()) {
    std::cerr << "zelt book: " << where << ": read error\n";
    return 2;
  }
  if (!output.finish()) {
    std::cerr << "zelt book: cannot write the results" << (options.output.empty() ? "" : " to " + options.output) << "\n";
    return 1;
  }
  return exit_status;
}

}  // namespace zelt_cli

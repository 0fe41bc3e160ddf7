#include "book.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "export_table.h"
#include "invocation.h"
#include "output.h"
#include "usage_error.h"

namespace zelt_cli {
namespace {

struct Record {
  int line = 0;  // where the record starts in the book
  std::vector<std::string> fields;
};

// RFC 4180 records: fields separated by commas, quoted with double quotes when they hold a
// comma, a quote (doubled) or a line break.
std::vector<Record> read_csv(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UsageError("cannot read book " + path);
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();
  std::vector<Record> records;
  Record record;
  std::string field;
  int line = 1;
  record.line = 1;
  bool quoted = false;
  bool in_record = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        if (c == '\n') ++line;
        field += c;
      }
      continue;
    }
    if (c == '"') {
      quoted = true;
      in_record = true;
    } else if (c == ',') {
      record.fields.push_back(field);
      field.clear();
      in_record = true;
    } else if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      if (in_record || !field.empty()) {
        record.fields.push_back(field);
        records.push_back(std::move(record));
      }
      record = Record{};
      field.clear();
      in_record = false;
      record.line = ++line;
    } else {
      field += c;
      in_record = true;
    }
  }
  if (quoted) throw UsageError(path + ":" + std::to_string(record.line) + ": a quoted field is not closed");
  if (in_record || !field.empty()) {
    record.fields.push_back(field);
    records.push_back(std::move(record));
  }
  return records;
}

std::string trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

std::string column_name(std::string s) {
  s = trim(s);
  for (char& c : s) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c == '_') c = '-';
  }
  if (s.rfind("--", 0) == 0) s = s.substr(2);
  return s;
}

// The columns every result row has, whatever its command.
const std::vector<std::string> kResultColumns = {"price", "value", "delta", "gamma", "vega", "theta", "rho"};

struct RowResult {
  int line = 0;
  std::string id;
  std::string command;
  bool usage_error = false;
  std::string error;  // usage error, or why the export could not be called
  bool available = true;
  int32_t status = 0;
  std::vector<std::pair<std::string, double>> results;
};

bool is_flag_option(const ExportEntry& e, const std::string& name) {
  if (e.command == "bond-price" && name == "dirty") return true;
  for (const ArgSpec& a : e.args) {
    if (a.kind == Kind::kFlag && (a.option == name || a.off_option == name)) return true;
  }
  return false;
}

// The other option of a flag pair, or "" (--dirty of bond-price has none).
std::string opposite(const ExportEntry& e, const std::string& name) {
  for (const ArgSpec& a : e.args) {
    if (a.kind != Kind::kFlag) continue;
    if (a.option == name) return a.off_option;
    if (a.off_option == name) return a.option;
  }
  return "";
}

bool is_value_option(const ExportEntry& e, const std::string& name) {
  for (const ArgSpec& a : e.args) {
    if (a.kind != Kind::kFlag && a.kind != Kind::kGrid && a.kind != Kind::kResult && a.option == name) {
      return true;
    }
  }
  return false;
}

// A flag's cell: true, false, or a usage error.
bool truth(const std::string& column, const std::string& value) {
  std::string v;
  for (char c : value) v += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (v == "1" || v == "true" || v == "yes" || v == "y" || v == "x") return true;
  if (v == "0" || v == "false" || v == "no" || v == "n") return false;
  throw UsageError("column " + column + ": '" + value + "' is not one of 1, 0, true, false, yes, no");
}

RowResult price_row(const Record& r, const std::vector<std::string>& header, int command_column,
                    int id_column, const std::string& base_dir) {
  RowResult out;
  out.line = r.line;
  if (id_column >= 0 && id_column < static_cast<int>(r.fields.size())) out.id = trim(r.fields[id_column]);
  try {
    if (r.fields.size() > header.size()) {
      throw UsageError("the row has " + std::to_string(r.fields.size()) + " fields, the header " +
                       std::to_string(header.size()));
    }
    out.command = command_column < static_cast<int>(r.fields.size()) ? trim(r.fields[command_column]) : "";
    const ExportEntry* entry = find_export(out.command);
    if (entry == nullptr) {
      throw UsageError(out.command.empty() ? "no command" : "unknown command '" + out.command + "'");
    }
    std::vector<std::string> args = {out.command};
    for (size_t i = 0; i < r.fields.size(); ++i) {
      if (static_cast<int>(i) == command_column || static_cast<int>(i) == id_column) continue;
      const std::string value = trim(r.fields[i]);
      if (value.empty()) continue;
      const std::string& name = header[i];
      if (is_flag_option(*entry, name)) {
        // 1 gives the flag's option, 0 its opposite (--call 0 is --put).
        if (truth(name, value)) {
          args.push_back("--" + name);
        } else if (const std::string off = opposite(*entry, name); !off.empty()) {
          args.push_back("--" + off);
        }
      } else if (is_value_option(*entry, name)) {
        args.push_back("--" + name);
        args.push_back(value);
      } else {
        throw UsageError("column " + name + " does not apply to " + out.command);
      }
    }
    CLI::App app{"zelt book row"};
    ParsedCommand parsed;
    add_export_command(app, *entry, parsed);
    std::reverse(args.begin(), args.end());  // CLI11 takes the arguments last first
    try {
      app.parse(args);
    } catch (const CLI::ParseError& e) {
      throw UsageError(e.what());
    }
    const Outcome outcome = run(resolve(parsed, base_dir));
    out.available = outcome.available;
    out.status = outcome.status;
    out.error = outcome.available ? "" : outcome.message;
    out.results = result_values(outcome);
  } catch (const UsageError& e) {
    out.usage_error = true;
    out.error = e.what();
  }
  return out;
}

std::string shortest(double v) {
  char b[40];
  const auto r = std::to_chars(b, b + sizeof b, v);
  return std::string(b, r.ptr);
}

std::string csv_field(const std::string& s) {
  if (s.find_first_of(",\"\n\r") == std::string::npos) return s;
  std::string q = "\"";
  for (char c : s) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

std::string status_message(const RowResult& r) {
  if (r.usage_error || !r.available) return r.error;
  return zq_status_message(r.status);
}

void write_csv(std::ostream& out, const std::vector<RowResult>& rows, bool with_id) {
  out << "line" << (with_id ? ",id" : "") << ",command,status,message";
  for (const std::string& c : kResultColumns) out << "," << c;
  out << "\n";
  for (const RowResult& r : rows) {
    out << r.line;
    if (with_id) out << "," << csv_field(r.id);
    out << "," << csv_field(r.command) << ",";
    if (!r.usage_error && r.available) out << r.status;
    out << "," << csv_field(status_message(r));
    for (const std::string& c : kResultColumns) {
      out << ",";
      if (r.usage_error || !r.available) continue;
      for (const auto& [name, value] : r.results) {
        if (name == c) out << shortest(value);
      }
    }
    out << "\n";
  }
}

void write_json_lines(std::ostream& out, const std::vector<RowResult>& rows, bool with_id) {
  for (const RowResult& r : rows) {
    nlohmann::ordered_json j;
    j["line"] = r.line;
    if (with_id) j["id"] = r.id;
    j["command"] = r.command;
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
    out << j.dump() << "\n";
  }
}

// A bar on standard error, shown only on a terminal and only once the run has taken a second.
class Progress {
 public:
  Progress(size_t total, const std::atomic<size_t>& done) : total_(total), done_(done) {
    if (::isatty(STDERR_FILENO) != 1 || total == 0) return;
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
    bool drawn = false;
    while (true) {
      draw();
      drawn = true;
      if (wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return finished_; })) break;
    }
    if (drawn) std::cerr << "\r\033[K" << std::flush;
  }
  void draw() {
    const size_t done = done_.load();
    const int width = 40;
    const int filled = static_cast<int>(width * done / total_);
    std::cerr << "\r[" << std::string(filled, '#') << std::string(width - filled, ' ') << "] "
              << done << "/" << total_ << " instruments" << std::flush;
  }
  size_t total_;
  const std::atomic<size_t>& done_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool finished_ = false;
  std::thread thread_;
};

}  // namespace

int run_book(const BookOptions& options) {
  const std::vector<Record> records = read_csv(options.path);
  if (records.empty()) throw UsageError(options.path + ": the book is empty (it needs a header row)");
  std::vector<std::string> header;
  for (const std::string& f : records[0].fields) header.push_back(column_name(f));
  int command_column = -1;
  int id_column = -1;
  for (size_t i = 0; i < header.size(); ++i) {
    if (header[i] == "command") command_column = static_cast<int>(i);
    if (header[i] == "id") id_column = static_cast<int>(i);
  }
  if (command_column < 0) throw UsageError(options.path + ":1: the header has no command column");
  const size_t slash = options.path.find_last_of('/');
  const std::string base_dir = slash == std::string::npos ? "." : options.path.substr(0, slash);

  const size_t total = records.size() - 1;
  std::vector<RowResult> results(total);
  std::atomic<size_t> next{0};
  std::atomic<size_t> done{0};
  unsigned jobs = options.jobs != 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
  jobs = static_cast<unsigned>(std::min<size_t>(jobs, std::max<size_t>(total, 1)));
  {
    Progress progress(total, done);
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < jobs; ++t) {
      pool.emplace_back([&] {
        for (size_t i = next++; i < total; i = next++) {
          results[i] = price_row(records[i + 1], header, command_column, id_column, base_dir);
          ++done;
        }
      });
    }
    for (std::thread& t : pool) t.join();
  }

  int exit_status = 0;
  for (const RowResult& r : results) {
    if (r.usage_error) {
      std::cerr << options.path << ":" << r.line << ": " << r.error << "\n";
      exit_status = 2;
    } else if (!r.available || r.status != 0) {
      std::cerr << options.path << ":" << r.line << ": " << r.command << ": "
                << (r.available ? "status " + std::to_string(r.status) + ": " + zq_status_message(r.status) : r.error)
                << "\n";
      if (exit_status == 0) exit_status = 1;
    }
  }
  std::ofstream file;
  if (!options.output.empty()) {
    file.open(options.output);
    if (!file) throw UsageError("--output: cannot write file " + options.output);
  }
  std::ostream& out = options.output.empty() ? std::cout : file;
  if (options.json) {
    write_json_lines(out, results, id_column >= 0);
  } else {
    write_csv(out, results, id_column >= 0);
  }
  return exit_status;
}

}  // namespace zelt_cli
